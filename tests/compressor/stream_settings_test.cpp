#include "compressor/stream_settings.h"

#include <gtest/gtest.h>

#include "format/stream_header.h"

namespace {

TEST(StreamSettings, ModeFlagsWhileCodingAndStored) {
  struct Case {
    const char* mode;
    uint32_t options;  // what the command line and the source set
    int32_t hybrid_spec;
    uint32_t coding;   // low 16 bits while coding
    uint16_t stored;
  };
  const Case cases[] = {
      {"default stereo", 0, 0, 0x7410, 0xFC10},
      {"high stereo", FLAG_PASSES, 0, 0xF410, 0xF410},
      {"fast", FLAG_FAST, 0, 0x0000, 0x0000},
      {"very fast", FLAG_FAST | FLAG_VERY_FAST, 0, 0x0202, 0x0002},
      {"hybrid", 0, 320, 0x2400, 0x2400},
      {"hybrid high", FLAG_PASSES, 320, 0xA400, 0xA400},
      {"hybrid ignores -f", FLAG_FAST | FLAG_VERY_FAST, 320, 0x2600, 0x2400},
      {"hybrid noise and correction", FLAG_CALC_NOISE | FLAG_CORRECTION, 20, 0x2488, 0x2400},
      {"mono default", FLAG_MONO, 0, 0x2411, 0x2411},
      {"mono high", FLAG_MONO | FLAG_PASSES, 0, 0xA411, 0xA411},
      {"mono very fast", FLAG_MONO | FLAG_FAST | FLAG_VERY_FAST, 0, 0x0203, 0x0003},
      {"mono -j1", FLAG_MONO | OPT_JOINT_SET | FLAG_JOINT_STEREO, 0, 0x2411, 0x2411},
      {"default -j0", OPT_JOINT_SET, 0, 0x3410, 0xBC10},
      {"high -j0", OPT_JOINT_SET | FLAG_PASSES, 0, 0xB410, 0xB410},
      {"24-bit default", FLAG_3_BYTES | FLAG_OVER_20, 0, 0x7470, 0xFC70},
      {"raw mono fast", FLAG_RAW | FLAG_MONO | FLAG_FAST, 0, 0x0005, 0x0005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    uint32_t settings = coding_settings(c.options, c.hybrid_spec);
    EXPECT_EQ(settings & 0xFFFF, c.coding);
    EXPECT_EQ(stored_flags(settings), c.stored);
  }
  // Settings-only bits pass through coding untouched.
  EXPECT_EQ(coding_settings(OPT_COPY_TIME | FLAG_FAST, 0), OPT_COPY_TIME);
}

TEST(StreamSettings, HybridBits) {
  struct Case {
    int32_t hybrid_spec;  // as stored by -b
    uint32_t rate;
    bool mono;
    int16_t bits;
  };
  const Case cases[] = {
      {0, 44100, false, 0},       {320, 44100, false, 1858}, {320, 44100, true, 1858},
      {4800, 8000, false, 16384}, {1, 44100, false, 1886},   {1, 44100, true, 943},
      {20, 44100, false, 11614},  {20, 96000, true, 5807},   {24, 44100, false, 139},
      {4800, 44100, false, 16384}, {24, 1, false, 16384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hybrid_spec << " at " << c.rate << (c.mono ? " mono" : ""));
    EXPECT_EQ(hybrid_bits_for(c.hybrid_spec, c.rate, c.mono), c.bits);
  }
  EXPECT_FALSE(hybrid_needs_rate(20));
  EXPECT_TRUE(hybrid_needs_rate(24));
}

TEST(StreamSettings, ShiftFromBitDepth) {
  struct Case {
    int bits;
    bool hybrid;
    int16_t shift;
    bool over_20;
  };
  const Case cases[] = {
      {16, false, 0, false}, {16, true, 0, false}, {17, false, 7, false}, {18, false, 6, false},
      {20, false, 4, false}, {21, false, 4, true}, {24, false, 4, true},  {21, true, 3, false},
      {24, true, 0, false},  {20, true, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits" << (c.hybrid ? " hybrid" : ""));
    EXPECT_EQ(sample_shift(c.bits, c.hybrid), c.shift);
    EXPECT_EQ(over_20_bits(c.bits, c.hybrid), c.over_20);
  }
}

}  // namespace
