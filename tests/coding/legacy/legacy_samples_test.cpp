// Sample decoding of the older streams: the fixed predictor, the mid and
// side of stereo, the shift of narrower sources and the clamping of lossy
// streams; then whole files from the test-side writer, lossless and lossy,
// mono and stereo, decoded in blocks of every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "coding/legacy/legacy_harness.h"
#include "support/test_random.h"

namespace {

struct SampleCase {
  const char* what;
  uint16_t flags;
  int16_t shift, hybrid_bits;
  std::vector<int32_t> words;    // per frame: w, or w0 and w1
  std::vector<int32_t> samples;  // as stored, left before right
};

TEST(LegacySamples, PredictorShiftAndClamping) {
  const SampleCase cases[] = {
      {"mono: the word is the change of the delta", FLAG_MONO, 0, 0, {1, 0, 0}, {1, 2, 3}},
      {"mono: back to silence", FLAG_MONO, 0, 0, {5, -10, 5}, {5, 0, 0}},
      {"stereo: mid 3 and side -1", 0, 0, 0, {3, -1}, {3, 4}},
      {"stereo: an odd side lends the mid its low bit", 0, 0, 0, {-3, 3, 0, 0}, {-1, -4, -2, -8}},
      {"shift 4 stores 100 as 1600", FLAG_MONO, 4, 0, {100, -100}, {1600, 1600}},
      {"lossless output keeps the low 16 bits", FLAG_MONO, 0, 0, {30000, 0}, {30000, int16_t(60000)}},
      // 2000, then 4100 clamps to 2047 and the predictor goes on from there:
      // 2047 + 2100 clamps again, then 2047 - 2100 = -53; a negative clamp.
      {"lossy, shift 4: sample range -2048..2047, kept clamped", FLAG_MONO, 4, 16,
       {2000, 100, 0, -4200, -3000}, {32000, 32752, 32752, -848, -32768}},
      {"lossy stereo clamps both channels", 0, 0, 16,
       {30000, 0, 30000, 20000, -30000, 0, -70000, 0},
       {30000, 30000, 32767, 32767, 32767, 32767, 2767, -17233}},
      {"lossless: no clamping", FLAG_MONO, 4, 0, {2000, 100}, {32000, int16_t(4100 << 4)}},
  };
  for (const SampleCase& c : cases) {
    StreamHeader h = legacy_header(c.flags, c.shift, c.hybrid_bits);
    const uint32_t channels = (c.flags & FLAG_MONO) ? 1 : 2;
    const uint32_t frames = uint32_t(c.words.size() / channels);
    Unpacked d = unpack_pcm(h, legacy_word_stream(c.words, channels, c.hybrid_bits), frames);
    EXPECT_EQ(d.frames, frames) << c.what;
    EXPECT_EQ(d.pcm, pcm16(c.samples)) << c.what;
  }
}

// Music-like samples within `bits` bits, with full-scale stretches (lossy
// streams clamp there) and a stretch of silence.
std::vector<int32_t> legacy_signal(uint32_t channels, uint32_t frames, int bits, uint32_t seed) {
  TestRandom rng{seed};
  const int32_t high = (1 << (bits - 1)) - 1, low = -(1 << (bits - 1));
  std::vector<int32_t> v;
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      double x = 0.6 * std::sin(f * 0.013 * (ch + 1)) + 0.3 * std::sin(f * 0.29 + ch);
      if (f % 3000 > 2500) x *= 1.9;  // beyond full scale: clipped
      if (f % 5000 > 4600) x = 0;
      int32_t s = int32_t(std::lround(x * high)) + rng.signed_bits(std::max(2, bits - 6));
      v.push_back(std::clamp(s, low, high));
    }
  }
  return v;
}

struct FileCase {
  const char* what;
  LegacySpec spec;
  uint32_t frames;
};

const FileCase file_cases[] = {
    {"version 1 mono", {1, 1, 16, 0}, 9000},
    {"version 1 stereo", {1, 2, 16, 0}, 9000},
    {"version 1 stereo, 12 bits", {1, 2, 12, 0}, 5000},
    {"version 1 mono, 8 bits", {1, 1, 8, 0}, 5000},
    {"version 1, 3 channels coded as stereo", {1, 3, 16, 0}, 3000},
    {"version 2 lossless stereo", {2, 2, 16, 0}, 9000},
    {"version 2 lossy mono, 3 bits kept", {2, 1, 16, 3}, 9000},
    {"version 2 lossy stereo, 6 bits kept", {2, 2, 16, 6}, 9000},
    {"version 2 lossy stereo, 1 bit kept", {2, 2, 16, 1}, 3000},
    {"version 2 lossy mono, 12 bits, 2 bits kept", {2, 1, 12, 2}, 5000},
    {"version 1 stereo, a single frame", {1, 2, 16, 0}, 1},
};

TEST(LegacySamples, WrittenFilesDecodeToWhatTheWriterSays) {
  for (const FileCase& c : file_cases) {
    const uint32_t coded = c.spec.channels == 1 ? 1 : 2;
    const LegacyFile f = write_legacy_file(c.spec, legacy_signal(coded, c.frames, c.spec.bits, c.frames));
    const StreamHeader h = legacy_file_header(f);
    ASSERT_EQ(h.version, c.spec.version) << c.what;
    ASSERT_EQ(h.total_samples, c.frames) << c.what;
    const std::vector<uint8_t> audio = legacy_audio(f);
    // The loop's blocks, single frames, and odd sizes over a small reader
    // buffer that refills in the middle of words.
    for (uint32_t block : {0u, 1u, 7u, 1000u}) {
      const Unpacked d = unpack_pcm(h, audio, c.frames, block, block == 7 ? 13 : BIT_BUFFER_SIZE);
      EXPECT_EQ(d.frames, c.frames) << c.what << ", block " << block;
      EXPECT_TRUE(d.pcm == f.pcm) << c.what << ", block " << block;
    }
  }
}

// The writer's lossy reconstruction stays close to the source: the
// predictor runs from the decoded values, so errors do not add up.
TEST(LegacySamples, LossyStreamsFollowTheSource) {
  const uint32_t frames = 6000;
  const std::vector<int32_t> source = legacy_signal(2, frames, 16, 5);
  const LegacyFile f = write_legacy_file({2, 2, 16, 6}, source);
  const Unpacked d = unpack_pcm(legacy_file_header(f), legacy_audio(f), frames);
  ASSERT_EQ(d.frames, frames);
  double error = 0, signal = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    const int32_t v = int16_t(uint16_t(d.pcm[2 * i] | d.pcm[2 * i + 1] << 8));
    error += double(v - source[i]) * (v - source[i]);
    signal += double(source[i]) * source[i];
  }
  EXPECT_LT(error, signal / 100);  // better than 20 dB
  EXPECT_LT(legacy_audio(f).size(), write_legacy_file({1, 2, 16, 0}, source).bytes.size());
}

}  // namespace
