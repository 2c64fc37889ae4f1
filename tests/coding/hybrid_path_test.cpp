// Hybrid sample path: the product of the hybrid passes, the error energy of
// single frames, noise shaping and why its decoder needs the previous
// correction, the two checksums with and without the correction stream, a
// stream coded exactly, the weight limits of the hybrid passes, and round
// trips of whole PCM buffers in blocks of any size, and every combination
// of instruction set paths writing and reading the plain paths' bytes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "coding/block_pipeline.h"
#include "coding/hybrid_harness.h"
#include "coding/simd_path.h"

namespace {

TEST(HybridPrediction, ProductForms) {
  const struct {
    int32_t w, h;
    bool wide;
    int32_t prediction;
  } cases[] = {
      {256, 1000, false, 1000},           {-256, 1000, true, -1000},
      {100, 3, false, 1},                 {100, -3, false, -1},  // (w x h + 128) >> 8 rounds half up
      {256, 8388607, true, 8388607},      // in range: the 32-bit product
      {256, 8388608, false, -8388608},    // the 32-bit product wraps
      {256, 8388608, true, 8388608},      // beyond 24 bits: exact
      {-256, -8388608, true, -8388608},   // still in range: the 32-bit product, which wraps
      {-256, 1 << 30, true, -(1 << 30)},  //
      {-256, INT32_MIN, true, INT32_MIN}, // 2^31 exactly, back in 32 bits
  };
  for (const auto& c : cases) EXPECT_EQ(predict_hybrid(c.w, c.h, c.wide), c.prediction) << c.w << " x " << c.h;
}

// One frame from a context whose step is already 1 (channel 0) or 3
// (channel 1) and whose budget grants no refinement: the source 100 comes
// back as 101 and 0 as 3.
struct NoiseCase {
  const char* name;
  uint32_t flags;
  bool measured;  // the noise is measured
  int16_t shift;
  std::vector<int32_t> samples;  // as read: 16 bits, or 24 bits for 3-byte streams
  uint32_t crc, source_crc;
  double energy;
};

std::vector<uint8_t> frame_pcm(uint32_t flags, const std::vector<int32_t>& samples) {
  std::vector<uint8_t> pcm;
  const int bytes = (flags & FLAG_3_BYTES) ? 3 : 2;
  for (int32_t s : samples)
    for (int i = 0; i < bytes; ++i) pcm.push_back(uint8_t(uint32_t(s) >> (8 * i)));
  return pcm;
}

TEST(HybridPath, ErrorEnergyOfOneFrame) {
  const NoiseCase cases[] = {
      {"16-bit mono, 100 as 101", FLAG_MONO, true, 0, {100}, 101, 100, 1.0},
      {"stereo, errors 1 and 3", 0, true, 0, {100, 0}, 101 * 3 + 3, 300, 5.0},
      // 1605 >> 4 = 100, back as 101: 101 x 16 - 1605 on the 24-bit scale.
      {"3 bytes, shift 4", FLAG_MONO | FLAG_3_BYTES, true, 4, {1605}, 101, 100, 121.0},
      {"no noise report", FLAG_MONO, false, 0, {100}, 101, 100, 0.0},
  };
  for (const NoiseCase& c : cases) {
    SCOPED_TRACE(c.name);
    HybridEncoder enc(hybrid_header(c.flags | HYBRID_DEFAULT, 2, c.shift), PackChoices{false, c.measured});
    WordState::Hybrid& ws = enc.ctx.words.hybrid;
    ws.hybrid_avg[0] = 96, ws.hybrid_avg[1] = 288;
    ws.hybrid_slow_avg[0] = ws.hybrid_slow_avg[1] = 1 << 20;
    const std::vector<uint8_t> pcm = frame_pcm(c.flags, c.samples);
    pack_hybrid(enc.ctx, pcm.data(), 1);
    EXPECT_EQ(enc.header.crc, c.crc);
    EXPECT_EQ(enc.header.source_crc, c.source_crc);
    double peak = -1;
    EXPECT_EQ(pack_noise_stats(enc.ctx, peak), c.energy);
    EXPECT_EQ(enc.ctx.noise_level, c.energy * 0.01);
    EXPECT_EQ(peak, c.energy * 0.01);
  }
}

TEST(HybridPath, NoiseLevelSmoothsAndPeakHolds) {
  // Two frames of error 1 (the step set back to 1 before each; the weights
  // are still 0, so nothing is predicted), then an exact frame: the level
  // rises to 0.0199, then decays, while the peak stays.
  HybridEncoder enc(hybrid_header(FLAG_MONO | HYBRID_DEFAULT, 2), PackChoices{false, true});
  enc.ctx.words.hybrid.hybrid_slow_avg[0] = 1 << 20;
  const std::vector<uint8_t> pcm = frame_pcm(FLAG_MONO, {100});
  for (int i = 0; i < 2; ++i) {
    enc.ctx.words.hybrid.hybrid_avg[0] = 96;
    pack_hybrid(enc.ctx, pcm.data(), 1);
  }
  const double level = 0.01 * 0.99 + 0.01;
  EXPECT_EQ(enc.ctx.noise_level, level);
  EXPECT_EQ(enc.ctx.noise_peak, level);
  EXPECT_EQ(enc.ctx.noise_total, 2.0);
  enc.ctx.words.hybrid.hybrid_avg[0] = 0;  // step 0: exact
  pack_hybrid(enc.ctx, pcm.data(), 1);
  EXPECT_EQ(enc.ctx.noise_level, level * 0.99);
  EXPECT_EQ(enc.ctx.noise_peak, level);
  EXPECT_EQ(enc.ctx.noise_total, 2.0);
}

// A signal coded with noise shaping and a correction stream from a state
// whose step is large at once, so that every frame has a correction.
struct ShapedStream {
  StreamHeader header;
  std::vector<uint8_t> pcm, main, correction;
};

// Step 40 at once, and a long-term level so high that no refinement bit is
// granted for a while.
void coarse_start(WordState::Hybrid& ws) {
  ws.hybrid_avg[0] = ws.hybrid_avg[1] = 96 * 40;
  ws.hybrid_slow_avg[0] = ws.hybrid_slow_avg[1] = 1 << 20;
}

ShapedStream shaped_stream(uint32_t layout) {
  ShapedStream s{hybrid_header(layout | HYBRID_DEFAULT | FLAG_SHAPE_NOISE, 300), {}, {}, {}};
  s.pcm = hybrid_signal_pcm(hybrid_formats[0], (layout & FLAG_MONO) ? 1 : 2, HybridSignal::music, 50, 7);
  HybridEncoder enc(s.header, PackChoices{true, false});
  coarse_start(enc.ctx.words.hybrid);
  pack_hybrid(enc.ctx, s.pcm.data(), 50);
  enc.close();
  s.main = enc.main_file.data;
  s.correction = enc.correction_file.data;
  return s;
}

std::vector<int32_t> decode_values(const StreamHeader& h, const ShapedStream& s) {
  HybridDecoder dec(h, s.main, s.correction, true);
  coarse_start(dec.ctx.words.hybrid);
  const uint32_t channels = (h.flags & FLAG_MONO) ? 1 : 2;
  std::vector<int32_t> values(50 * channels);
  EXPECT_EQ(unpack_hybrid(dec.ctx, values.data(), nullptr, 50), 50u);
  return values;
}

TEST(HybridPath, ShapedCorrectionNeedsThePreviousCorrection) {
  for (uint32_t layout : {FLAG_MONO, 0u, FLAG_JOINT_STEREO}) {
    SCOPED_TRACE(layout);
    const ShapedStream s = shaped_stream(layout);
    const std::vector<int32_t> source = hybrid_source_values(s.header, s.pcm);
    EXPECT_EQ(decode_values(s.header, s), source);

    // r + c alone: the first frame is right (no earlier error), the
    // second and most later ones are not.
    StreamHeader unshaped = s.header;
    unshaped.flags &= ~FLAG_SHAPE_NOISE;
    const std::vector<int32_t> wrong = decode_values(unshaped, s);
    const size_t channels = (layout & FLAG_MONO) ? 1 : 2;
    EXPECT_TRUE(std::equal(wrong.begin(), wrong.begin() + channels, source.begin()));
    EXPECT_FALSE(std::equal(wrong.begin() + channels, wrong.begin() + 2 * channels, source.begin() + channels));
  }
}

TEST(HybridPath, ShapingFeedsTheErrorIntoTheNextFrame) {
  // The output error r - x is the first difference of the coder's error
  // r - a: summed over the frames it telescopes to the last frame's r - a.
  const StreamHeader h = hybrid_header(FLAG_MONO | HYBRID_DEFAULT | FLAG_SHAPE_NOISE, 300);
  const auto pcm = hybrid_signal_pcm(hybrid_formats[0], 1, HybridSignal::music, 400, 3);
  HybridEncoder enc(h);
  pack_hybrid(enc.ctx, pcm.data(), 400);
  enc.close();
  const auto lossy = unpack_hybrid_pcm(h, enc.main_file.data, nullptr, 400);
  const auto source = hybrid_source_values(h, pcm);
  int64_t sum = 0;
  for (size_t i = 0; i < source.size(); ++i) sum += int64_t(lossy.values[i]) - source[i];
  EXPECT_EQ(sum, enc.ctx.shape_error[0]);
  EXPECT_NE(enc.ctx.shape_error[0], 0);
}

TEST(HybridPath, ChecksumsWithAndWithoutCorrection) {
  for (uint32_t layout : {FLAG_MONO, 0u, FLAG_JOINT_STEREO}) {
    for (uint32_t shape : {0u, FLAG_SHAPE_NOISE}) {
      SCOPED_TRACE(std::to_string(layout) + " " + std::to_string(shape));
      const uint32_t flags = layout | shape | HYBRID_DEFAULT;
      const auto pcm = hybrid_signal_pcm(hybrid_formats[0], (layout & FLAG_MONO) ? 1 : 2, HybridSignal::music, 3000, 1);
      const Packed p = pack_pcm(hybrid_header(flags, 943), pcm, 0, PackChoices{true, false});
      EXPECT_NE(p.crc, p.source_crc);  // lossy
      const auto lossy = unpack_hybrid_pcm(hybrid_header(flags, 943), p.bytes, nullptr, 3000);
      EXPECT_EQ(lossy.checksum, p.crc);
      EXPECT_NE(lossy.pcm, pcm);
      const auto exact = unpack_hybrid_pcm(hybrid_header(flags, 943), p.bytes, &p.correction, 3000);
      EXPECT_EQ(exact.checksum, p.source_crc);
      EXPECT_EQ(exact.pcm, pcm);
    }
  }
}

TEST(HybridPath, StreamCodedExactly) {
  // At the highest rate every interval is refined down to one value: the
  // main stream alone restores the source, crc equals source_crc, and the
  // correction stream stays empty.
  const SampleFormat& fmt = hybrid_formats[4];
  const uint32_t flags = FLAG_MONO | fmt.flags | HYBRID_HIGH;
  const auto pcm = hybrid_signal_pcm(fmt, 1, HybridSignal::music, 2000, 2);
  const Packed p = pack_pcm(hybrid_header(flags, 16384, fmt.shift), pcm, 0, PackChoices{true, false});
  EXPECT_EQ(p.crc, p.source_crc);
  EXPECT_TRUE(p.correction.empty());
  const auto lossy = unpack_hybrid_pcm(hybrid_header(flags, 16384, fmt.shift), p.bytes, nullptr, 2000);
  EXPECT_EQ(lossy.pcm, pcm);
  EXPECT_EQ(lossy.checksum, p.source_crc);
}

TEST(HybridPath, WeightsStayWithinTheHybridLimits) {
  // Full-scale DC drives the first pass's weight up to 256, a full-scale
  // alternation down to -256, and no weight goes beyond.
  const struct {
    const char* name;
    int32_t (*sample)(uint32_t f);
    int32_t limit;
  } cases[] = {
      {"dc", [](uint32_t) { return int32_t(32767); }, 256},
      {"alternating", [](uint32_t f) { return f % 2 ? int32_t(32767) : int32_t(-32768); }, -256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HybridEncoder enc(hybrid_header(FLAG_MONO | HYBRID_HIGH, 16384));
    int32_t highest = INT32_MIN, lowest = INT32_MAX;
    for (uint32_t f = 0; f < 2000; ++f) {
      const std::vector<uint8_t> pcm = frame_pcm(FLAG_MONO, {c.sample(f)});
      pack_hybrid(enc.ctx, pcm.data(), 1);
      for (const DecorrPass& p : enc.ctx.passes) {
        if (p.term == 0) break;
        highest = std::max(highest, p.weight_a);
        lowest = std::min(lowest, p.weight_a);
      }
    }
    EXPECT_LE(highest, 256);
    EXPECT_GE(lowest, -256);
    EXPECT_EQ(c.limit > 0 ? highest : lowest, c.limit);
  }
}

TEST(HybridPath, ZeroFramesChangeNothing) {
  const StreamHeader h = hybrid_header(HYBRID_DEFAULT, 1858);
  HybridEncoder enc(h, PackChoices{true, true});
  pack_hybrid(enc.ctx, nullptr, 0);
  EXPECT_EQ(enc.header.crc, 0u);
  EXPECT_EQ(enc.header.source_crc, 0u);
  auto [main, correction] = enc.bits();
  EXPECT_TRUE(main.empty());
  EXPECT_TRUE(correction.empty());

  HybridDecoder dec(h, {});
  EXPECT_EQ(unpack_hybrid(dec.ctx, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(dec.main_file.pos, 0u);
}

TEST(HybridPath, DamagedStreamStopsAtTheFrameBefore) {
  const uint32_t flags = HYBRID_DEFAULT;
  const auto pcm = hybrid_signal_pcm(hybrid_formats[0], 2, HybridSignal::music, 500, 4);
  const Packed p = pack_pcm(hybrid_header(flags, 1858), pcm);
  const auto whole = unpack_hybrid_pcm(hybrid_header(flags, 1858), p.bytes, nullptr, 500);
  // Cut the stream: the reader then delivers 1-bits, a prefix of 25 ends it.
  std::vector<uint8_t> cut(p.bytes.begin(), p.bytes.begin() + p.bytes.size() / 2);
  const auto part = unpack_hybrid_pcm(hybrid_header(flags, 1858), cut, nullptr, 500);
  ASSERT_LT(part.frames, 500u);
  ASSERT_GT(part.frames, 2u);
  // Every frame before the damage is as in the whole stream, save the last
  // one or two whose words straddle the cut.
  const size_t good = size_t(part.frames - 2) * 2;
  EXPECT_TRUE(std::equal(part.values.begin(), part.values.begin() + good, whole.values.begin()));
}

// Blocks of any size give the same streams and the same restored samples.
TEST(HybridPath, BlockSizesAndRoundTrips) {
  for (const SampleFormat& fmt : hybrid_formats) {
    for (uint32_t layout : {FLAG_MONO, FLAG_JOINT_STEREO}) {
      SCOPED_TRACE(std::string(fmt.name) + " " + std::to_string(layout));
      const uint32_t channels = (layout & FLAG_MONO) ? 1 : 2;
      const uint32_t flags = layout | fmt.flags | HYBRID_HIGH | FLAG_SHAPE_NOISE;
      const StreamHeader h = hybrid_header(flags, 1400, fmt.shift);
      const uint32_t block = 16384 / pipeline_frame_bytes(h);
      const uint32_t frames = block + 333;
      const auto pcm = hybrid_signal_pcm(fmt, int(channels), HybridSignal::bursts, frames, 9);
      const Packed whole = pack_pcm(h, pcm, 0, PackChoices{true, false});
      for (uint32_t b : {1u, 7u, 1000u}) {
        const Packed split = pack_pcm(h, pcm, b, PackChoices{true, false});
        EXPECT_EQ(split.bytes, whole.bytes) << b;
        EXPECT_EQ(split.correction, whole.correction) << b;
        EXPECT_EQ(split.crc, whole.crc) << b;
      }
      const auto exact = unpack_hybrid_pcm(h, whole.bytes, &whole.correction, frames, 5);
      EXPECT_EQ(exact.frames, frames);
      EXPECT_EQ(exact.pcm, pcm);
      EXPECT_EQ(exact.checksum, whole.source_crc);
      const StreamHeader lossy_header = hybrid_header(flags, 1400, fmt.shift);
      const auto lossy = unpack_hybrid_pcm(lossy_header, whole.bytes, nullptr, frames, 5);
      EXPECT_EQ(lossy.checksum, whole.crc);
      // Written within the sample range, shifted back to the source's width.
      const OutputLimits lim = output_limits(lossy_header);
      for (size_t i = 0; i < lossy.values.size(); ++i) {
        const int32_t v = std::min(std::max(lossy.values[i], lim.low), lim.high);
        const std::vector<int32_t> one = hybrid_source_values(
            lossy_header, std::vector<uint8_t>(lossy.pcm.begin() + i * (fmt.flags ? 3 : 2),
                                               lossy.pcm.begin() + (i + 1) * (fmt.flags ? 3 : 2)));
        ASSERT_EQ(one[0], v) << i;
      }
    }
  }
}

// Mono streams run their passes four to a register on the SSE4.1 path, and
// every loop has a BMI2 word path: every combination of paths writes the
// plain paths' main and correction streams, in calls of any length (the
// rows carried from call to call), and reads them back to the same values,
// with and without the correction stream, for mono, stereo and joint
// stereo, both pass lists, 16-bit samples and 3-byte samples of 32-bit and
// of exact products.
TEST(HybridPath, EveryPathWritesThePlainBytes) {
  const SimdPath saved = simd_path();
  const WordPath saved_words = word_path();
  std::vector<std::pair<SimdPath, WordPath>> paths;
  for (SimdPath p : {SimdPath::plain, SimdPath::sse41})
    for (WordPath w : {WordPath::plain, WordPath::bmi2})
      if (simd_path_available(p) && word_path_available(w)) paths.emplace_back(p, w);
  for (const SampleFormat& fmt : {hybrid_formats[0], hybrid_formats[2], hybrid_formats[4]}) {
    for (uint32_t layout : {FLAG_MONO, 0u, FLAG_JOINT_STEREO}) {
      for (uint32_t passes : {HYBRID_DEFAULT, HYBRID_HIGH}) {
        SCOPED_TRACE(std::string(fmt.name) + " layout " + std::to_string(layout) +
                     (passes == HYBRID_HIGH ? " high" : " default"));
        const int channels = (layout & FLAG_MONO) ? 1 : 2;
        const StreamHeader h = hybrid_header(layout | fmt.flags | passes | FLAG_SHAPE_NOISE, 1024, fmt.shift);
        const uint32_t frames = 3000;
        const auto pcm = hybrid_signal_pcm(fmt, channels, HybridSignal::music, frames, 3);
        ASSERT_TRUE(select_simd_path(SimdPath::plain));
        ASSERT_TRUE(select_word_path(WordPath::plain));
        const Packed plain = pack_pcm(h, pcm, 0, PackChoices{true, false});
        ASSERT_FALSE(plain.correction.empty());
        const auto plain_lossy = unpack_hybrid_pcm(h, plain.bytes, nullptr, frames, 5);
        for (const auto& [p, w] : paths) {
          SCOPED_TRACE(std::string(simd_path_name(p)) + ", words " + word_path_name(w));
          ASSERT_TRUE(select_simd_path(p));
          ASSERT_TRUE(select_word_path(w));
          for (uint32_t block : {0u, 7u, 100u}) {
            const Packed packed = pack_pcm(h, pcm, block, PackChoices{true, false});
            EXPECT_EQ(packed.bytes, plain.bytes) << block;
            EXPECT_EQ(packed.correction, plain.correction) << block;
          }
          EXPECT_EQ(unpack_hybrid_pcm(h, plain.bytes, &plain.correction, frames, 5).pcm, pcm);
          EXPECT_EQ(unpack_hybrid_pcm(h, plain.bytes, nullptr, frames, 5).values, plain_lossy.values);
        }
      }
    }
  }
  select_simd_path(saved);
  select_word_path(saved_words);
}

// A run of 1-bits longer than the block loops' held bits (the end of the
// data, or a damaged stream) ends the block at its first word; the look at
// the held bits must not shift past them.
TEST(HybridPath, RunOfOneBitsEndsTheBlockLoop) {
  for (uint32_t layout : {FLAG_MONO, 0u, FLAG_JOINT_STEREO}) {
    for (bool correction : {false, true}) {
      const StreamHeader h = hybrid_header(layout | HYBRID_DEFAULT, 1858);
      // A few short words first, so that the run meets the held bits at
      // every alignment.
      for (uint32_t zeros = 0; zeros < 64; ++zeros) {
        std::vector<uint8_t> bytes(200, 0xFF);
        for (uint32_t b = 0; b < zeros; ++b) bytes[b / 8] &= uint8_t(~(1u << (b % 8)));
        EXPECT_LT(unpack_pcm(h, bytes, 100, 0, correction ? &bytes : nullptr).frames, 100u);
      }
      EXPECT_EQ(unpack_pcm(h, {}, 100).frames, 0u);
    }
  }
}

// Both block loops' calls: pack_samples and unpack_samples pick the hybrid
// path from the header; with the correction stream the source comes back
// and source_crc is met, without it the lossy values within the sample
// range and crc; the reader's close leaves the file after the main stream.
TEST(HybridPath, ThroughTheBlockPipeline) {
  for (const SampleFormat& fmt : hybrid_formats) {
    for (uint32_t layout : {FLAG_MONO, 0u, FLAG_JOINT_STEREO}) {
      SCOPED_TRACE(std::string(fmt.name) + " " + std::to_string(layout));
      const uint32_t channels = (layout & FLAG_MONO) ? 1 : 2;
      const uint32_t flags = layout | fmt.flags | HYBRID_DEFAULT;
      const auto pcm = hybrid_signal_pcm(fmt, int(channels), HybridSignal::extremes, 3000, 5);
      const StreamHeader with = hybrid_header(flags, 1858, fmt.shift);
      const Packed p = pack_pcm(with, pcm, 0, PackChoices{true, false});
      ASSERT_FALSE(p.correction.empty());
      const Unpacked exact = unpack_pcm(with, p.bytes, 3000, 0, &p.correction);
      EXPECT_EQ(exact.frames, 3000u);
      EXPECT_TRUE(exact.pcm == pcm);
      EXPECT_EQ(exact.checksum, p.source_crc);
      EXPECT_EQ(exact.end_pos, p.bytes.size());
      const StreamHeader without = hybrid_header(flags, 1858, fmt.shift);
      const Unpacked lossy = unpack_pcm(without, p.bytes, 3000, 777);
      EXPECT_EQ(lossy.frames, 3000u);
      EXPECT_EQ(lossy.checksum, p.crc);
      EXPECT_TRUE(lossy.pcm == unpack_hybrid_pcm(without, p.bytes, nullptr, 3000).pcm);
    }
  }
}

}  // namespace
