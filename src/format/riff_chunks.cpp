#include "format/riff_chunks.h"

#include <cstring>
#include <vector>

#include "format/little_endian.h"

namespace {

// The most bytes of a body moved at once when copying: a body may be up to
// 4 GiB, so it goes through a buffer of this size rather than one its own.
constexpr uint64_t COPY_PIECE = 16384;

// The extension of a WAVE_FORMAT_EXTENSIBLE "fmt " body, after its first 16
// bytes: cbSize (22 or more), valid bits, channel mask, SubFormat GUID.
constexpr uint32_t EXTENSIBLE_PART = 24;

// KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00aa00389b71, as stored.
constexpr uint8_t PCM_SUBFORMAT[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool integer_pcm_extension(const uint8_t* part) {
  return load_le16(part) >= 22 && std::memcmp(part + 8, PCM_SUBFORMAT, sizeof PCM_SUBFORMAT) == 0;
}

// The format tag in the first field of a standard-base SubFormat GUID
// (all of it but the first two bytes as in PCM_SUBFORMAT); 0 otherwise.
uint16_t subformat_tag_of(const uint8_t* part) {
  const uint8_t* guid = part + 8;
  if (load_le16(part) < 22 || std::memcmp(guid + 2, PCM_SUBFORMAT + 2, sizeof PCM_SUBFORMAT - 2) != 0) return 0;
  return load_le16(guid);
}

// Writes n bytes to the copy, when there is one.
bool copy_out(const RiffReader& r, const uint8_t* buf, size_t n) {
  if (r.copy == nullptr) return true;
  bool ok = true;
  const size_t done = r.copy->write(r.copy->handle, buf, n, ok);
  return ok && done == n;
}

// Reads exactly n bytes (and copies them).
RiffStatus take(RiffReader& r, uint8_t* buf, size_t n) {
  bool ok = true;
  const size_t got = r.input.read(r.input.handle, buf, n, ok);
  r.position += got;
  if (!ok || got != n) return RiffStatus::not_valid;
  return copy_out(r, buf, n) ? RiffStatus::ok : RiffStatus::write_failed;
}

// Passes over `count` body bytes: a seek forward, or a copy piece by piece.
// A body that the input does not hold (it ends first, or cannot be read) is
// not valid; only a failed write is the output's fault.
RiffStatus pass_over(RiffReader& r, uint64_t count) {
  if (count == 0) return RiffStatus::ok;
  if (r.copy == nullptr) {
    if (!r.input.seek_relative(r.input.handle, int64_t(count))) return RiffStatus::not_valid;
    r.position += count;
    return RiffStatus::ok;
  }
  std::vector<uint8_t> buffer(size_t(count < COPY_PIECE ? count : COPY_PIECE));
  while (count != 0) {
    const size_t n = size_t(count < COPY_PIECE ? count : COPY_PIECE);
    if (const RiffStatus s = take(r, buffer.data(), n); s != RiffStatus::ok) return s;
    count -= n;
  }
  return RiffStatus::ok;
}

}  // namespace

RiffReader riff_reader(const ByteChannel& input, const ByteChannel* copy) { return RiffReader{input, copy, 0}; }

bool riff_chunk_is(const RiffChunk& chunk, const char (&id)[5]) { return std::memcmp(chunk.id, id, 4) == 0; }

RiffPreamble read_riff_preamble(RiffReader& r) {
  uint8_t preamble[12];
  bool ok = true;
  const size_t got = r.input.read(r.input.handle, preamble, sizeof preamble, ok);
  r.position += got;
  if (!ok) return RiffPreamble::read_failed;
  if (got != sizeof preamble || std::memcmp(preamble, "RIFF", 4) != 0 || std::memcmp(preamble + 8, "WAVE", 4) != 0)
    return RiffPreamble::none;
  return copy_out(r, preamble, sizeof preamble) ? RiffPreamble::riff_wave : RiffPreamble::write_failed;
}

RiffStatus read_riff_chunk_header(RiffReader& r, RiffChunk& chunk) {
  uint8_t bytes[8];
  if (const RiffStatus s = take(r, bytes, sizeof bytes); s != RiffStatus::ok) return s;
  std::memcpy(chunk.id, bytes, 4);
  chunk.length = load_le32(bytes + 4);
  return RiffStatus::ok;
}

RiffStatus read_fmt_chunk(RiffReader& r, const RiffChunk& chunk, WaveFormat& format) {
  const uint32_t length = chunk.length;
  uint8_t body[16];
  if (length < 16) return RiffStatus::not_valid;
  if (const RiffStatus s = take(r, body, sizeof body); s != RiffStatus::ok) return s;
  WaveFormat f{};
  f.format_tag = load_le16(body);
  f.channels = load_le16(body + 2);
  f.sample_rate = load_le32(body + 4);
  f.byte_rate = load_le32(body + 8);
  f.block_align = load_le16(body + 12);
  f.bits_per_sample = load_le16(body + 14);
  f.integer_pcm_subformat = false;
  f.subformat_tag = 0;
  if (length > 16) {
    // The rest of the body and its pad byte: 17 and 18 both leave 2. An
    // extensible format's extension is looked at on its way.
    uint32_t rest = (length - 15) & ~uint32_t(1);
    if (f.format_tag == WAVE_FORMAT_EXTENSIBLE && length >= 16 + EXTENSIBLE_PART) {
      uint8_t part[EXTENSIBLE_PART];
      if (const RiffStatus s = take(r, part, sizeof part); s != RiffStatus::ok) return s;
      f.integer_pcm_subformat = integer_pcm_extension(part);
      f.subformat_tag = subformat_tag_of(part);
      rest -= EXTENSIBLE_PART;
    }
    if (const RiffStatus s = pass_over(r, rest); s != RiffStatus::ok) return s;
  }
  format = f;
  return RiffStatus::ok;
}

RiffStatus skip_riff_chunk(RiffReader& r, const RiffChunk& chunk) {
  return pass_over(r, (uint64_t(chunk.length) + 1) & ~uint64_t(1));
}

RiffStatus walk_riff_chunks(RiffReader& r, RiffWalk& walk, bool (*accept)(const WaveFormat&)) {
  walk = RiffWalk{};
  for (;;) {
    RiffChunk chunk;
    if (const RiffStatus s = read_riff_chunk_header(r, chunk); s != RiffStatus::ok) return s;
    if (riff_chunk_is(chunk, "fmt ")) {
      if (const RiffStatus s = read_fmt_chunk(r, chunk, walk.format); s != RiffStatus::ok) return s;
      walk.fmt_seen = true;
      if (accept != nullptr && !accept(walk.format)) return RiffStatus::unsupported;
    } else if (riff_chunk_is(chunk, "data")) {
      walk.data_length = chunk.length;
      return RiffStatus::ok;
    } else if (const RiffStatus s = skip_riff_chunk(r, chunk); s != RiffStatus::ok) {
      return s;
    }
  }
}
