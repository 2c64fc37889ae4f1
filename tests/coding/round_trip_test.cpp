// Every lossless mode restores every sample format exactly through the
// block pipeline, mono and stereo, with and without joint stereo, for
// silence, full-scale extremes, noise and music-like signals, at lengths
// around the block loops' blocks and the pipeline's chunks; the stream does
// not depend on how the input is split into blocks.
#include <gtest/gtest.h>

#include <string>

#include "coding/coding_harness.h"

namespace {

struct Case {
  const ModeCase* mode;
  const SampleFormat* format;
  TestSignal signal;
};

std::string case_name(const testing::TestParamInfo<Case>& info) {
  std::string name = std::string(info.param.mode->name) + "_" + info.param.format->name + "_" +
                     test_signal_name(info.param.signal);
  for (char& c : name) {
    if (c == ' ' || c == '-') c = '_';
  }
  return name;
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const ModeCase& m : coding_modes) {
    for (const SampleFormat& f : sample_formats) {
      for (TestSignal s : {TestSignal::silence, TestSignal::extremes, TestSignal::full_noise, TestSignal::music}) {
        cases.push_back({&m, &f, s});
      }
    }
  }
  return cases;
}

class RoundTrip : public testing::TestWithParam<Case> {};

TEST_P(RoundTrip, RestoresExactly) {
  const Case& c = GetParam();
  const StreamHeader h = pipeline_header(*c.mode, *c.format);
  const uint32_t block = pipeline_block_frames(h);
  const uint32_t chunk = 16384 / c.mode->channels;  // the pipeline's own chunk of values
  for (uint32_t frames : {0u, 1u, 2u, block - 1, block, block + 1, chunk + 1, 2 * block + 3, 2 * block + 7}) {
    SCOPED_TRACE(testing::Message() << frames << " frames");
    const std::vector<uint8_t> pcm = test_pcm(*c.format, c.mode->channels, c.signal, frames, frames);
    Packed packed;
    ASSERT_TRUE(restores(h, pcm, 0, &packed));
    ASSERT_TRUE(restores(h, pcm, 333));
    // Other block splits give the same stream.
    for (uint32_t split : {1u, 1000u}) {
      if (split == 1 && frames > block + 1) continue;
      const Packed again = pack_pcm(h, pcm, split);
      ASSERT_EQ(again.bytes, packed.bytes) << "blocks of " << split;
      ASSERT_EQ(again.crc, packed.crc);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundTrip, testing::ValuesIn(all_cases()), case_name);

// Digital silence in high mode costs almost nothing: zero runs.
TEST(LosslessSize, SilenceInHighModeIsZeroRuns) {
  const StreamHeader h = pipeline_header(HIGH_STEREO, 0);
  const std::vector<uint8_t> pcm(4 * 100000, 0);
  EXPECT_LE(pack_pcm(h, pcm).bytes.size(), 8u);
}

// A damaged stream ends early with the frames before the damage intact.
TEST(LosslessDamage, TruncatedStreamStopsCleanly) {
  for (uint32_t flags : {DEFAULT_STEREO, HIGH_STEREO | FLAG_JOINT_STEREO, DEFAULT_MONO | WIDE_24}) {
    const SampleFormat& fmt = (flags & FLAG_3_BYTES) ? sample_formats[3] : sample_formats[0];
    const StreamHeader h = pipeline_header(flags, fmt.shift);
    const std::vector<uint8_t> pcm = test_pcm(fmt, stream_channel_count(flags), TestSignal::music, 20000, 1);
    std::vector<uint8_t> bytes = pack_pcm(h, pcm).bytes;
    bytes.resize(bytes.size() / 2);
    const Unpacked out = unpack_pcm(h, bytes, 20000);
    EXPECT_LT(out.frames, 20000u);
    EXPECT_GT(out.frames, 1000u);
    const size_t good = size_t(out.frames) * pipeline_frame_bytes(h) / 2;  // well before the cut
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + long(good), out.pcm.begin()));
  }
}

}  // namespace
