// Hybrid word code: the fixed-point logarithm, the per-channel target, the
// bit budget of both channels, the bits of quantised words with their
// refinement and correction fields, the escape, the decoder's bounds, and
// random words through both directions with and without the correction
// stream.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "coding/hybrid_harness.h"
#include "support/test_random.h"

namespace {

TEST(Log2Fixed, Values) {
  for (const Log2Example& c : log2_fixed_examples) EXPECT_EQ(log2_fixed(c.x), c.log) << c.x;
}

TEST(HybridWordsReset, TargetPerChannel) {
  const struct {
    uint32_t flags;
    int16_t hybrid_bits;
    int32_t bitrate;
  } cases[] = {
      {FLAG_MONO, 1024, 256},   {0, 1024, -256}, {0, 1025, -256}, {FLAG_MONO, 1, -767},
      {0, 16384, 7424},         {0, -3, -769},  // division rounds toward zero
  };
  for (const auto& c : cases) {
    StreamHeader h = hybrid_header(c.flags | HYBRID_DEFAULT, c.hybrid_bits);
    StreamContext ctx{};
    ctx.header = &h;
    ctx.plan = unpack_plan(h, false);
    ctx.words.hybrid.hybrid_avg[1] = 7;
    ctx.words.hybrid.hybrid_credit[0] = 9;
    hybrid_words_reset(ctx);
    EXPECT_EQ(ctx.words.hybrid.hybrid_bitrate, c.bitrate) << c.hybrid_bits;
    EXPECT_EQ(ctx.words.hybrid.hybrid_avg[1], 0u);
    EXPECT_EQ(ctx.words.hybrid.hybrid_credit[0], 0);
  }
}

TEST(HybridCredit, BothChannels) {
  struct Case {
    const char* name;
    bool stereo, joint;
    int32_t bitrate, credit0, credit1;
    uint32_t avg0, avg1, slow0, slow1;
    int32_t want0, want1;
  };
  const Case cases[] = {
      {"mono from zero", false, false, 256, 0, 0, 0, 0, 0, 0, 1024, 0},
      {"mono never negative", false, false, -1000, 0, 0, 0, 0, 0, 0, 0, 0},
      {"mono louder than its level", false, false, 0, 10, 0, 256, 0, 100, 0, 10 + 2304 - 1936 + 768, 0},
      {"stereo at steady level", true, false, 0, 0, 0, 1000, 1000, 1000, 1000, 768, 768},
      {"joint moves half a bit to channel 1", true, true, 0, 0, 0, 1000, 1000, 1000, 1000, 640, 896},
      {"both negative: both 0", true, false, -1000, 0, 0, 0, 0, 0, 0, 0, 0},
      {"sum negative with one positive", true, false, -900, 0, 200, 0, 0, 0, 0, 0, 0},
      {"channel 0 negative: channel 1 takes the sum", true, false, -800, 0, 255, 0, 0, 0, 0, 0, 191},
      {"channel 1 negative: channel 0 takes the sum", true, false, -800, 255, 0, 0, 0, 0, 0, 191, 0},
      // d = 2304: h = 1152 moves from the quiet channel 0 to channel 1.
      {"louder channel 1", true, false, 0, 0, 0, 0, 256, 0, 256, 0, 1536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WordState::Hybrid ws{};
    ws.hybrid_bitrate = c.bitrate;
    ws.hybrid_credit[0] = c.credit0, ws.hybrid_credit[1] = c.credit1;
    ws.hybrid_avg[0] = c.avg0, ws.hybrid_avg[1] = c.avg1;
    ws.hybrid_slow_avg[0] = c.slow0, ws.hybrid_slow_avg[1] = c.slow1;
    if (!c.stereo) {
      hybrid_settle_credit<false, false>(ws);
    } else if (c.joint) {
      hybrid_settle_credit<true, true>(ws);
    } else {
      hybrid_settle_credit<true, false>(ws);
    }
    EXPECT_EQ(ws.hybrid_credit[0], c.want0);
    EXPECT_EQ(ws.hybrid_credit[1], c.want1);
  }
}

TEST(HybridWords, FirstMonoWord) {
  // Target 256 from zero averages: the credit gains 1024, four refinement
  // bits are granted and the credit returns to 0; step 0 codes 3 exactly.
  HybridEncoder enc(hybrid_header(FLAG_MONO | HYBRID_DEFAULT, 1024));
  EXPECT_EQ(send_word_hybrid(enc.ctx, 3, 0), 3);
  const WordState::Hybrid ws = enc.ctx.words.hybrid;
  EXPECT_EQ(ws.hybrid_credit[0], 0);
  EXPECT_EQ(ws.hybrid_avg[0], 3u);
  EXPECT_EQ(ws.hybrid_slow_avg[0], 3u);
  EXPECT_EQ(enc.bits().first, "1110" "0");
}

// Words of channel 1 of a stereo stream, whose calls leave the budget
// alone: the state is set up directly.
struct WordCase {
  std::string name;
  uint32_t avg;    // hybrid_avg[1]: step = (avg + 48) / 96
  int32_t credit;  // hybrid_credit[1]: refinement count = credit >> 8
  int32_t word;
  std::string main;        // main-stream bits
  std::string correction;  // correction bits
  int32_t reconstructed;
};

std::vector<WordCase> word_cases() {
  const std::string ones24(24, '1');
  return {
      // Step 10, two refinement bits: interval 20..39, then 30..39, then
      // 35..39 (span 4: offsets 0 to 2 take 2 bits, 3 and 4 take 3).
      {"37", 960, 512, 37, "10" "0" "11", "01", 37},
      {"39: the longer correction field", 960, 512, 39, "10" "0" "11", "11" "1", 37},
      {"36", 960, 512, 36, "10" "0" "11", "10", 37},
      {"-37", 960, 512, -37, "10" "1" "00", "10", -38},
      // No refinement: span 19, offsets below 12 take 4 bits.
      {"0 with a step has a sign", 960, 0, 0, "0" "0", "0000", 10},
      {"-1 with a step", 960, 0, -1, "0" "1", "0000", -10},
      {"-20: offset 19", 960, 0, -20, "0" "1", "11111", -10},
      // Step 1: one refinement bit resolves the interval of two values.
      {"step 1, refined", 96, 256, 8, "11110" "0" "0", "", 8},
      {"step 1, unrefined", 96, 0, 8, "11110" "0", "0", 9},
      // Step 0: the word itself, no sign for 0, no correction.
      {"exact 0", 0, 1024, 0, "0", "", 0},
      {"exact -5", 0, 0, -5, "111110" "1", "", -5},
      // The escape: 24 1-bits and a 0, then g = q - 24 as a run code.
      {"q 24", 0, 0, 24, ones24 + "0" "0" "0", "", 24},
      {"q 25", 0, 0, -25, ones24 + "0" "10" "1", "", -25},
      {"q 30", 0, 0, 30, ones24 + "0" "1110" "01" "0", "", 30},
  };
}

TEST(HybridWords, MainAndCorrectionBits) {
  for (const WordCase& c : word_cases()) {
    SCOPED_TRACE(c.name);
    const StreamHeader h = hybrid_header(HYBRID_DEFAULT, 1024);
    std::string main, correction;
    {
      HybridEncoder enc(h, PackChoices{true, false});
      enc.ctx.words.hybrid.hybrid_avg[1] = c.avg;
      enc.ctx.words.hybrid.hybrid_credit[1] = c.credit;
      EXPECT_EQ(send_word_hybrid(enc.ctx, c.word, 1), c.reconstructed);
      EXPECT_EQ(enc.ctx.words.hybrid.hybrid_credit[1], c.credit & 0xFF);
      std::tie(main, correction) = enc.bits();
    }
    EXPECT_EQ(main, c.main);
    EXPECT_EQ(correction, c.correction);

    HybridDecoder dec(h, hybrid_bytes_of_bits(main), hybrid_bytes_of_bits(correction), true);
    dec.ctx.words.hybrid.hybrid_avg[1] = c.avg;
    dec.ctx.words.hybrid.hybrid_credit[1] = c.credit;
    int32_t fix = 12345;
    EXPECT_EQ(get_word_hybrid(dec.ctx, 1, &fix), c.reconstructed);
    EXPECT_EQ(c.reconstructed + fix, c.word);
  }
}

TEST(HybridWords, AveragesFollowTheReconstruction) {
  HybridEncoder enc(hybrid_header(HYBRID_DEFAULT, 1024));
  WordState::Hybrid& ws = enc.ctx.words.hybrid;
  ws.hybrid_avg[1] = 960;
  ws.hybrid_slow_avg[1] = 10000;
  ws.hybrid_credit[1] = 512;
  send_word_hybrid(enc.ctx, -37, 1);  // reconstructed as -38
  EXPECT_EQ(ws.hybrid_avg[1], 960u - 30 + 38);
  EXPECT_EQ(ws.hybrid_slow_avg[1], 10000u - 39 + 38);
}

TEST(HybridWords, DecoderBounds) {
  // A target of 1100 would leave a credit of 76 after a settled word.
  const StreamHeader h = hybrid_header(FLAG_MONO | HYBRID_DEFAULT, 1100);
  const struct {
    const char* name;
    std::string bits;
  } cases[] = {
      {"25 1-bits", std::string(25, '1') + "0"},
      {"escape of 33 1-bits", std::string(24, '1') + "0" + std::string(33, '1') + "0"},
      {"end of data", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HybridDecoder dec(h, hybrid_bytes_of_bits(c.bits));
    EXPECT_EQ(get_word_hybrid(dec.ctx, 0, nullptr), WORD_END);
    // Nothing of the word was settled.
    EXPECT_EQ(dec.ctx.words.hybrid.hybrid_credit[0], 0);
    EXPECT_EQ(dec.ctx.words.hybrid.hybrid_avg[0], 0u);
  }
  // The longest escape a decoder takes: 32 1-bits, a 0 and 31 bits.
  HybridDecoder dec(h, hybrid_bytes_of_bits(std::string(24, '1') + "0" + std::string(32, '1') + "0" +
                                            std::string(31, '0') + "0"));
  EXPECT_EQ(get_word_hybrid(dec.ctx, 0, nullptr), int32_t(24u + 0x80000000u));
}

TEST(HybridWords, NoCorrectionStreamLeavesCorrectionAlone) {
  const StreamHeader h = hybrid_header(HYBRID_DEFAULT, 1024);  // no correction stream in use
  HybridDecoder dec(h, hybrid_bytes_of_bits("10" "0" "11"), {0x00, 0x00});
  dec.ctx.words.hybrid.hybrid_avg[1] = 960;
  dec.ctx.words.hybrid.hybrid_credit[1] = 512;
  int32_t fix = 12345;
  EXPECT_EQ(get_word_hybrid(dec.ctx, 1, &fix), 37);
  EXPECT_EQ(fix, 12345);
  EXPECT_EQ(dec.correction_file.pos, 0u);  // never read
}

// Random words of every size through both directions: the decoder returns
// what the encoder returned, and with the correction stream the exact word.
TEST(HybridWords, RandomWordsBothWays) {
  const struct {
    const char* name;
    uint32_t flags;
    int16_t hybrid_bits;
  } setups[] = {
      {"mono", FLAG_MONO, 943},          {"mono, low target", FLAG_MONO, 1},
      {"mono, high target", FLAG_MONO, 16384}, {"stereo", 0, 1858},
      {"joint stereo", FLAG_JOINT_STEREO, 1858}, {"joint stereo, low target", FLAG_JOINT_STEREO, 28},
  };
  for (const auto& s : setups) {
    for (bool with_correction : {false, true}) {
      SCOPED_TRACE(std::string(s.name) + (with_correction ? ", correction" : ""));
      const StreamHeader h = hybrid_header(s.flags | HYBRID_DEFAULT, s.hybrid_bits);
      const uint32_t channels = (s.flags & FLAG_MONO) ? 1 : 2;
      TestRandom rng{0x9E3779B97F4A7C15ull + s.hybrid_bits};
      // The most negative and the most positive word first (exact while a
      // channel's averages are 0; in mono only the first is), which drive
      // the averages to their largest, and words near them, whose intervals
      // then reach beyond 2^30 (where the midpoints are formed as they wrap);
      // then stretches of other loudness.
      std::vector<int32_t> words = {INT32_MIN, INT32_MAX, INT32_MAX - 5, INT32_MIN + 7, 1 << 30, -(1 << 30)}, sent;
      for (int i = 0; i < 6000; ++i) words.push_back(rng.signed_bits(1 + int((i / 500) * 7 % 26)));
      HybridEncoder enc(h, PackChoices{with_correction, false});
      for (size_t i = 0; i < words.size(); ++i)
        sent.push_back(send_word_hybrid(enc.ctx, words[i], uint32_t(i % channels)));
      enc.close();
      HybridDecoder dec(h, enc.main_file.data, enc.correction_file.data, with_correction);
      for (size_t i = 0; i < words.size(); ++i) {
        int32_t fix = 0;
        const int32_t r = get_word_hybrid(dec.ctx, uint32_t(i % channels), &fix);
        ASSERT_EQ(r, sent[i]) << "word " << i;
        if (with_correction) {
          ASSERT_EQ(int32_t(uint32_t(r) + uint32_t(fix)), words[i]) << "word " << i;
        }
      }
      // The block loops' reader, which reads most words from one look at
      // its bits, and the same words again.
      HybridDecoder block(h, enc.main_file.data, enc.correction_file.data, with_correction);
      BitUnpacker main = bit_unpacker_begin(block.ctx.main), corr = bit_unpacker_begin(block.ctx.correction);
      WordState::Hybrid& ws = block.ctx.words.hybrid;
      for (size_t i = 0; i < words.size(); ++i) {
        int32_t fix = 0;
        const uint32_t ch = uint32_t(i % channels);
        const int32_t r =
            channels == 1 ? (with_correction ? get_word_hybrid<false, false, true>(ws, main, &corr, ch, &fix)
                                             : get_word_hybrid<false, false, false>(ws, main, &corr, ch, &fix))
            : (s.flags & FLAG_JOINT_STEREO)
                ? (with_correction ? get_word_hybrid<true, true, true>(ws, main, &corr, ch, &fix)
                                   : get_word_hybrid<true, true, false>(ws, main, &corr, ch, &fix))
                : (with_correction ? get_word_hybrid<true, false, true>(ws, main, &corr, ch, &fix)
                                   : get_word_hybrid<true, false, false>(ws, main, &corr, ch, &fix));
        ASSERT_EQ(r, sent[i]) << "word " << i << " through the block loops' reader";
        if (with_correction) {
          ASSERT_EQ(int32_t(uint32_t(r) + uint32_t(fix)), words[i]) << "word " << i;
        }
      }
      bit_unpacker_end(main);
      bit_unpacker_end(corr);
    }
  }
}

}  // namespace
