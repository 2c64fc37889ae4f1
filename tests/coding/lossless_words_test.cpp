// The lossless word codes bit for bit: the adaptive code's levels, escape,
// sign and averages, zero runs (across channels, at the end of a stream,
// longer than one field), the block Rice code's parameter changes and
// layout, and the bounds that end a damaged stream in WORD_END.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "coding/lossless_harness.h"
#include "coding/older_layouts/block_rice_writer.h"
#include "coding/older_layouts/older_words.h"

namespace {

std::string strip(const char* s) {
  std::string out;
  for (; *s; ++s) {
    if (*s == '0' || *s == '1') out += *s;
  }
  return out;
}

struct Averages {
  uint32_t avg0, avg1, avg2;
};

struct Word {
  uint32_t ch;
  int32_t value;
};

struct ExactCase {
  const char* name;
  uint32_t flags;  // HIGH_* flags turn zero runs on
  Averages start;  // channel 0's averages before the first word
  std::vector<Word> words;
  std::string bits;  // the whole stream, flush included
  Averages end;      // channel 0's averages afterwards
};

std::string ones(size_t n) { return std::string(n, '1'); }
std::string field(uint32_t v, uint32_t n) {
  std::string s;
  for (uint32_t i = 0; i < n; ++i) s += char('0' + ((v >> i) & 1));
  return s;
}

const std::vector<ExactCase>& exact_cases() {
  static const std::vector<ExactCase> cases = {
      {"zero_is_one_bit", DEFAULT_MONO, {0, 0, 0}, {{0, 0}}, "0", {0, 0, 0}},
      {"minus_one", DEFAULT_MONO, {0, 0, 0}, {{0, -1}}, "101", {1, 0, 0}},
      {"five_reaches_level_2", DEFAULT_MONO, {0, 0, 0}, {{0, 5}}, "1111100", {5, 4, 3}},
      {"level_0_field_of_4", DEFAULT_MONO, {1000, 0, 0}, {{0, 9}}, strip("0 1001 0"), {993, 0, 0}},
      {"level_1_field_of_1", DEFAULT_MONO, {0, 64, 0}, {{0, 2}}, strip("10 1 0"), {2, 63, 0}},
      {"level_2_field_of_2", DEFAULT_MONO, {0, 0, 48}, {{0, -13}}, strip("11110 11 1"), {13, 12, 56}},
      {"escape_after_24_ones", DEFAULT_MONO, {0, 0, 0}, {{0, 30}}, ones(24) + "0" + field(28, 24) + "0",
       {30, 29, 28}},
      {"run_of_three_then_seven", HIGH_MONO, {0, 0, 0}, {{0, 0}, {0, 0}, {0, 0}, {0, 7}},
       strip("1101 11111110 0"), {7, 6, 5}},
      {"nonzero_word_after_a_run_of_zero_length", HIGH_MONO, {0, 0, 0}, {{0, 1}}, strip("0 10 0"), {1, 0, 0}},
      {"run_of_six_flushed", HIGH_MONO, {0, 0, 0}, std::vector<Word>(6, Word{0, 0}), strip("1110 01"), {0, 0, 0}},
      {"run_across_channels", HIGH_STEREO, {0, 0, 0}, {{0, 0}, {1, 0}, {0, 0}, {1, 5}}, strip("1101 1111100"),
       {0, 0, 0}},
      // The first zero is coded plainly (avg0 is 32); it brings avg0 to 31,
      // so the second starts a run.
      {"no_run_while_a_level_0_average_is_32", HIGH_MONO, {32, 0, 0}, {{0, 0}, {0, 0}}, strip("0 10"), {31, 0, 0}},
  };
  return cases;
}

class ExactWords : public testing::TestWithParam<ExactCase> {};

TEST_P(ExactWords, EncodeAndDecode) {
  const ExactCase& c = GetParam();
  EncodeSession enc(c.flags);
  WordState::Lossless& ws = enc.ctx.words.lossless;
  ws.avg0[0] = c.start.avg0, ws.avg1[0] = c.start.avg1, ws.avg2[0] = c.start.avg2;
  for (const Word& w : c.words) send_word_lossless(enc.ctx, w.value, w.ch);
  EXPECT_EQ(ws.avg0[0], c.end.avg0);
  EXPECT_EQ(ws.avg1[0], c.end.avg1);
  EXPECT_EQ(ws.avg2[0], c.end.avg2);
  pack_finish(enc.ctx);
  EXPECT_EQ(enc.bits(), c.bits);

  DecodeSession dec(c.flags, bytes_of_bits(c.bits));
  WordState::Lossless& wd = dec.ctx.words.lossless;
  wd.avg0[0] = c.start.avg0, wd.avg1[0] = c.start.avg1, wd.avg2[0] = c.start.avg2;
  for (const Word& w : c.words) EXPECT_EQ(get_word_lossless(dec.ctx, w.ch), w.value);
  EXPECT_EQ(wd.avg0[0], c.end.avg0);
  EXPECT_EQ(wd.avg1[0], c.end.avg1);
  EXPECT_EQ(wd.avg2[0], c.end.avg2);
}

INSTANTIATE_TEST_SUITE_P(AdaptiveCode, ExactWords, testing::ValuesIn(exact_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs from 2^12 words on have a code wider than one field, runs from 2^24
// on a prefix of 25 or more 1-bits and a field wider than 24 bits; all are
// written whole and read back whole.
TEST(ZeroRuns, LongerThanOneField) {
  for (uint32_t run : {4095u, 4096u, 1u << 24, (1u << 24) + 5}) {
    EncodeSession enc(HIGH_MONO);
    for (uint32_t i = 0; i < run; ++i) send_word_lossless(enc.ctx, 0, 0);
    send_word_lossless(enc.ctx, -3, 0);
    const uint32_t u = bit_length(run);
    const std::string bits = enc.bits();
    ASSERT_EQ(bits.substr(0, 2 * u), ones(u) + "0" + field(run & mask(u - 1), u - 1)) << run;

    DecodeSession dec(HIGH_MONO, bytes_of_bits(bits));
    uint32_t zeros = 0;
    int32_t w;
    while ((w = get_word_lossless(dec.ctx, 0)) == 0) ++zeros;
    EXPECT_EQ(zeros, run);
    EXPECT_EQ(w, -3);
  }
}

// A stream that ends inside a run: the flush writes the run, the decoder
// returns its zeros and then, in the fill past the end, WORD_END.
TEST(ZeroRuns, EndOfStreamDuringARun) {
  EncodeSession enc(HIGH_STEREO);
  send_word_lossless(enc.ctx, 40, 0);
  send_word_lossless(enc.ctx, -40, 1);
  // Let both level-0 averages fall below 32 again.
  for (int i = 0; i < 400; ++i) send_word_lossless(enc.ctx, 0, i & 1);
  DecodeSession dec(HIGH_STEREO, enc.finish());
  EXPECT_EQ(get_word_lossless(dec.ctx, 0), 40);
  EXPECT_EQ(get_word_lossless(dec.ctx, 1), -40);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(get_word_lossless(dec.ctx, i & 1), 0) << i;
  EXPECT_EQ(get_word_lossless(dec.ctx, 0), WORD_END);
}

// Mixed magnitudes, from 0 to just below 2^24 (where level 0 needs a
// 24-bit field), in both channels, with and without zero runs.
TEST(AdaptiveCode, RoundTripOfMixedMagnitudes) {
  for (uint32_t flags : {DEFAULT_MONO, DEFAULT_STEREO, HIGH_MONO, HIGH_STEREO}) {
    const uint32_t channels = (flags & FLAG_MONO) ? 1 : 2;
    TestRandom rng{flags};
    std::vector<int32_t> words;
    for (int i = 0; i < 30000; ++i) {
      const int stretch = (i / 1000) % 6;
      const int bits[] = {1, 4, 12, 20, 25, 2};
      int32_t v = rng.signed_bits(bits[stretch]);
      if (stretch == 4) v = v < 0 ? -((1 << 24) - 1) + (v & 0xFF) : (1 << 24) - 1 - (v & 0xFF);
      if (stretch == 5 && i % 7 != 0) v = 0;
      words.push_back(v);
    }
    EncodeSession enc(flags);
    for (size_t i = 0; i < words.size(); ++i) send_word_lossless(enc.ctx, words[i], uint32_t(i % channels));
    DecodeSession dec(flags, enc.finish());
    for (size_t i = 0; i < words.size(); ++i) {
      ASSERT_EQ(get_word_lossless(dec.ctx, uint32_t(i % channels)), words[i]) << "word " << i << " flags " << flags;
    }
  }
}

// ---- bounds -----------------------------------------------------------------

enum class Coder { adaptive, block_rice };

struct BoundCase {
  const char* name;
  Coder coder;
  uint32_t flags;
  Averages start;  // adaptive: channel 0's averages
  std::string bits;  // what the stream holds before the fill of 1-bits
  std::vector<int32_t> expect;  // words returned, the last one WORD_END
};

const std::vector<BoundCase>& bound_cases() {
  static const std::vector<BoundCase> cases = {
      {"only_ones", Coder::adaptive, DEFAULT_MONO, {0, 0, 0}, "", {WORD_END}},
      {"only_ones_run_prefix", Coder::adaptive, HIGH_MONO, {0, 0, 0}, "", {WORD_END}},
      {"pending_run_then_ones", Coder::adaptive, HIGH_MONO, {0, 0, 0}, "1101", {0, 0, 0, WORD_END}},
      {"prefix_of_24_is_the_escape", Coder::adaptive, DEFAULT_MONO, {0, 0, 0},
       ones(24) + "0" + field(5, 24) + "1", {-(5 + 2), WORD_END}},
      // Averages that only damage can produce: parameters above 24.
      {"level_0_parameter_25", Coder::adaptive, DEFAULT_MONO, {0xC0000000, 0, 0}, "0" + std::string(30, '0'),
       {WORD_END}},
      {"level_1_parameter_25", Coder::adaptive, DEFAULT_MONO, {0, 0xC0000000, 0}, "10" + std::string(30, '0'),
       {WORD_END}},
      {"level_2_parameter_26", Coder::adaptive, DEFAULT_MONO, {0, 0, 0x40000000}, "110" + std::string(30, '0'),
       {WORD_END}},
      {"level_0_parameter_24_is_read", Coder::adaptive, DEFAULT_MONO, {0x40000000, 0, 0},
       "0" + field(0x123456, 24) + "1", {-0x123456, WORD_END}},
      {"rice_only_ones", Coder::block_rice, FLAG_MONO | FLAG_PASSES, {}, "", {WORD_END}},
      // Count 1 from base 0: parameter -1.
      {"rice_parameter_below_0", Coder::block_rice, FLAG_MONO | FLAG_PASSES, {}, "10" + std::string(8, '0'),
       {WORD_END}},
      // Count 38 = 3 x 12 + 2: +25; count 36: +24.
      {"rice_parameter_above_24", Coder::block_rice, FLAG_MONO | FLAG_PASSES, {},
       ones(38) + "0" + std::string(40, '0'), {WORD_END}},
      {"rice_parameter_24_is_read", Coder::block_rice, FLAG_MONO | FLAG_PASSES, {},
       ones(36) + "0" + field(7, 24) + "0" + "1", {-7, WORD_END}},
      {"rice_unary_of_31_is_read", Coder::block_rice, FLAG_MONO | FLAG_PASSES, {}, "0" + ones(31) + "0" + "0",
       {31, WORD_END}},
  };
  return cases;
}

class WordBounds : public testing::TestWithParam<BoundCase> {};

TEST_P(WordBounds, EndInWordEnd) {
  const BoundCase& c = GetParam();
  DecodeSession dec(c.flags, bytes_of_bits(c.bits));
  WordState::Lossless& ws = dec.ctx.words.lossless;
  ws.avg0[0] = c.start.avg0, ws.avg1[0] = c.start.avg1, ws.avg2[0] = c.start.avg2;
  for (size_t i = 0; i < c.expect.size(); ++i) {
    const int32_t w = c.coder == Coder::adaptive ? get_word_lossless(dec.ctx, 0) : get_word_block_rice(dec.ctx, 0);
    ASSERT_EQ(w, c.expect[i]) << "word " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Decoders, WordBounds, testing::ValuesIn(bound_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- block Rice -------------------------------------------------------------

// From a base of 0 the prefix counts 0..7 stand for the parameters
// 0, -1, +1, +2, -2, +3, +4, -3 (the negative ones end the stream).
TEST(BlockRice, ParameterChangeCodes) {
  const int32_t k_of_count[] = {0, -1, 1, 2, -2, 3, 4, -3};
  for (uint32_t i = 0; i < 8; ++i) {
    const int32_t k = k_of_count[i];
    DecodeSession dec(FLAG_MONO | FLAG_PASSES, bytes_of_bits(ones(i) + "0" + std::string(k > 0 ? k : 0, '0') + "0"));
    EXPECT_EQ(get_word_block_rice(dec.ctx, 0), k < 0 ? WORD_END : 0) << "count " << i;
    EXPECT_EQ(dec.ctx.words.lossless.rice_k[0], k) << "count " << i;
    EXPECT_EQ(BlockRiceWriter::change_code(k), i);
  }
}

// The k low bits come before the unary part; the running average of the
// parameters starts the next base.
TEST(BlockRice, WordLayout) {
  // k = 2 (+2 from base 0); 9 = low 1, unary 2; -4 = low 0, unary 1.
  DecodeSession dec(FLAG_MONO | FLAG_PASSES, bytes_of_bits(strip("1110  10 110 0  00 10 1")));
  EXPECT_EQ(get_word_block_rice(dec.ctx, 0), 9);
  EXPECT_EQ(get_word_block_rice(dec.ctx, 0), -4);
  EXPECT_EQ(dec.ctx.words.lossless.rice_k_avg[0], 16u);
  EXPECT_EQ(dec.ctx.words.lossless.rice_count[0], 2u);
}

// A parameter precedes words 0, 128, 256, ... of each channel; in stereo
// the two channels' groups interleave word by word.
TEST(BlockRice, ParameterEvery128WordsPerChannel) {
  for (uint32_t channels : {1u, 2u}) {
    TestRandom rng{7 + channels};
    std::vector<int32_t> words;
    for (int i = 0; i < 128 * 7 * int(channels) + 5; ++i) words.push_back(rng.signed_bits(2 + (i / 97) % 18));
    EncodeSession enc(FLAG_PASSES | (channels == 1 ? FLAG_MONO : 0));
    BlockRiceWriter writer;
    const size_t frames = words.size() / channels;
    for (size_t f = 0; f < frames; ++f) put_block_rice_frame(enc.ctx.main, writer, words, channels, f);
    DecodeSession dec(enc.header.flags, enc.finish());
    for (size_t i = 0; i < frames * channels; ++i) {
      ASSERT_EQ(get_word_block_rice(dec.ctx, uint32_t(i % channels)), words[i]) << "word " << i;
    }
    EXPECT_EQ(dec.ctx.words.lossless.rice_k_avg[0], writer.k_avg[0]);
  }
}

}  // namespace
