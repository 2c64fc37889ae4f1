// Headers of stream versions 1 and 2: frame count, channels and shift come
// from the stored RIFF header; files these versions cannot describe are
// not valid.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "format/stream_header.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put_le(Bytes& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

Bytes chunk(const char* id, uint32_t length, const Bytes& body) {
  Bytes out(id, id + 4);
  put_le(out, length, 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes fmt_body(uint32_t channels, uint32_t bits, size_t size = 16, uint32_t align = 0) {
  Bytes b;
  put_le(b, 1, 2);
  put_le(b, channels, 2);
  put_le(b, 44100, 4);
  put_le(b, 44100 * channels * 2, 4);
  put_le(b, align ? align : channels * 2, 2);
  put_le(b, bits, 2);
  b.resize(size, 0);
  return b;
}

Bytes fmt(uint32_t channels, uint32_t bits) { return chunk("fmt ", 16, fmt_body(channels, bits)); }
Bytes data(uint32_t length) { return chunk("data", length, {}); }

Bytes riff(const std::vector<Bytes>& chunks) {
  Bytes out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

struct LegacyCase {
  const char* what;
  Bytes riff;
  int16_t version;
  bool valid;
  uint32_t total_samples = 0;  // when valid
  uint16_t flags = 0;
  int16_t shift = 0;
  int16_t hybrid_bits = 0;
};

TEST(LegacyHeader, DerivedFromTheStoredRiffHeader) {
  const Bytes odd_chunk = chunk("LIST", 3, {1, 2, 3, 0});  // odd body and its pad byte
  const LegacyCase cases[] = {
      {"mono", riff({fmt(1, 16), data(2001)}), 1, true, 1000, FLAG_MONO, 0, 0},
      {"stereo", riff({fmt(2, 16), data(4003)}), 1, true, 1000, 0, 0, 0},
      {"3 channels: stereo, frames by the real count", riff({fmt(3, 16), data(6000)}), 1, true, 1000, 0, 0, 0},
      {"6 channels", riff({fmt(6, 16), data(1200)}), 2, true, 100, 0, 0, 5},
      {"the block alignment is not used", riff({chunk("fmt ", 16, fmt_body(2, 16, 16, 3)), data(400)}), 1, true, 100,
       0, 0, 0},
      {"12 bits: shift 4", riff({fmt(2, 12), data(400)}), 1, true, 100, 0, 4, 0},
      {"8 bits: shift 8, still 2 bytes a sample", riff({fmt(1, 8), data(400)}), 2, true, 200, FLAG_MONO, 8, 5},
      {"15 bits", riff({fmt(1, 15), data(4)}), 1, true, 2, FLAG_MONO, 1, 0},
      {"version 2 keeps hybrid_bits", riff({fmt(2, 16), data(400)}), 2, true, 100, 0, 0, 5},
      {"chunks before fmt and data, odd ones padded", riff({odd_chunk, fmt(1, 16), odd_chunk, data(40)}), 1,
       true, 20, FLAG_MONO, 0, 0},
      {"fmt of 18 bytes", riff({chunk("fmt ", 18, fmt_body(1, 16, 18)), data(40)}), 1, true, 20, FLAG_MONO, 0, 0},
      {"fmt of 17 bytes skips 2", riff({chunk("fmt ", 17, fmt_body(2, 16, 18)), data(40)}), 1, true, 10, 0, 0, 0},
      {"the latest fmt before data counts", riff({fmt(2, 12), fmt(1, 16), data(40)}), 1, true, 20, FLAG_MONO, 0, 0},
      {"empty data", riff({fmt(2, 16), data(0)}), 1, true, 0, 0, 0, 0},
      {"largest data length", riff({fmt(1, 16), data(0xFFFFFFFF)}), 1, true, 0x7FFFFFFF, FLAG_MONO, 0, 0},
      {"17 bits", riff({fmt(2, 17), data(400)}), 1, false},
      {"24 bits", riff({fmt(1, 24), data(400)}), 2, false},
      {"0 channels", riff({fmt(0, 16), data(400)}), 1, false},
      {"data before fmt", riff({data(400), fmt(2, 16)}), 1, false},
      {"no fmt at all", riff({odd_chunk, data(400)}), 2, false},
      {"fmt shorter than 16 bytes", riff({chunk("fmt ", 14, fmt_body(2, 16, 14)), data(400)}), 1, false},
      {"no data chunk", riff({fmt(2, 16)}), 1, false},
      {"a chunk length beyond the header", riff({chunk("LIST", 0xFFFFFFF0, {}), fmt(2, 16), data(4)}), 1, false},
      {"fmt cut short", riff({chunk("fmt ", 16, {1, 0, 2, 0})}), 1, false},
      {"no RIFF header", {}, 1, false},
      {"not a RIFF/WAVE preamble", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, 1, false},
      {"version 3 is not derived", riff({fmt(2, 16), data(400)}), 3, false},
      {"version 0", riff({fmt(2, 16), data(400)}), 0, false},
  };
  for (const LegacyCase& c : cases) {
    // The 36 bytes read at the header position: only the first 10 or 12
    // belong to the header, the rest is coded audio.
    uint8_t bytes[STREAM_HEADER_SIZE];
    std::memset(bytes, 0xB7, sizeof bytes);
    std::memcpy(bytes, "trsl", 4);
    bytes[4] = 4, bytes[5] = bytes[6] = bytes[7] = 0;
    bytes[8] = uint8_t(c.version), bytes[9] = 0;
    bytes[10] = 5, bytes[11] = 0;
    StreamHeader h;
    EXPECT_EQ(derive_legacy_stream_header(c.riff.data(), c.riff.size(), bytes, h), c.valid) << c.what;
    if (!c.valid) continue;
    EXPECT_EQ(h.version, c.version) << c.what;
    EXPECT_EQ(h.total_samples, c.total_samples) << c.what;
    EXPECT_EQ(h.flags, c.flags) << c.what;
    EXPECT_EQ(h.shift, c.shift) << c.what;
    EXPECT_EQ(h.hybrid_bits, c.hybrid_bits) << c.what;
    EXPECT_TRUE(has_stream_magic(h)) << c.what;
  }
}

}  // namespace
