// The block Rice code of older streams bit for bit: its parameter changes,
// the word layout, a parameter every 128 words per channel, and the bounds
// that end a damaged stream in WORD_END.
#include "coding/older_layouts/older_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/coding_harness.h"
#include "coding/older_layouts/block_rice_writer.h"

namespace {

constexpr uint32_t RICE_MONO = FLAG_MONO | FLAG_PASSES;

TEST(BlockRice, BoundsEndInWordEnd) {
  const struct {
    const char* name;
    std::string bits;             // what the stream holds before the fill of 1-bits
    std::vector<int32_t> expect;  // words returned, the last one WORD_END
  } cases[] = {
      {"only ones", "", {WORD_END}},
      // Count 1 from base 0: parameter -1.
      {"parameter below 0", "10" + std::string(8, '0'), {WORD_END}},
      // Count 38 = 3 x 12 + 2: +25; count 36: +24.
      {"parameter above 24", ones(38) + "0" + std::string(40, '0'), {WORD_END}},
      {"parameter 24 is read", ones(36) + "0" + bit_field(7, 24) + "0" + "1", {-7, WORD_END}},
      {"unary of 31 is read", "0" + ones(31) + "0" + "0", {31, WORD_END}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeSession dec(RICE_MONO, bytes_of_bits(c.bits));
    for (size_t i = 0; i < c.expect.size(); ++i) ASSERT_EQ(get_word_block_rice(dec.ctx, 0), c.expect[i]) << "word " << i;
  }
}

// From a base of 0 the prefix counts 0..7 stand for the parameters
// 0, -1, +1, +2, -2, +3, +4, -3 (the negative ones end the stream).
TEST(BlockRice, ParameterChangeCodes) {
  const int32_t k_of_count[] = {0, -1, 1, 2, -2, 3, 4, -3};
  for (uint32_t i = 0; i < 8; ++i) {
    const int32_t k = k_of_count[i];
    DecodeSession dec(RICE_MONO, bytes_of_bits(ones(i) + "0" + std::string(k > 0 ? k : 0, '0') + "0"));
    EXPECT_EQ(get_word_block_rice(dec.ctx, 0), k < 0 ? WORD_END : 0) << "count " << i;
    EXPECT_EQ(dec.ctx.words.lossless.rice_k[0], k) << "count " << i;
    EXPECT_EQ(BlockRiceWriter::change_code(k), i);
  }
}

// The k low bits come before the unary part; the running average of the
// parameters starts the next base.
TEST(BlockRice, WordLayout) {
  // k = 2 (+2 from base 0); 9 = low 1, unary 2; -4 = low 0, unary 1.
  DecodeSession dec(RICE_MONO, bytes_of_bits(plain_bits("1110  10 110 0  00 10 1")));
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
