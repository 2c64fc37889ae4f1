// The fast word code: exact bit patterns of short and long difference codes
// and mantissas, the average's movement, the decoder's long-code path, its
// end-of-data and range refusals, and the truncated form; the full decoder
// in both of its forms (BitBuffer and a block loop's BitUnpacker).
#include "coding/fast_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "coding/reference/reference_words.h"
#include "support/bit_strings.h"
#include "support/memory_channel.h"

namespace {

// Bits written for one word, as a string in stream order.
std::string encode(int32_t& avg, int32_t value) {
  BitBuffer bb{};
  MemoryFile file;
  bb.size = BIT_BUFFER_SIZE;
  bit_writer_open(bb, file.channel());
  send_word_fast(bb, avg, value);
  const uint64_t count = bit_count(bb);
  bit_writer_close(bb);
  return bits_of_bytes(file.data, 0, count);
}

// Worked examples of the code, from a running average to the bits of one
// word and the average after it.
struct ExactCase {
  const char* name;
  int32_t avg;
  int32_t value;
  std::string bits;
  int32_t avg_after;
};

const std::vector<ExactCase>& exact_cases() {
  static const std::vector<ExactCase> cases = {
      {"0 costs 0,1", 0, 0, "01", 0},
      {"1: e 0, field 0", 0, 1, "00" "0", 8},
      {"-1: e 0, field 1", 0, -1, "00" "1", 8},
      {"5: e 2", 0, 5, "11110" + bit_field(1, 3), 24},
      {"-5: e 2", 0, -5, "11110" + bit_field(5, 3), 24},
      {"1000 under avg 2560: e -1", 2560, 1000, "01" + bit_field(488, 10), 2560},
      {"e 8 (23-bit code)", 0, 256, ones(22) + "0" + bit_field(0, 9), 72},
      // e = 9: b = 10 against a predicted length of 1.
      {"e 9 by the rule", 0, 512, ones(25) + "0" + bit_field(0, 10), 80},
      {"e 9 by the rule, negative", 0, -512, ones(25) + "0" + bit_field(512, 10), 80},
      {"e -16 (table's end)", 16 * 256, 1, ones(23) + "0" + bit_field(0, 1), 16 * 256 - 128 + 8},
      {"e -16 for a 0 word", 15 * 256, 0, ones(23) + "0", 15 * 256 - 120},
      {"e -17 by the rule", 17 * 256, -1, ones(24) + "0" + bit_field(1, 1), 17 * 256 - 136 + 8},
      {"e -17 for a 0 word", 16 * 256, 0, ones(24) + "0", 16 * 256 - 128},
      // Longer than any single put: written in pieces, nothing dropped.
      {"e 23: full-scale word from a zero average", 0, 0xFFFFFF, ones(67) + "0" + bit_field(0x7FFFFF, 24), 192},
      {"e -25: silence after loud words", 24 * 256, 0, ones(36) + "0", 24 * 256 - 192},
  };
  return cases;
}

class FastExactWords : public testing::TestWithParam<ExactCase> {};

TEST_P(FastExactWords, ProductionCoderWritesAndReadsThem) {
  const ExactCase& c = GetParam();
  int32_t avg = c.avg;
  EXPECT_EQ(encode(avg, c.value), c.bits);
  EXPECT_EQ(avg, c.avg_after);

  // The decoder reads the same bits back and moves its average alike.
  MemoryFile file;
  file.data = bytes_of_bits(c.bits);
  BitBuffer bb{};
  bb.size = BIT_BUFFER_SIZE;
  bit_reader_open(bb, file.channel());
  int32_t davg = c.avg;
  EXPECT_EQ(get_word_fast(bb, davg), c.value);
  EXPECT_EQ(davg, c.avg_after);
  bit_reader_close(bb);
}

TEST_P(FastExactWords, ReferenceCoderWritesThem) {
  const ExactCase& c = GetParam();
  for (int ch : {0, 1}) {
    ReferenceWords ref;
    ref.fast_avg[ch] = c.avg;
    ReferenceBits s;
    ref_send_fast(ref, s, c.value, ch);
    EXPECT_EQ(bits_of_bytes(ref_bytes(s), 0, s.bits.size()), c.bits);
    EXPECT_EQ(ref.fast_avg[ch], c.avg_after);
  }
}

INSTANTIATE_TEST_SUITE_P(FastCode, FastExactWords, testing::ValuesIn(exact_cases()),
                         [](const testing::TestParamInfo<ExactCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             const char ch = *p;
                             name += (std::isalnum(uint8_t(ch)) ? ch : '_');
                           }
                           return name + "_" + std::to_string(info.index);
                         });

int32_t decode_bits(const std::string& bits, int32_t avg, int32_t keep = 0) {
  MemoryFile file;
  file.data = bytes_of_bits(bits);
  BitBuffer bb{};
  bb.size = BIT_BUFFER_SIZE;
  bit_reader_open(bb, file.channel());
  int32_t v = get_word_fast(bb, avg, keep);
  bit_reader_close(bb);
  return v;
}

// The block loops' form of the full decoder (a BitUnpacker), with the bits
// placed behind 64 bits of lead and before 1-bits (which the reader
// delivers past the end anyway): there it takes whole words from its
// accumulator.
int32_t decode_bits_in_block_loop(const std::string& bits, int32_t avg) {
  MemoryFile file;
  file.data = bytes_of_bits(std::string(64, '0') + bits + ones(256));
  BitBuffer bb{};
  bb.size = BIT_BUFFER_SIZE;
  bit_reader_open(bb, file.channel());
  for (int i = 0; i < 4; ++i) get_bits(bb, 16);
  BitUnpacker p = bit_unpacker_begin(bb);
  const int32_t v = get_word_fast(p, avg);
  bit_unpacker_end(p);
  bit_reader_close(bb);
  return v;
}

