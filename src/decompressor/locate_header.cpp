#include "decompressor/locate_header.h"

#include <cstring>

#include "format/riff_chunks.h"

namespace {

// Reads exactly `n` bytes; a short count or a failed read gives false.
bool read_exact(const ByteChannel& file, uint8_t* buf, size_t n) {
  bool ok = true;
  size_t got = file.read(file.handle, buf, n, ok);
  return ok && got == n;
}

// What the last "fmt " before "data" said (all zero when none came first)
// and the "data" body length.
StoredWaveFormat stored_wave_format(const RiffWalk& walk) {
  StoredWaveFormat stored{};
  stored.fmt_seen = walk.fmt_seen;
  stored.channels = walk.format.channels;
  stored.bits = walk.format.bits_per_sample;
  stored.data_length = walk.data_length;
  stored.block_align = walk.format.block_align;
  stored.format_tag = walk.format.format_tag;
  return stored;
}

}  // namespace

HeaderCheck locate_stream_header(const ByteChannel& file, LocatedHeader& found) {
  std::memset(&found, 0, sizeof found);
  RiffReader reader = riff_reader(file);
  switch (read_riff_preamble(reader)) {
    case RiffPreamble::riff_wave: {
      RiffWalk walk;
      if (walk_riff_chunks(reader, walk) != RiffStatus::ok) return HeaderCheck::not_valid;
      found.stored = stored_wave_format(walk);
      found.riff_length = reader.position;
      break;
    }
    case RiffPreamble::none:
      // No stored RIFF header: the stream header is at the start.
      if (reader.position != 0 && !file.seek_relative(file.handle, -int64_t(reader.position)))
        return HeaderCheck::not_valid;
      break;
    case RiffPreamble::read_failed:
    case RiffPreamble::write_failed:
      return HeaderCheck::not_valid;
  }

  uint8_t bytes[STREAM_HEADER_SIZE];
  if (!read_exact(file, bytes, STREAM_HEADER_SIZE)) return HeaderCheck::not_valid;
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
