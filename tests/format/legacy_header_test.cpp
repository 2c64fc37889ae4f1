// Headers of stream versions 1 and 2: frame count, channels and shift come
// from the stored "fmt " and "data" chunks; sources these versions cannot
// describe are not valid. (The walk that finds those chunks is the
// decompressor's, tested with it.)
#include <gtest/gtest.h>

#include <cstring>

#include "format/stream_header.h"

namespace {

struct LegacyCase {
  const char* what;
  StoredWaveFormat stored;
  int16_t version;
  bool valid;
  uint32_t total_samples = 0;  // when valid
  uint16_t flags = 0;
  int16_t shift = 0;
  int16_t hybrid_bits = 0;
};

StoredWaveFormat fmt(uint16_t channels, uint16_t bits, uint32_t data_length) {
  return {true, channels, bits, data_length, uint16_t(channels * 2), 1};
}

TEST(LegacyHeader, DerivedFromTheStoredChunks) {
  const LegacyCase cases[] = {
      {"mono", fmt(1, 16, 2001), 1, true, 1000, FLAG_MONO, 0, 0},
      {"stereo", fmt(2, 16, 4003), 1, true, 1000, 0, 0, 0},
      {"3 channels: stereo, frames by the real count", fmt(3, 16, 6000), 1, true, 1000, 0, 0, 0},
      {"6 channels", fmt(6, 16, 1200), 2, true, 100, 0, 0, 5},
      {"12 bits: shift 4", fmt(2, 12, 400), 1, true, 100, 0, 4, 0},
      {"8 bits: shift 8, still 2 bytes a sample", fmt(1, 8, 400), 2, true, 200, FLAG_MONO, 8, 5},
      {"15 bits", fmt(1, 15, 4), 1, true, 2, FLAG_MONO, 1, 0},
      {"0 bits: shift 16", fmt(1, 0, 4), 1, true, 2, FLAG_MONO, 16, 0},
      {"version 2 keeps hybrid_bits", fmt(2, 16, 400), 2, true, 100, 0, 0, 5},
      {"empty data", fmt(2, 16, 0), 1, true, 0, 0, 0, 0},
      {"largest data length", fmt(1, 16, 0xFFFFFFFF), 1, true, 0x7FFFFFFF, FLAG_MONO, 0, 0},
      {"17 bits", fmt(2, 17, 400), 1, false},
      {"24 bits", fmt(1, 24, 400), 2, false},
      {"0 channels", fmt(0, 16, 400), 1, false},
      {"no fmt before data (or no stored RIFF header)", {false, 0, 0, 400, 0, 0}, 1, false},
      {"version 3 is not derived", fmt(2, 16, 400), 3, false},
      {"version 0", fmt(2, 16, 400), 0, false},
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
    decode_stream_header(bytes, h);
    EXPECT_EQ(derive_legacy_stream_header(c.stored, h), c.valid) << c.what;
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