TEST(FastWords, DecoderLongCodesAndRefusals) {
  const struct {
    const char* name;
    std::string bits;
    int32_t avg;
    int32_t keep;
    int32_t expect;
  } cases[] = {
      // u = 66 means e = -45; with a predicted length of 51, b = 6.
      {"64 ones, then 1,1,0", ones(66) + "0" + bit_field(3, 6), 50 * 256, 0, 3 + 32},
      {"nine whole bytes of ones", ones(72) + "0" + bit_field(0, 8), 60 * 256, 0, WORD_END},
      {"71 ones is still a code: e -48", ones(71) + "0" + bit_field(3, 2), 49 * 256, 0, -3},
      {"bit length 25", ones(70) + "0", 0, 0, WORD_END},
      {"bit length -1", "111" "0", 0, 0, WORD_END},
      {"only fill", "", 0, 0, WORD_END},
      // Truncated form: 4 of 10 bits kept, the rest zero.
      {"truncated, sign clear", "01" + bit_field(3, 4), 2560, 4, (3 + 8) * 64},
      {"truncated, sign set", "01" + bit_field(11, 4), 2560, 4, -(11 * 64)},
      {"keep >= b reads the full form", "01" + bit_field(488, 10), 2560, 10, 1000},
      {"keep 0 reads the full form", "01" + bit_field(488, 10), 2560, 0, 1000},
      // A damaged hybrid header's negative count: no field to read.
      {"negative keep", "01" + bit_field(488, 10), 2560, -3, WORD_END},
      {"negative keep, word 0", "01", 0, -3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_bits(c.bits, c.avg, c.keep), c.expect);
    if (c.keep == 0) {
      EXPECT_EQ(decode_bits_in_block_loop(c.bits, c.avg), c.expect) << "block loop form";
    }
  }
}

// Every bit length against every running average: the code lengths and
// the mantissas decode to the words written, through the table and the long
// path, with the averages in step.
TEST(FastWords, EveryLengthUnderEveryAverage) {
  MemoryFile file;
  BitBuffer w{};
  w.size = 64;  // small buffers: codes straddle flushes and refills
  bit_writer_open(w, file.channel());
  std::vector<int32_t> words;
  int32_t avg = 0;
  for (int32_t a = 0; a <= 24; ++a)
    for (int32_t b = 0; b <= 24; ++b)
      for (int32_t sign : {1, -1}) {
        // Park the average at a x 256 through a run of words of length a.
        for (int i = 0; i < 200; ++i) {
          int32_t v = a == 0 ? 0 : int32_t(1u << (a - 1));
          send_word_fast(w, avg, v);
          words.push_back(v);
        }
        int32_t v = b == 0 ? 0 : sign * int32_t((1u << (b - 1)) | (0x5A5A5Au & ((1u << (b - 1)) - 1)));
        send_word_fast(w, avg, v);
        words.push_back(v);
      }
  bit_writer_close(w);

  // Through the BitBuffer, and through a block loop's BitUnpacker taken up
  // and handed back every 1000 words.
  for (bool block_loop : {false, true}) {
    SCOPED_TRACE(block_loop ? "block loop form" : "BitBuffer form");
    BitBuffer r{};
    r.size = 64;
    bit_reader_open(r, file.channel());
    file.pos = 0;
    int32_t davg = 0;
    for (size_t i = 0; i < words.size();) {
      if (!block_loop) {
        ASSERT_EQ(get_word_fast(r, davg), words[i]) << i;
        ++i;
        continue;
      }
      BitUnpacker p = bit_unpacker_begin(r);
      for (const size_t end = std::min(words.size(), i + 1000); i < end; ++i) {
        ASSERT_EQ(get_word_fast(p, davg), words[i]) << i;
      }
      bit_unpacker_end(p);
    }
    EXPECT_EQ(davg, avg);
    EXPECT_EQ(get_word_fast(r, davg), WORD_END);  // then the fill
    bit_reader_close(r);
  }
}

TEST(FastWords, ContextFormsSelectTheChannelAverage) {
  StreamHeader h = new_stream_header();
  StreamContext ctx{};
  ctx.header = &h;
  MemoryFile file;
  ctx.main.size = BIT_BUFFER_SIZE;
  bit_writer_open(ctx.main, file.channel());
  EXPECT_EQ(send_word_fast(ctx, 5, 0), 5);
  EXPECT_EQ(send_word_fast(ctx, -100, 1), -100);
  EXPECT_EQ(send_word_fast(ctx, 7, 3), 7);  // any channel but 0 is the second
  EXPECT_EQ(ctx.words.fast.fast_avg[0], 24);
  EXPECT_EQ(ctx.words.fast.fast_avg[1], 56 - 2 + 24);
  bit_writer_close(ctx.main);

  fast_words_reset(ctx);
  EXPECT_EQ(ctx.words.fast.fast_avg[0], 0);
  EXPECT_EQ(ctx.words.fast.fast_avg[1], 0);
  file.pos = 0;
  bit_reader_open(ctx.main, file.channel());
  EXPECT_EQ(get_word_fast(ctx, 0), 5);
  EXPECT_EQ(get_word_fast(ctx, 1), -100);
  EXPECT_EQ(get_word_fast(ctx, 1), 7);
  bit_reader_close(ctx.main);
}

}  // namespace
