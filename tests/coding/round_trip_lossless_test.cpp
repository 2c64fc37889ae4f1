// The default and high modes restore every sample format exactly through
// the block pipeline, with and without joint stereo, for silence, full-scale
// extremes, noise and music-like signals, at lengths around the block
// sizes; the stream does not depend on how the input is split into blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "coding/lossless_harness.h"
#include "coding/pipeline_fixture.h"

namespace {


struct Mode {
  const char* name;
  uint32_t flags;  // stereo flags; mono drops the cross-channel bit
};

const Mode modes[] = {
    {"default", DEFAULT_STEREO},
    {"default_j", DEFAULT_STEREO | FLAG_JOINT_STEREO},
    {"high", HIGH_STEREO},
    {"high_j", HIGH_STEREO | FLAG_JOINT_STEREO},
    {"default_mono", DEFAULT_MONO},
    {"high_mono", HIGH_MONO},
};

enum class Signal { silence, extremes, noise, music };
const char* const signal_names[] = {"silence", "extremes", "noise", "music"};

std::vector<uint8_t> make_pcm(const SampleFormat& fmt, uint32_t channels, Signal s, uint32_t frames) {
  const int container = (fmt.flags & FLAG_3_BYTES) ? 24 : 16;
  const int32_t max = int32_t((1u << (container - 1)) - 1), min = -max - 1;
  const uint32_t low = (1u << (container - fmt.bits)) - 1;  // bits below the depth stay 0
  TestRandom rng{frames * 31u + channels};
  std::vector<uint8_t> pcm;
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      int32_t v = 0;
      switch (s) {
        case Signal::silence: break;
        case Signal::extremes: {
          // Full scale, both polarities, channels in and out of phase.
          static const int pattern[] = {1, 1, -1, -1, 1, -1, 0, 1, -1, -1, -1};
          const int p = pattern[(f + 3 * ch) % 11];
          v = p > 0 ? max : p < 0 ? min : 0;
          break;
        }
        case Signal::noise: v = rng.signed_bits(container); break;
        case Signal::music:
          v = int32_t(std::lround(max * (0.6 * std::sin(f * 0.0123 + ch) * std::sin(f * 0.00031) +
                                         0.2 * std::sin(f * 0.21 * (ch + 1)))) +
                      rng.signed_bits(container - 9));
          break;
      }
      put_sample(pcm, int32_t(uint32_t(v) & ~low), container / 8);
    }
  }
  return pcm;
}

struct Case {
  const Mode* mode;
  const SampleFormat* format;
  Signal signal;
};

std::string case_name(const testing::TestParamInfo<Case>& info) {
  return std::string(info.param.mode->name) + "_" + std::to_string(info.param.format->bits) + "_" +
         signal_names[int(info.param.signal)];
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const Mode& m : modes) {
    for (const SampleFormat& f : sample_formats) {
      for (Signal s : {Signal::silence, Signal::extremes, Signal::noise, Signal::music}) cases.push_back({&m, &f, s});
    }
  }
  return cases;
}

class LosslessRoundTrip : public testing::TestWithParam<Case> {};

TEST_P(LosslessRoundTrip, RestoresExactly) {
  const Case& c = GetParam();
  const bool mono = c.mode->flags & FLAG_MONO;
  const uint32_t channels = mono ? 1 : 2;
  const StreamHeader h = pipeline_header(c.mode->flags | c.format->flags, c.format->shift);
  const uint32_t block = pipeline_block_frames(h);
  for (uint32_t frames : {1u, block - 1, block + 1, 2 * block + 7}) {
    SCOPED_TRACE(testing::Message() << frames << " frames");
    const std::vector<uint8_t> pcm = make_pcm(*c.format, channels, c.signal, frames);
    const Packed packed = pack_pcm(h, pcm);
    // Other block splits give the same stream.
    for (uint32_t split : {1u, 1000u}) {
      if (split == 1 && frames > block + 1) continue;
      const Packed again = pack_pcm(h, pcm, split);
      ASSERT_EQ(again.bytes, packed.bytes) << "blocks of " << split;
      ASSERT_EQ(again.crc, packed.crc);
    }
    const Unpacked out = unpack_pcm(h, packed.bytes, frames, 333);
    ASSERT_EQ(out.frames, frames);
    ASSERT_EQ(out.pcm, pcm);
    EXPECT_EQ(out.checksum, packed.crc);
    // The reader stops on the last byte of the stream.
    EXPECT_EQ(out.end_pos, packed.bytes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, LosslessRoundTrip, testing::ValuesIn(all_cases()), case_name);

// Digital silence in high mode costs almost nothing: zero runs.
TEST(LosslessSize, SilenceInHighModeIsZeroRuns) {
  const StreamHeader h = pipeline_header(HIGH_STEREO, 0);
  const std::vector<uint8_t> pcm(4 * 100000, 0);
  EXPECT_LE(pack_pcm(h, pcm).bytes.size(), 8u);
}

// A damaged stream ends early with the frames before the damage intact.
TEST(LosslessDamage, TruncatedStreamStopsCleanly) {
  for (uint32_t flags : {DEFAULT_STEREO, HIGH_STEREO | FLAG_JOINT_STEREO, DEFAULT_MONO | WIDE_24}) {
    const StreamHeader h = pipeline_header(flags, (flags & FLAG_3_BYTES) ? 4 : 0);
    const SampleFormat& fmt = (flags & FLAG_3_BYTES) ? sample_formats[3] : sample_formats[0];
    const uint32_t channels = (flags & FLAG_MONO) ? 1 : 2;
    const std::vector<uint8_t> pcm = make_pcm(fmt, channels, Signal::music, 20000);
    std::vector<uint8_t> bytes = pack_pcm(h, pcm).bytes;
    bytes.resize(bytes.size() / 2);
    const Unpacked out = unpack_pcm(h, bytes, 20000);
    EXPECT_LT(out.frames, 20000u);
    EXPECT_GT(out.frames, 1000u);
    const size_t good = size_t(out.frames) * pipeline_frame_bytes(h) / 2;  // well before the cut
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + good, out.pcm.begin()));
  }
}

}  // namespace
