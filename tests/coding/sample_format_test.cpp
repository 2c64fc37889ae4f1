// PCM <-> sample values: the write forms of every output format, output
// limits, and the test for low bits a stream's width would drop.
#include "coding/sample_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/coding_harness.h"

namespace {

// Values a valid stream never holds, decoded into each output format: what
// is written and what the checksum sees.
TEST(SampleFormat, DecodedValuesToPcm) {
  const struct {
    const char* name;
    uint32_t flags;
    int16_t shift;
    int16_t hybrid_bits;
    int32_t value;
    std::vector<uint8_t> pcm;
    int32_t checksum;
    bool correction = false;  // decoded with its correction stream
  } cases[] = {
      // Lossless 16-bit: the low 16 bits, sign-extended for the checksum.
      {"16-bit, value beyond 16 bits", 0, 0, 0, 40000, {0x40, 0x9C}, 40000 - 65536},
      // A 16-bit stream with a shift moves samples left within 16 bits.
      {"16-bit, shift 2", 0, 2, 0, 0x1001, {0x04, 0x40}, 0x1001},
      {"16-bit, shift 2, top bits leave", 0, 2, 0, 0x4001, {0x04, 0x00}, 0x4001},
      {"18-bit, -1", FLAG_3_BYTES, 6, 0, -1, {0xC0, 0xFF, 0xFF}, -1},
      {"20-bit, 0x7FFFF", FLAG_3_BYTES, 4, 0, 0x7FFFF, {0xF0, 0xFF, 0x7F}, 0x7FFFF},
      // Hybrid without a correction stream: limited on output only.
      {"hybrid 16-bit overshoot", 0, 0, 100, 32768, {0xFF, 0x7F}, 32768},
      {"hybrid 16-bit undershoot", 0, 0, 100, -40000, {0x00, 0x80}, -40000},
      {"hybrid 16-bit, shift 1", 0, 1, 100, 20000, {0xFE, 0x7F}, 20000},
      {"hybrid 18-bit", FLAG_3_BYTES, 6, 100, 200000, {0xC0, 0xFF, 0x7F}, 200000},
      {"hybrid 18-bit low", FLAG_3_BYTES, 6, 100, -200000, {0x00, 0x00, 0x80}, -200000},
      // With its correction stream a hybrid stream is exact and unlimited.
      {"hybrid 16-bit with correction", FLAG_NEW_CODING, 0, 100, 32768, {0x00, 0x80}, 32768, true},
      // FLAG_OVER_20 means nothing in a hybrid header: no raw nibble, the
      // value shifted left by `shift`, the checksum over the value.
      {"hybrid 24-bit with FLAG_OVER_20, shift 2", FLAG_3_BYTES | FLAG_OVER_20, 2, 100, 0x12345, {0x14, 0x8D, 0x04},
       0x12345},
      {"hybrid 24-bit with FLAG_OVER_20, limited", FLAG_3_BYTES | FLAG_OVER_20, 0, 100, 8388608, {0xFF, 0xFF, 0x7F},
       8388608},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamHeader h = pipeline_header(c.flags | FLAG_MONO, c.shift);
    h.hybrid_bits = c.hybrid_bits;
    uint8_t out[3] = {0, 0, 0};
    EXPECT_EQ(values_to_pcm(unpack_plan(h, c.correction), &c.value, nullptr, 1, out, 0), uint32_t(c.checksum));
    EXPECT_EQ(std::vector<uint8_t>(out, out + c.pcm.size()), c.pcm);
  }
}

TEST(SampleFormat, OutputLimits) {
  const struct {
    uint32_t flags;
    int16_t shift;
    int32_t low, high;
  } cases[] = {{0, 0, -32768, 32767}, {0, 3, -4096, 4095}, {FLAG_3_BYTES, 0, -8388608, 8388607},
               {FLAG_3_BYTES, 4, -524288, 524287}, {FLAG_3_BYTES, 8, -32768, 32767}};
  for (const auto& c : cases) {
    const OutputLimits l = output_limits(pipeline_header(c.flags, c.shift));
    EXPECT_EQ(l.low, c.low);
    EXPECT_EQ(l.high, c.high);
  }
}

TEST(SampleFormat, SetBitsBelowTheStreamWidth) {
  const struct {
    const char* name;
    uint32_t flags;
    int16_t shift;
    std::vector<uint8_t> pcm;
    bool drops;
  } cases[] = {
      {"18 bits, clean", FLAG_3_BYTES, 6, {0x40, 0x00, 0x80, 0xC0, 0xFF, 0xFF}, false},
      {"18 bits, bit 5 set", FLAG_3_BYTES, 6, {0x40, 0x00, 0x80, 0xE0, 0xFF, 0xFF}, true},
      {"18 bits, bit 0 set in the right channel", FLAG_3_BYTES, 6, {0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, true},
      {"20 bits, bit 4 is kept", FLAG_3_BYTES, 4, {0x10, 0x00, 0x00, 0xF0, 0xFF, 0xFF}, false},
      {"24 bits apart as raw bits", FLAG_3_BYTES | FLAG_OVER_20, 4, {0x0F, 0x00, 0x00, 0x01, 0x00, 0x00}, false},
      {"24 bits kept whole", FLAG_3_BYTES, 0, {0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00}, false},
      {"16 bits", 0, 0, {0xFF, 0xFF, 0x01, 0x00}, false},
      {"no frames", FLAG_3_BYTES, 6, {}, false},
  };
  for (const auto& c : cases) {
    const StreamHeader h = pipeline_header(c.flags, c.shift);
    EXPECT_EQ(pcm_drops_set_bits(pack_plan(h, {}), c.pcm.data(), uint32_t(c.pcm.size() / pipeline_frame_bytes(h))),
              c.drops)
        << c.name;
  }
  // Hybrid streams keep no raw bits, whatever FLAG_OVER_20 says: a 23-bit
  // source (shift 1) with bit 0 set would lose it.
  StreamHeader hybrid = pipeline_header(FLAG_MONO | FLAG_3_BYTES | FLAG_OVER_20, 1);
  hybrid.hybrid_bits = 1858;
  const uint8_t low_bit[] = {0x02, 0x00, 0x00, 0x01, 0x00, 0x00};
  EXPECT_TRUE(pcm_drops_set_bits(pack_plan(hybrid, {}), low_bit, 2));
  EXPECT_FALSE(pcm_drops_set_bits(pack_plan(hybrid, {}), low_bit, 1));
}

}  // namespace
