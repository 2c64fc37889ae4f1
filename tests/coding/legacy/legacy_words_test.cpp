// The word code of the older streams, bit by bit: the first word of a
// stream, turns and steps, the magnitude bits a lossy stream sends, and the
// bounds that end decoding.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "coding/legacy/legacy_harness.h"
#include "coding/legacy/legacy_words.h"
#include "support/test_random.h"

namespace {

// "0 1 1 0 ..." in stream order; the rest of the data is 1-bits.
std::vector<uint8_t> stream_bits(const std::string& text) {
  LegacyBitWriter w;
  for (char c : text) {
    if (c == '0' || c == '1') w.put(uint32_t(c - '0'));
  }
  w.finish();
  return w.bytes;
}

// Legacy words read from `bytes` with a fresh stream state, through a reader
// buffer of `buffer` bytes.
struct WordReader {
  StreamHeader header;
  MemoryFile file;
  StreamContext ctx{};
  bool opened;

  WordReader(const StreamHeader& h, std::vector<uint8_t> bytes, uint32_t buffer) : header(h) {
    file.data = std::move(bytes);
    ctx.header = &header;
    legacy_words_reset(ctx);
    ctx.main.size = buffer;
    opened = bit_reader_open(ctx.main, file.channel()) == 0;
  }
  WordReader(const WordReader&) = delete;
  WordReader& operator=(const WordReader&) = delete;
  ~WordReader() {
    if (opened) bit_reader_close(ctx.main);
  }
};

struct WordCase {
  const char* what;
  const char* bits;
  int16_t hybrid_bits;
  std::vector<int32_t> words;  // channel 0, in order; WORD_END ends the list
  int32_t k_after, dir_after;
};

TEST(LegacyWords, ChangesOfBitLengthAndMagnitudes) {
  const int32_t END = WORD_END;
  const WordCase cases[] = {
      {"first word: a turn by 1 gives 1", "01 0", 0, {1}, 1, 1},
      {"first word: a turn by 1 gives -1", "01 1", 0, {-1}, 1, 1},
      {"first word: a step by 1 goes down to -1", "100", 0, {END}, -1, 0},
      {"no change keeps 0", "00 00", 0, {0, 0}, 0, 0},
      {"after an upward turn n = 2 steps up", "01 0  100 1 0", 0, {1, 3}, 2, 1},
      {"after an upward turn n = 1 turns down", "01 0  100 0 1  01 1", 0, {1, -2, -1}, 1, -1},
      {"after a downward turn n = 2 steps down", "1110 1 000 0  01 00 0  100 1 0", 0, {8, 4, 3}, 2, -1},
      {"a turn by 2 from the start", "101 1 0", 0, {3}, 2, 2},
      {"a step by 2 after a turn up", "01 0  1100 01 1", 0, {1, -6}, 3, 1},
      // Turn by 7: n = 13, six 1-bits, 0, 1; positions 4 and 5, then the sign.
      {"lossy, hybrid_bits 3, k = 7: positions 4 and 5", "1111110 1  1 0  0", 3, {80}, 7, 7},
      {"lossy, k <= hybrid_bits: every position", "101 1 1", 8, {-3}, 2, 2},
      {"lossy, hybrid_bits 1: the sign alone", "1110 1 1", 1, {-8}, 4, 4},
      {"lossy, hybrid_bits negative: the sign alone", "1110 1 0", -5, {8}, 4, 4},
      {"20 bits is the longest word",
       "1111111111111111111 0 1  1010101010101010101 0", 0, {(1 << 19) | 0x55555}, 20, 20},
      {"21 bits ends decoding", "11111111111111111111 0 1", 0, {END}, 21, 21},
      {"24 1-bits then a turn by 25", "111111111111111111111111 0 1", 0, {END}, 25, 25},
      {"24 1-bits then a step by 24 down", "111111111111111111111111 0 0", 0, {END}, -24, 0},
      {"25 1-bits end decoding, nothing changes", "1111111111111111111111111 0 0", 0, {END}, 0, 0},
      {"past the end of the data", "", 0, {END}, 0, 0},
  };
  for (const WordCase& c : cases) {
    // Through the BitBuffer, and through a register-held BitUnpacker that
    // has bits enough to take whole words from its accumulator: there the
    // case follows 64 words of 0 (bits 0,0 each, no change of state) and
    // the 1-bits after it are in the buffer.
    for (bool held : {false, true}) {
      std::vector<uint8_t> bytes = stream_bits(held ? std::string(128, '0') + c.bits : std::string(c.bits));
      if (held) bytes.resize(bytes.size() + 40, 0xFF);
      WordReader r(legacy_header(FLAG_MONO, 0, c.hybrid_bits), bytes, 64);
      ASSERT_TRUE(r.opened);
      StreamContext& ctx = r.ctx;
      std::vector<int32_t> got;
      if (held) {
        BitUnpacker p = bit_unpacker_begin(ctx.main);
        const uint32_t kept = legacy_kept_bits(c.hybrid_bits);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(get_word_legacy(ctx.words.legacy, p, kept, 0), 0) << c.what;
        for (size_t i = 0; i < c.words.size(); ++i) {
          got.push_back(get_word_legacy(ctx.words.legacy, p, kept, 0));
          if (got.back() == WORD_END) break;
        }
        bit_unpacker_end(p);
      } else {
        for (size_t i = 0; i < c.words.size(); ++i) {
          got.push_back(get_word_legacy(ctx, 0));
          if (got.back() == WORD_END) break;
        }
      }
      EXPECT_EQ(got, c.words) << c.what << (held ? ", held" : "");
      EXPECT_EQ(ctx.words.legacy.legacy_k[0], c.k_after) << c.what;
      EXPECT_EQ(ctx.words.legacy.legacy_dir[0], c.dir_after) << c.what;
      EXPECT_EQ(ctx.words.legacy.legacy_k[1], 0) << c.what;
    }
  }
}

// The channels keep their own bit length and direction.
TEST(LegacyWords, ChannelsAdaptApart) {
  // Channel 0: a turn up by 3 (4); channel 1: a turn up by 1 (-1); channel
  // 0: n = 2 steps up to 4 bits (9); channel 1: n = 1 turns down to 0 bits.
  WordReader r(legacy_header(0), stream_bits("1101 00 0  01 1  100 100 0  01"), 64);
  ASSERT_TRUE(r.opened);
  StreamContext& ctx = r.ctx;
  EXPECT_EQ(get_word_legacy(ctx, 0), 4);
  EXPECT_EQ(get_word_legacy(ctx, 1), -1);
  EXPECT_EQ(get_word_legacy(ctx, 0), 9);
  EXPECT_EQ(get_word_legacy(ctx, 1), 0);
  EXPECT_EQ(ctx.words.legacy.legacy_k[0], 4);
  EXPECT_EQ(ctx.words.legacy.legacy_dir[0], 3);
  EXPECT_EQ(ctx.words.legacy.legacy_k[1], 0);
  EXPECT_EQ(ctx.words.legacy.legacy_dir[1], -1);
}

// Every word of 0 to 20 bits, as the test-side writer codes it, in a random
// order of lengths (every change of length, turns and steps both ways).
TEST(LegacyWords, WriterWordsReadBack) {
  TestRandom rng{77};
  for (int16_t hybrid_bits : {0, 1, 2, 5, 19}) {
    std::vector<int32_t> words;
    for (int i = 0; i < 4000; ++i) {
      const uint32_t k = rng.next() % 21;
      const uint32_t m = k == 0 ? 0 : (1u << (k - 1)) | (rng.next() & ((1u << (k - 1)) - 1));
      words.push_back((rng.next() & 1) ? -int32_t(m) : int32_t(m));
    }
    LegacyBitWriter w;
    LegacyWordWriter state;
    std::vector<int32_t> expected;
    for (int32_t v : words) expected.push_back(put_legacy_word(w, state, v, hybrid_bits));
    w.finish();
    WordReader r(legacy_header(FLAG_MONO, 0, hybrid_bits), w.bytes, 61);
    ASSERT_TRUE(r.opened);
    std::vector<int32_t> got;
    for (size_t i = 0; i < words.size(); ++i) got.push_back(get_word_legacy(r.ctx, 0));
    EXPECT_EQ(got, expected) << hybrid_bits;
    if (hybrid_bits == 0) {
      EXPECT_EQ(got, words);
    }
  }
}

}  // namespace
