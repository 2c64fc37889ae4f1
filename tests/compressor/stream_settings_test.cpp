/*
 * Maps pack options and a source format to stream settings and compares the results with literal
 * values. The flag test follows each set of options through stream_settings_for into the coding
 * flags, the stored flags and the header that coding_header builds. The later tests cover the
 * hybrid target and the sample shift, both through stream_settings_for and through helpers called
 * on their own. Options that cannot be coded show up as a false return.
 */
#include "compressor/stream_settings.h"

#include <gtest/gtest.h>

#include <optional>

#include "format/stream_header.h"

namespace {

// A hybrid_spec of 0 leaves the stream lossless; any other value used here asks for hybrid coding.
PackOptions options_for(CompressionMode mode, int32_t hybrid_spec = 0) {
  PackOptions o;
  o.mode = mode;
  o.hybrid_spec = hybrid_spec;
  return o;
}

const SourceFormat STEREO_16{2, 16, 44100};
const SourceFormat MONO_16{1, 16, 44100};

TEST(StreamSettings, ModeFlagsWhileCodingAndStored) {
  using Mode = CompressionMode;
  PackOptions noise_and_correction = options_for(Mode::normal, 20);
  noise_and_correction.calc_noise = noise_and_correction.correction = true;
  PackOptions joint_on = options_for(Mode::normal), joint_off = options_for(Mode::normal);
  joint_on.joint_stereo = true;
  joint_off.joint_stereo = false;
  PackOptions high_joint_off = joint_off;
  high_joint_off.mode = Mode::high;
  PackOptions raw_mono_fast = options_for(Mode::fast);
  raw_mono_fast.raw = RawInput::mono;
  struct Case {
    const char* mode;
    PackOptions options;
    SourceFormat format;
    uint16_t coding;  // flags while coding
    uint16_t stored;
  };
  // The two words differ only for lossless stereo in normal mode, where the stored one has 0x8800
  // on top: 0x7410 becomes 0xFC10. High mode has 0x8000 in both words already. Turning joint
  // stereo off clears 0x4000, so 0x7410 becomes 0x3410; mono never has that bit, which is why -j1
  // changes nothing there.
  const Case cases[] = {
      {"default stereo", options_for(Mode::normal), STEREO_16, 0x7410, 0xFC10},
      {"high stereo", options_for(Mode::high), STEREO_16, 0xF410, 0xF410},
      {"fast", options_for(Mode::fast), STEREO_16, 0x0000, 0x0000},
      {"very fast", options_for(Mode::very_fast), STEREO_16, 0x0002, 0x0002},
      {"hybrid", options_for(Mode::normal, 320), STEREO_16, 0x2400, 0x2400},
      {"hybrid high", options_for(Mode::high, 320), STEREO_16, 0xA400, 0xA400},
      {"hybrid ignores -f", options_for(Mode::very_fast, 320), STEREO_16, 0x2400, 0x2400},
      // The correction stream and the noise report are no part of the header.
      {"hybrid noise and correction", noise_and_correction, STEREO_16, 0x2400, 0x2400},
      {"mono default", options_for(Mode::normal), MONO_16, 0x2411, 0x2411},
      {"mono high", options_for(Mode::high), MONO_16, 0xA411, 0xA411},
      {"mono very fast", options_for(Mode::very_fast), MONO_16, 0x0003, 0x0003},
      {"mono -j1", joint_on, MONO_16, 0x2411, 0x2411},
      {"default -j0", joint_off, STEREO_16, 0x3410, 0xBC10},
      {"high -j0", high_joint_off, STEREO_16, 0xB410, 0xB410},
      {"24-bit default", options_for(Mode::normal), {2, 24, 44100}, 0x7470, 0xFC70},
      {"raw mono fast", raw_mono_fast, raw_source_format(raw_mono_fast), 0x0005, 0x0005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    StreamSettings s;
    ASSERT_TRUE(stream_settings_for(c.options, c.format, s));
    EXPECT_EQ(s.coding_flags, c.coding);
    EXPECT_EQ(s.stored_flags, c.stored);
    // The header starts out with the coding flags, so for default stereo it holds 0x7410 here and
    // not the stored 0xFC10.
    const StreamHeader h = coding_header(s);
    EXPECT_EQ(h.flags, c.coding);
    EXPECT_EQ(h.version, STREAM_VERSION);
  }
  // Options that steer only the file handling leave the stream alone.
  PackOptions file_options = options_for(Mode::fast);
  // Fast mode codes as 0x0000, so a bit leaked in by one of these options would show.
  file_options.copy_time = file_options.delete_source = file_options.yes_to_all = true;
  StreamSettings s;
  ASSERT_TRUE(stream_settings_for(file_options, STEREO_16, s));
  EXPECT_EQ(s.coding_flags, 0x0000);
}

TEST(StreamSettings, NoiseShapingAndSampleRate) {
  struct Case {
    const char* what;
    // Left empty, the rate decides: 64000 Hz and 96000 Hz shape, 48000 Hz does not. A set value
    // wins over the rate in both directions.
    std::optional<bool> shaping;  // -s
    uint32_t rate;
    bool shaped;
  };
  const Case cases[] = {
      {"96000 Hz", {}, 96000, true},      {"64000 Hz", {}, 64000, true},  {"48000 Hz", {}, 48000, false},
      {"96000 Hz, -s0", false, 96000, false}, {"48000 Hz, -s1", true, 48000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackOptions o = options_for(CompressionMode::normal, 320);
    o.noise_shaping = c.shaping;
    StreamSettings s;
    ASSERT_TRUE(stream_settings_for(o, {2, 16, c.rate}, s));
    EXPECT_EQ((s.coding_flags & FLAG_SHAPE_NOISE) != 0, c.shaped);
    // Lossless streams never shape, whatever the rate.
    ASSERT_TRUE(stream_settings_for(options_for(CompressionMode::normal), {2, 16, c.rate}, s));
    // s still holds the hybrid result, so at 96000 Hz this also shows that a second call clears
    // the flag.
    EXPECT_EQ(s.coding_flags & FLAG_SHAPE_NOISE, 0);
  }
  // kbit/s need a sample rate; bits per sample do not.
  StreamSettings s;
  EXPECT_FALSE(stream_settings_for(options_for(CompressionMode::normal, 320), {2, 16, 0}, s));
  ASSERT_TRUE(stream_settings_for(options_for(CompressionMode::normal, 5), {1, 16, 0}, s));
  EXPECT_EQ(s.hybrid_bits, 5 * 256 + 687);
  // The target is the same 1858 as for 16 bits; only the shift follows the depth, 24 - 18 = 6.
  ASSERT_TRUE(stream_settings_for(options_for(CompressionMode::normal, 320), {2, 18, 44100}, s));
  EXPECT_EQ(s.hybrid_bits, 1858);
  EXPECT_EQ(s.shift, 6);
}

TEST(StreamSettings, RawSourceFormat) {
  PackOptions o;
  o.raw = RawInput::mono;
  const SourceFormat raw = raw_source_format(o);
  EXPECT_EQ(raw.channels, 1);
  EXPECT_EQ(raw.bits_per_sample, 16);
  EXPECT_EQ(raw.sample_rate, 44100u);
  o.raw = RawInput::stereo;
  EXPECT_EQ(raw_source_format(o).channels, 2);
}

// The kbit/s form turns into no target at all for a sample rate of 0, or
// one so high that the target rounds to 0 (above 12288000 Hz at -b24): the
// source is refused rather than coded as a stream that reads as lossless.
TEST(StreamSettings, RatesWithoutATarget) {
  // 24 * 256000 / 12288000 is exactly 0.5 and rounds up to 1; one Hz more falls below a half and
  // gives 0. Refused rows carry 0 bits as filler, which is not compared.
  const struct {
    int32_t hybrid_spec;
    uint32_t rate;
    bool accepted;
    int16_t bits;
  } cases[] = {
      {24, 0, false, 0},           {24, 12288000, true, 1},   {24, 12288001, false, 0},
      {4800, 2457600000, true, 1}, {4800, 0xFFFFFFFF, false, 0}, {1, 0, true, 1886},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hybrid_spec << " at " << c.rate);
    StreamSettings s{};
    EXPECT_EQ(stream_settings_for(options_for(CompressionMode::normal, c.hybrid_spec), {2, 16, c.rate}, s),
              c.accepted);
    if (c.accepted) {
      EXPECT_EQ(s.hybrid_bits, c.bits);
    }
  }
}

TEST(StreamSettings, HybridBits) {
  struct Case {
    int32_t hybrid_spec;  // as stored by -b
    uint32_t rate;
    bool mono;
    int16_t bits;
  };
  // Specs 1 and 20 are bits per sample: spec * 256 + 687, doubled for stereo, so 20 gives 5807 or
  // 11614 at any rate. Specs from 24 up are kbit/s for the whole stream, mono or stereo: 320 *
  // 256000 / 44100 = 1857.6, rounded to 1858. 4800 at 44100 Hz would come to 27864 and is capped
  // at 16384.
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
  // From 17 to 20 bits the shift is 24 - bits, so 7 down to 4. Above 20 bits lossless coding stays
  // at 4 and reports over_20 instead, while hybrid coding goes on counting down, to 3 for 21 bits
  // and 0 for 24.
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
