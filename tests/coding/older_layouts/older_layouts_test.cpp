// The decompressor restores exactly the older lossless layouts that earlier
// compressors wrote: block Rice words, both older channel pairings, the
// cascade without S4 and X1 and the one with X2 alone, the 4-term pass
// table, lower weight limits of 0, and a mono stream whose flags install
// negative terms, both through the plain decoders of the older layouts and
// through the block pipeline. Each stream is made by a test-side writer
// that follows the description of the layout, not by running the decoder
// backwards.
#include <gtest/gtest.h>

#include <vector>

#include "coding/adaptive_weight.h"
#include "coding/cascade.h"
#include "coding/coding_mode.h"
#include "coding/decorr_passes.h"
#include "coding/coding_harness.h"
#include "coding/older_layouts/block_rice_writer.h"
#include "coding/older_layouts/channel_pairing.h"
#include "coding/older_layouts/older_cascade.h"
#include "coding/older_layouts/older_passes.h"
#include "coding/older_layouts/older_predictors.h"
#include "coding/raw_bits.h"

namespace {

struct OlderCase {
  const char* name;
  uint32_t flags;  // as the decoder sees them, after the compatibility rules
  bool cascade;    // else the term-table passes
  int32_t lo;      // the stream's lower weight limit
};

const int terms_18[] = {1, 1, 1, 2, 4, -1, 1, 2, 3, 6, -2, 8, 5, 7, 4, 1, 2, 3};
const int terms_7[] = {1, 1, 1, -1, 2, 1, -2};

std::vector<int> table_terms(uint32_t flags) {
  std::vector<int> all;
  if (flags & FLAG_TERMS_18) {
    all.assign(std::begin(terms_18), std::end(terms_18));
  } else if (flags & FLAG_TERMS_7) {
    all.assign(std::begin(terms_7), std::end(terms_7));
  } else {
    all = {1, 1, 1, 1};
  }
  std::vector<int> used;
  for (int t : all) {
    if (t > 0 || (flags & FLAG_CROSS_DECORR)) used.push_back(t);
  }
  return used;
}

// An older stream of `values` (and raw nibbles when FLAG_OVER_20).
std::vector<uint8_t> write_older(const OlderCase& c, const std::vector<int32_t>& values,
                                 const std::vector<uint8_t>& raw) {
  const bool stereo = !(c.flags & FLAG_MONO);
  const bool joint = stereo && (c.flags & FLAG_JOINT_STEREO);
  std::vector<int32_t> words =
      c.cascade ? older_cascade_words({stereo, bool(c.flags & FLAG_TERMS_7), bool(c.flags & FLAG_CROSS_DECORR),
                                       joint, c.lo},
                                      values)
                : older_passes_words({stereo, joint, table_terms(c.flags), c.lo}, values);
  const bool adaptive = c.flags & FLAG_NEW_CODING;
  if (stereo && !(c.flags & FLAG_CROSS_DECORR)) words = older_pair_words(words, adaptive, joint);

  EncodeSession enc(c.flags);
  BlockRiceWriter rice;
  const uint32_t channels = stereo ? 2 : 1;
  for (size_t f = 0; f < words.size() / channels; ++f) {
    if (adaptive) {
      for (uint32_t ch = 0; ch < channels; ++ch) send_word_lossless(enc.ctx, words[f * channels + ch], ch);
    } else {
      put_block_rice_frame(enc.ctx.main, rice, words, channels, f);
    }
    if (c.flags & FLAG_OVER_20) send_raw_repeat(enc.ctx.main, raw[f], 4 * channels, enc.ctx.raw_last, enc.ctx.raw_repeats);
  }
  return enc.finish();
}

const OlderCase older_cases[] = {
    {"mono_cascade_four_stages", FLAG_MONO | FLAG_PASSES | FLAG_NEW_CODING, true, 0},
    {"mono_cascade_block_rice", FLAG_MONO | FLAG_PASSES | FLAG_TERMS_7, true, -256},
    {"cascade_x2_without_s4_x1", FLAG_PASSES | FLAG_NEW_CODING | FLAG_CROSS_DECORR, true, 0},
    {"cascade_x2_without_s4_x1_joint", FLAG_PASSES | FLAG_NEW_CODING | FLAG_CROSS_DECORR | FLAG_JOINT_STEREO, true,
     0},
    {"cascade_pairing_adaptive", FLAG_PASSES | FLAG_NEW_CODING | FLAG_TERMS_7, true, -256},
    {"cascade_pairing_adaptive_joint", FLAG_PASSES | FLAG_NEW_CODING | FLAG_TERMS_7 | FLAG_JOINT_STEREO, true,
     -256},
    {"cascade_pairing_rice_four_stages", FLAG_PASSES, true, 0},
    {"cascade_pairing_rice_joint", FLAG_PASSES | FLAG_TERMS_7 | FLAG_JOINT_STEREO, true, -256},
    {"cascade_cross_block_rice", FLAG_PASSES | FLAG_CROSS_DECORR | FLAG_TERMS_7, true, -256},
    {"cascade_pairing_raw_bits", FLAG_PASSES | FLAG_NEW_CODING | FLAG_TERMS_7 | WIDE_24, true, -256},
    {"passes_pairing_zero_runs", FLAG_PASSES | FLAG_NEW_CODING | FLAG_TERMS_7 | FLAG_TERMS_18, false, -512},
    {"passes_pairing_rice_joint", FLAG_PASSES | FLAG_TERMS_18 | FLAG_JOINT_STEREO, false, 0},
    {"passes_mono_without_terms_7", FLAG_MONO | FLAG_PASSES | FLAG_NEW_CODING | FLAG_TERMS_18, false, 0},
    {"passes_mono_negative_terms", HIGH_MONO | FLAG_CROSS_DECORR, false, -512},
    {"passes_mono_negative_terms_raw", HIGH_MONO | FLAG_CROSS_DECORR | WIDE_24, false, -512},
    {"passes_four_terms_mono", FLAG_MONO | FLAG_PASSES | FLAG_NEW_CODING, false, 0},
    {"passes_four_terms_pairing", FLAG_PASSES | FLAG_NEW_CODING, false, 0},
};

class OlderStreams : public testing::TestWithParam<OlderCase> {};

TEST_P(OlderStreams, DecoderRestoresTheSource) {
  const OlderCase& c = GetParam();
  const uint32_t channels = (c.flags & FLAG_MONO) ? 1 : 2;
  const bool wide = c.flags & FLAG_OVER_20;
  const uint32_t frames = 3000;
  const std::vector<int32_t> values = test_signal(TestSignal::phases, wide ? 20 : 16, channels, frames, channels);
  std::vector<uint8_t> raw(frames);
  TestRandom rng{99};
  // Repeats (the one-bit form after eight) alternating with new values.
  const uint32_t raw_mask = channels == 1 ? 0xF : 0xFF;
  for (uint32_t f = 0; f < frames; ++f) raw[f] = uint8_t((f < 40 || (f / 300) % 2 ? 0x3C : rng.next()) & raw_mask);

  const std::vector<uint8_t> bytes = write_older(c, values, raw);

  // The plain decoder of the older layouts reads every layout; where the
  // header is of the current layout the current loops must agree with it.
  using Decoder = uint32_t (*)(StreamContext&, int32_t*, uint8_t*, uint32_t);
  std::vector<Decoder> decoders = {c.cascade ? unpack_older_cascade : unpack_older_passes};
  const CodingMode mode = coding_mode(pipeline_header(c.flags, 0));
  if (mode == CodingMode::cascade && c.cascade) decoders.push_back(unpack_cascade);
  if (mode == CodingMode::passes && !c.cascade) decoders.push_back(unpack_passes_lossless);
  for (Decoder decode : decoders) {
    DecodeSession dec(c.flags, bytes);
    ASSERT_EQ(dec.ctx.plan.weight_min, c.lo);
    std::vector<int32_t> out(values.size());
    std::vector<uint8_t> out_raw(frames);
    for (uint32_t f = 0; f < frames;) {
      const uint32_t n = std::min<uint32_t>(37, frames - f);
      const uint32_t got = decode(dec.ctx, out.data() + f * channels, wide ? out_raw.data() + f : nullptr, n);
      ASSERT_EQ(got, n) << "at frame " << f;
      f += n;
    }
    EXPECT_EQ(out, values);
    if (wide) {
      EXPECT_EQ(out_raw, raw);
    }
  }

  // The block pipeline picks the decoder from the header alone (the 4-term
  // tables are installed by headers that select the cascade).
  const bool pipeline_cascade = mode == CodingMode::cascade || mode == CodingMode::older_cascade;
  if (pipeline_cascade == c.cascade) {
    std::vector<uint8_t> pcm;
    for (uint32_t f = 0; f < frames; ++f) {
      for (uint32_t ch = 0; ch < channels; ++ch) {
        const int32_t v = values[f * channels + ch];
        if (!wide) {
          put_sample(pcm, v, 2);
        } else {
          const uint32_t nibble = channels == 1 ? raw[f] : ch == 0 ? raw[f] >> 4 : raw[f] & 15u;
          put_sample(pcm, int32_t(uint32_t(v) * 16 + nibble), 3);
        }
      }
    }
    const Unpacked u = unpack_pcm(pipeline_header(c.flags, wide ? 4 : 0), bytes, frames);
    EXPECT_EQ(u.frames, frames);
    EXPECT_EQ(u.pcm, pcm);
    EXPECT_EQ(u.end_pos, bytes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, OlderStreams, testing::ValuesIn(older_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The pair each row of the older selection picks, for both word codes. The
// averages are those before the frame: (left, right, mid, side).
TEST(OlderChannelPairing, RowsInOrder) {
  struct Row {
    PairAverages avg;
    bool adaptive;
    ChannelPair pair;
  };
  const Row rows[] = {
      // First frame: all averages 0.
      {{0, 0, 0, 0}, true, ChannelPair::side_right},
      {{0, 0, 0, 0}, false, ChannelPair::side_mid},
      // Right louder: left+right below mid+side and right below side.
      {{/*mid*/ 50, /*left*/ 10, /*right*/ 20, /*side*/ 30}, true, ChannelPair::right_left},
      // ... but right not below side: then mid against left.
      {{5, 10, 20, 15}, true, ChannelPair::side_mid},
      {{12, 10, 20, 15}, true, ChannelPair::side_left},
      // Left at least as loud.
      {{50, 20, 20, 30}, true, ChannelPair::left_right},
      {{5, 20, 10, 15}, true, ChannelPair::side_mid},
      {{12, 20, 10, 15}, true, ChannelPair::side_right},
      // Ties fall to the later rows: every comparison is strict.
      {{10, 10, 20, 15}, true, ChannelPair::side_left},
      {{10, 20, 10, 15}, true, ChannelPair::side_right},
      {{20, 10, 20, 10}, true, ChannelPair::side_left},
      {{50, 10, 20, 20}, true, ChannelPair::side_left},
      {{50, 20, 10, 20}, true, ChannelPair::side_right},
      // Block Rice streams: side always first; here the ties go to mid and
      // left.
      {{10, 10, 20, 0}, false, ChannelPair::side_mid},
      {{10, 20, 10, 0}, false, ChannelPair::side_mid},
      {{10, 10, 10, 0}, false, ChannelPair::side_mid},
      {{11, 10, 10, 0}, false, ChannelPair::side_left},
      {{11, 12, 10, 0}, false, ChannelPair::side_right},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(int(older_channel_pair(r.avg, r.adaptive)), int(r.pair))
        << "mid " << r.avg.mid << " left " << r.avg.left << " right " << r.avg.right << " side " << r.avg.side
        << (r.adaptive ? " adaptive" : " rice");
  }
}

}  // namespace
