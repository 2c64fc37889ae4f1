// The decompressor restores the two older hybrid forms (very fast and fast
// prediction on truncated fast words) exactly as their test-side writer
// reconstructs them: the same values, the checksum over them unlimited, the
// output limited to the sample range, each channel on its own whatever
// FLAG_JOINT_STEREO says, and no raw bits whatever FLAG_OVER_20 says.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "coding/coding_harness.h"
#include "coding/older_layouts/older_hybrid_writer.h"

namespace {

struct OlderHybridCase {
  const char* name;
  OlderHybridForm form;
  uint32_t flags;  // as the decoder sees them
  int16_t shift;
  int bits;
  int16_t keep;  // hybrid_bits: significant bits kept of each word
};

const OlderHybridCase cases[] = {
    {"very fast mono 16-bit", OlderHybridForm::very_fast, FLAG_MONO | FLAG_FAST, 0, 16, 5},
    {"very fast stereo 16-bit", OlderHybridForm::very_fast, FLAG_FAST, 0, 16, 3},
    {"very fast stereo, joint flag ignored", OlderHybridForm::very_fast, FLAG_FAST | FLAG_JOINT_STEREO, 0, 16, 8},
    {"very fast with the pass bit", OlderHybridForm::very_fast, FLAG_FAST | FLAG_PASSES, 0, 16, 12},
    {"very fast stereo 20-bit", OlderHybridForm::very_fast, FLAG_FAST | FLAG_3_BYTES, 4, 20, 6},
    {"very fast, one bit kept", OlderHybridForm::very_fast, FLAG_MONO | FLAG_FAST, 0, 16, 1},
    {"very fast, every bit kept", OlderHybridForm::very_fast, FLAG_FAST, 0, 16, 24},
    {"fast mono 16-bit", OlderHybridForm::fast, FLAG_MONO, 0, 16, 5},
    {"fast stereo 16-bit", OlderHybridForm::fast, 0, 0, 16, 4},
    {"fast stereo, joint flag ignored", OlderHybridForm::fast, FLAG_JOINT_STEREO, 0, 16, 7},
    {"fast mono 18-bit", OlderHybridForm::fast, FLAG_MONO | FLAG_3_BYTES, 6, 18, 9},
    {"fast 22-bit, FLAG_OVER_20 ignored", OlderHybridForm::fast, FLAG_3_BYTES | FLAG_OVER_20, 2, 22, 10},
};

// The PCM a decoder writes from values: limited to the sample range, then
// shifted back to the container.
std::vector<uint8_t> limited_pcm(const StreamHeader& h, const std::vector<int32_t>& values) {
  const OutputLimits limits = output_limits(h);
  std::vector<uint8_t> pcm;
  for (int32_t v : values) put_sample(pcm, int32_t(uint32_t(std::clamp(v, limits.low, limits.high)) << h.shift),
                                      stream_sample_bytes(h));
  return pcm;
}

class OlderHybridStreams : public testing::TestWithParam<OlderHybridCase> {};

TEST_P(OlderHybridStreams, RestoredAsTheWriterReconstructs) {
  const OlderHybridCase& c = GetParam();
  const uint32_t channels = stream_channel_count(c.flags);
  for (TestSignal sig : {TestSignal::music, TestSignal::extremes, TestSignal::full_noise, TestSignal::silence}) {
    SCOPED_TRACE(test_signal_name(sig));
    const uint32_t frames = 3000;
    const std::vector<int32_t> values = test_signal(sig, c.bits, channels, frames, channels + 3);
    const OlderHybridStream s = write_older_hybrid(c.form, int(channels), c.keep, values);
    StreamHeader h = pipeline_header(c.flags, c.shift);
    h.hybrid_bits = c.keep;
    ASSERT_EQ(coding_mode(h), c.form == OlderHybridForm::very_fast ? CodingMode::hybrid_very_fast
                                                                    : CodingMode::hybrid_fast);
    ASSERT_FALSE(reads_correction(h));
    for (uint32_t block : {0u, 37u}) {
      const Unpacked u = unpack_pcm(h, s.main, frames, block);
      ASSERT_EQ(u.frames, frames) << block;
      EXPECT_EQ(u.checksum, s.crc) << block;
      EXPECT_TRUE(u.pcm == limited_pcm(h, s.reconstructed)) << block;
      EXPECT_EQ(u.end_pos, s.main.size()) << block;
    }
    // Every bit kept, or silence: the source itself.
    if (c.keep >= c.bits + 2 || sig == TestSignal::silence) {
      EXPECT_EQ(s.reconstructed, values);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, OlderHybridStreams, testing::ValuesIn(cases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(uint8_t(*p)) ? *p : '_';
  return name;
});

// The extremes make the writer's reconstruction leave the sample range (the
// second-order prediction overshoots and a truncated word cannot pull it
// back), so limiting is exercised; the checksum still sees the value.
TEST(OlderHybridStreams, ReconstructionLeavesTheRangeAndIsLimited) {
  const std::vector<int32_t> values = test_signal(TestSignal::extremes, 16, 1, 3000, 4);
  const OlderHybridStream s = write_older_hybrid(OlderHybridForm::very_fast, 1, 3, values);
  ASSERT_TRUE(std::any_of(s.reconstructed.begin(), s.reconstructed.end(),
                          [](int32_t v) { return v > 32767 || v < -32768; }));
  StreamHeader h = pipeline_header(FLAG_MONO | FLAG_FAST, 0);
  h.hybrid_bits = 3;
  const Unpacked u = unpack_pcm(h, s.main, 3000);
  EXPECT_EQ(u.checksum, s.crc);
  EXPECT_TRUE(u.pcm == limited_pcm(h, s.reconstructed));
}

// A word whose bit length the stream damages into an impossible one ends
// the data: the frames before it are restored.
TEST(OlderHybridStreams, DamageEndsTheBlock) {
  const std::vector<int32_t> values = test_signal(TestSignal::music, 16, 2, 2000, 9);
  const OlderHybridStream s = write_older_hybrid(OlderHybridForm::fast, 2, 6, values);
  StreamHeader h = pipeline_header(0, 0);
  h.hybrid_bits = 6;
  const std::vector<uint8_t> cut(s.main.begin(), s.main.begin() + long(s.main.size() / 2));
  const Unpacked u = unpack_pcm(h, cut, 2000);
  ASSERT_LT(u.frames, 2000u);
  ASSERT_GT(u.frames, 100u);
  const std::vector<int32_t> before(s.reconstructed.begin(), s.reconstructed.begin() + long(u.frames - 1) * 2);
  const std::vector<uint8_t> expected = limited_pcm(h, before);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), u.pcm.begin()));
}

}  // namespace
