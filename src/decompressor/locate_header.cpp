#include "decompressor/locate_header.h"

#include <cstring>

namespace {

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads exactly `n` bytes; a short count or a failed read gives false.
bool read_exact(const ByteChannel& file, uint8_t* buf, size_t n, uint64_t& pos) {
  bool ok = true;
  size_t got = file.read(file.handle, buf, n, ok);
  pos += got;
  return ok && got == n;
}

bool skip(const ByteChannel& file, uint64_t n, uint64_t& pos) {
  if (n == 0) return true;
  if (!file.seek_relative(file.handle, int64_t(n))) return false;
  pos += n;
  return true;
}

// Walks the chunks after the preamble up to the "data" chunk header.
bool walk_chunks(const ByteChannel& file, LocatedHeader& found, uint64_t& pos) {
  for (;;) {
    uint8_t chunk[8];
    if (!read_exact(file, chunk, 8, pos)) return false;
    uint32_t length = le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (length < 16) return false;
      uint8_t fmt[16];
      if (!read_exact(file, fmt, 16, pos)) return false;
      found.stored.fmt_seen = true;
      found.stored.channels = le16(fmt + 2);
      found.stored.block_align = le16(fmt + 12);
      found.stored.format_tag = le16(fmt);
      found.stored.bits = le16(fmt + 14);
      // The rest of the body, rounded up to an even length: 17 and 18 both
      // leave 2 bytes to skip.
      if (length > 16 && !skip(file, (uint64_t(length) - 15) & ~uint64_t(1), pos)) return false;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // Only the older stream versions take their frame count from it.
      found.stored.data_length = length;
      found.riff_length = pos;
      return true;
    } else {
      if (!skip(file, (uint64_t(length) + 1) & ~uint64_t(1), pos)) return false;
    }
  }
}

}  // namespace

HeaderCheck locate_stream_header(const ByteChannel& file, LocatedHeader& found) {
  std::memset(&found, 0, sizeof found);
  uint64_t pos = 0;

  uint8_t preamble[12];
  bool ok = true;
  size_t got = file.read(file.handle, preamble, 12, ok);
  pos = got;
  if (!ok) return HeaderCheck::not_valid;
  if (got == 12 && std::memcmp(preamble, "RIFF", 4) == 0 && std::memcmp(preamble + 8, "WAVE", 4) == 0) {
    if (!walk_chunks(file, found, pos)) return HeaderCheck::not_valid;
  } else {
    // No stored RIFF header: the stream header is at the start.
    if (got != 0 && !file.seek_relative(file.handle, -int64_t(got))) return HeaderCheck::not_valid;
    pos = 0;
  }

  uint8_t bytes[STREAM_HEADER_SIZE];
  if (!read_exact(file, bytes, STREAM_HEADER_SIZE, pos)) return HeaderCheck::not_valid;
  decode_stream_header(bytes, found.header);
  StreamHeader& h = found.header;
  if (!has_stream_magic(h)) return HeaderCheck::not_valid;
  if (h.version < 1 || h.version > 3) return HeaderCheck::not_compatible;

  if (h.version < 3) return derive_legacy_stream_header(found.stored, h) ? HeaderCheck::ok : HeaderCheck::not_valid;
  if (!stream_shift_valid(h) || !stream_extra_count_valid(h)) return HeaderCheck::not_valid;
  if (!normalise_stream_flags(h)) return HeaderCheck::not_compatible;
  if (!stream_agrees_with_riff(h, found.riff_length != 0, found.stored)) return HeaderCheck::not_valid;
  return HeaderCheck::ok;
}
