// Bit writer and reader: bit order, padding at close, the reader's 1-bit
// fill past the end of its file, where a closed reader leaves the file, and
// fields and prefixes wider than a single call.
#include "format/bit_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/memory_channel.h"

namespace {

struct Writer {
  MemoryFile file;
  BitBuffer bb{};
  explicit Writer(uint32_t size = BIT_BUFFER_SIZE) {
    bb.size = size;
    EXPECT_EQ(bit_writer_open(bb, file.channel()), 0);
  }
  std::vector<uint8_t> close() {
    bit_writer_close(bb);
    return file.data;
  }
};

struct Reader {
  MemoryFile file;
  BitBuffer bb{};
  Reader(std::vector<uint8_t> data, size_t start = 0, uint32_t size = BIT_BUFFER_SIZE) {
    file.data = std::move(data);
    file.pos = start;
    bb.size = size;
    EXPECT_EQ(bit_reader_open(bb, file.channel()), 0);
  }
  size_t close() {
    bit_reader_close(bb);
    return file.pos;
  }
};

// Fields of every width 0..32 with varied values.
struct TestFields : std::vector<std::pair<uint32_t, uint32_t>> {
  TestFields() {
    uint32_t x = 0x12345678;
    for (int i = 0; i < 3000; ++i) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      uint32_t n = x % 33;
      push_back({n == 32 ? x : x & ((uint32_t(1) << n) - 1), n});
    }
  }
};

TEST(BitHelpers, LengthsAndTables) {
  const struct {
    uint32_t v, length;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {255, 8}, {256, 9}, {65535, 16}, {65536, 17},
               {0xFFFFFF, 24}, {0x1000000, 25}, {0x7FFFFFFF, 31}, {0x80000000u, 32}, {0xFFFFFFFFu, 32}};
  for (const auto& c : cases) EXPECT_EQ(bit_length(c.v), c.length) << c.v;
  EXPECT_EQ(pow2(31), 0x80000000u);
  EXPECT_EQ(mask(0), 0u);
  EXPECT_EQ(mask(31), 0x7FFFFFFFu);
}

TEST(BitWriter, PacksLeastSignificantBitFirstAndPadsWithOnes) {
  {
    Writer w;
    for (uint32_t b : {1, 0, 1, 1}) put_bit(w.bb, b);
    EXPECT_EQ(w.close(), std::vector<uint8_t>{0xFD});
  }
  {
    Writer w;
    put_bits(w.bb, 0xABC, 12);
    // The full byte is stored at once; four bits wait.
    EXPECT_EQ(w.bb.cursor - w.bb.buffer, 1);
    EXPECT_EQ(w.bb.buffer[0], 0xBC);
    EXPECT_EQ(w.bb.bits_held, 4u);
    EXPECT_EQ(w.bb.bits, 0xAu);
    EXPECT_EQ(w.close(), (std::vector<uint8_t>{0xBC, 0xFA}));
  }
  {
    Writer w;  // three waiting bits: one byte, bits 3..7 set
    put_bits(w.bb, 0b010, 3);
    EXPECT_EQ(w.close(), std::vector<uint8_t>{0xFA});
  }
  {
    Writer w;  // no waiting bits: no extra byte
    put_bits(w.bb, 0x5A, 8);
    EXPECT_EQ(w.close(), std::vector<uint8_t>{0x5A});
  }
  {
    Writer w;
    EXPECT_TRUE(w.close().empty());
  }
}

TEST(BitWriter, FlushesFullBuffersAndRecordsWriteFailures) {
  Writer w(16);
  for (uint32_t i = 0; i < 100; ++i) put_bits(w.bb, i & 0xFF, 8);
  std::vector<uint8_t> expect;
  for (uint32_t i = 0; i < 100; ++i) expect.push_back(uint8_t(i));
  EXPECT_EQ(bit_buffer_error(w.bb), 0);
  EXPECT_EQ(w.close(), expect);

  Writer failing(16);
  failing.file.fail_writes = true;
  for (uint32_t i = 0; i < 40; ++i) put_bits(failing.bb, 0x33, 8);  // goes on accepting bits
  EXPECT_EQ(bit_buffer_error(failing.bb), 1);
  failing.close();
  EXPECT_EQ(bit_buffer_error(failing.bb), 1);
}

TEST(BitReader, DeliversOneBitsPastTheEndOfItsFile) {
  {
    Reader r({});
    EXPECT_EQ(get_bit(r.bb), 1u);
    EXPECT_EQ(get_bits(r.bb, 24), 0xFFFFFFu);
    r.close();
  }
  {
    Reader r({0x00, 0x81}, 0, 16);  // the file ends in the middle of the buffer
    EXPECT_EQ(get_bits(r.bb, 8), 0x00u);
    EXPECT_EQ(get_bit(r.bb), 1u);
    EXPECT_EQ(get_bits(r.bb, 7), 0x40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(get_bits(r.bb, 24), 0xFFFFFFu);
    r.close();
  }
  {
    Reader r({0x00, 0x00, 0x00}, 0, 2);  // short transfers and refills keep order
    r.file.read_chunk = 1;
    EXPECT_EQ(get_bits(r.bb, 20), 0u);
    EXPECT_EQ(get_bits(r.bb, 8), 0xF0u);
    r.close();
  }
}

// What each call does before the reader is closed.
enum Step { bits3, bits8, bits9, bits20, bits24, peek, byte_run };

size_t read_then_close(Reader& r, const std::vector<Step>& steps) {
  for (Step s : steps) switch (s) {
      case bits3: get_bits(r.bb, 3); break;
      case bits8: get_bits(r.bb, 8); break;
      case bits9: get_bits(r.bb, 9); break;
      case bits20: get_bits(r.bb, 20); break;
      case bits24: get_bits(r.bb, 24); break;
      case peek: peek_8(r.bb); break;
      case byte_run:
        for (int i = 0; i < 400; ++i) get_bits(r.bb, 8);
        break;
    }
  return r.close();
}

TEST(BitReader, CloseLeavesTheFileAfterTheLastByteUsed) {
  const std::vector<uint8_t> thirty(30, 0x55);
  std::vector<uint8_t> after_ones(100, 0xFF);  // e.g. a stored header full of 0xFF bytes
  after_ones.insert(after_ones.end(), {0x12, 0x34, 0x56});
  const struct {
    const char* name;
    std::vector<uint8_t> data;
    size_t start;
    uint32_t size;
    std::vector<Step> steps;
    size_t expect;
  } cases[] = {
      {"closed right after open", thirty, 0, 10, {}, 0},
      {"closed right after open, mid-file", thirty, 7, 10, {}, 7},
      {"3 bits of a 10-byte buffer", thirty, 0, 10, {bits3}, 1},
      {"a whole byte", thirty, 0, 10, {bits8}, 1},
      {"9 bits", thirty, 0, 10, {bits9}, 2},
      {"8 or more held bits are not counted", thirty, 0, 10, {bits3, peek}, 1},
      {"look-ahead over a byte boundary", thirty, 0, 10, {bits8, peek}, 1},
      {"across a refill", thirty, 0, 10, {bits24, bits24, bits24, bits9}, 11},
      {"file ends in a partly used byte", {1, 2, 3}, 0, 16, {bits20}, 3},
      // A refill that found nothing supplied fill bytes: they were never in
      // the file, which already stands just after its last real byte.
      {"look-ahead into the fill", {1, 2, 3}, 0, 16, {bits24, peek}, 3},
      {"bits taken from the fill", {1, 2, 3}, 0, 16, {bits24, bits20, bits9}, 3},
      {"several buffers of fill", {1, 2, 3}, 0, 10, {bits24, byte_run}, 3},
      {"real data ends at a buffer boundary", std::vector<uint8_t>(20, 0), 0, 10,
       {bits20, bits20, bits20, bits20, bits20, bits20, bits20, bits20, peek}, 20},
      {"stream after a run of 0xFF bytes", after_ones, 100, 16, {bits24, peek}, 103},
      {"stream after a run of 0xFF bytes, partly used", after_ones, 100, 16, {bits20, peek}, 103},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r(c.data, c.start, c.size);
    EXPECT_EQ(read_then_close(r, c.steps), c.expect);
    EXPECT_EQ(r.bb.buffer, nullptr);
  }
}

TEST(BitStreams, WideFieldsAndLongPrefixesSurvive) {
  const struct {
    uint32_t v, n;
  } fields[] = {{0, 0}, {1, 1}, {0x1FFFFFF, 25}, {0x2ABCDEF, 26}, {0x7FFFFFFF, 31}, {0xFFFFFFFF, 32},
                {0x80000001, 32}, {0x5, 3}, {0xFFFFFF, 24}, {0x1000000, 25}};
  const uint32_t prefixes[] = {0, 1, 23, 24, 25, 31, 48, 49, 100, 1000};
  Writer w(16);
  for (int round = 0; round < 2; ++round) {
    put_bits(w.bb, 1, 1 + round * 2);  // vary the alignment
    for (const auto& f : fields) put_bits_long(w.bb, f.v, f.n);
    for (uint32_t u : prefixes) put_unary(w.bb, u);
  }
  Reader r(w.close(), 0, 16);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(get_bits(r.bb, 1 + round * 2), 1u);
    for (const auto& f : fields) EXPECT_EQ(get_bits_long(r.bb, f.n), f.v) << f.n;
    for (uint32_t u : prefixes) EXPECT_EQ(get_unary(r.bb, 2000), u);
  }
  r.close();
}

// The block loops' register-held writer stores exactly what the plain
// writer does, across flushes of a small buffer and when the two take turns.
TEST(BitPacker, SameBytesAsThePlainWriter) {
  TestFields fields;
  for (uint32_t size : {16u, 17u, 4096u}) {
    SCOPED_TRACE(size);
    Writer plain(size), packed(size);
    for (size_t i = 0; i < fields.size(); ++i) {
      const auto [v, n] = fields[i];
      put_bits_long(plain.bb, v, n);
      if (i % 50 == 0) put_unary(plain.bb, uint32_t(i % 70));
    }
    for (size_t start = 0; start < fields.size(); start += 97) {
      // A packer per stretch, as per block; a plain put in between.
      BitPacker p = bit_packer_begin(packed.bb);
      size_t stop = std::min(fields.size(), start + 96);
      for (size_t i = start; i < stop; ++i) {
        const auto [v, n] = fields[i];
        put_bits(p, v, n);
        if (i % 50 == 0) put_unary(p, uint32_t(i % 70));
      }
      bit_packer_end(p);
      if (stop < fields.size()) {
        const auto [v, n] = fields[stop];
        put_bits_long(packed.bb, v, n);
        if (stop % 50 == 0) put_unary(packed.bb, uint32_t(stop % 70));
      }
      EXPECT_LT(packed.bb.bits_held, 8u);
    }
    EXPECT_EQ(packed.close(), plain.close());
  }
}

// Bits written so far, as a rate-controlled coder asks for them: every bit
// put, also those already flushed from a small buffer, through the plain
// writer and through a packer that takes turns with it.
TEST(BitWriter, CountsEveryBitWritten) {
  TestFields fields;
  for (uint32_t size : {16u, 4096u}) {
    SCOPED_TRACE(size);
    Writer plain(size), packed(size);
    EXPECT_EQ(bit_count(plain.bb), 0u);
    uint64_t expect = 0;
    for (size_t start = 0; start < fields.size(); start += 50) {
      BitPacker p = bit_packer_begin(packed.bb);
      EXPECT_EQ(bit_count(p), expect);
      const size_t stop = std::min(fields.size(), start + 49);
      for (size_t i = start; i < stop; ++i) {
        const auto [v, n] = fields[i];
        put_bits_long(plain.bb, v, n);
        put_bits(p, v, n);
        expect += n;
        ASSERT_EQ(bit_count(plain.bb), expect) << "field " << i;
        ASSERT_EQ(bit_count(p), expect) << "field " << i;
      }
      bit_packer_end(p);
      EXPECT_EQ(bit_count(packed.bb), expect);
      put_unary(plain.bb, 40);
      put_unary(packed.bb, 40);
      expect += 41;
      EXPECT_EQ(bit_count(packed.bb), expect);
    }
    EXPECT_EQ(bit_count(plain.bb), expect);
    EXPECT_EQ(packed.close(), plain.close());
  }
}

// The block loops' register-held reader reads ahead of what it delivers;
// whatever it holds when a stretch ends must go back, also right after a
// refill of a small buffer, so that the values, the plain reads in between
// and the place a closed reader leaves the file are all as without it.
TEST(BitUnpacker, SameValuesAndFilePositionAsThePlainReader) {
  TestFields fields;
  Writer w;
  for (size_t i = 0; i < fields.size(); ++i) {
    put_bits_long(w.bb, fields[i].first, fields[i].second);
    if (i % 50 == 0) put_unary(w.bb, uint32_t(i % 70));
  }
  const std::vector<uint8_t> data = w.close();
  const auto read_one = [&](auto& reader, size_t i) {
    EXPECT_EQ(get_bits_long(reader, fields[i].second), fields[i].first) << "field " << i;
    if (i % 50 == 0) {
      EXPECT_EQ(get_unary(reader, 100), i % 70) << "prefix " << i;
    }
  };
  for (uint32_t size : {16u, 17u, 23u, 4096u}) {
    for (size_t stop : {fields.size() / 3, fields.size()}) {
      for (size_t stretch : {size_t(1), size_t(7), size_t(96)}) {
        SCOPED_TRACE(testing::Message() << "size " << size << " stop " << stop << " stretch " << stretch);
        Reader plain(data, 0, size), unpacked(data, 0, size);
        for (size_t i = 0; i < stop; ++i) read_one(plain.bb, i);
        for (size_t start = 0; start < stop; start += stretch + 1) {
          BitUnpacker p = bit_unpacker_begin(unpacked.bb);
          const size_t end = std::min(stop, start + stretch);
          for (size_t i = start; i < end; ++i) read_one(p, i);
          bit_unpacker_end(p);
          EXPECT_LT(unpacked.bb.bits_held, 16u);
          if (end < stop) read_one(unpacked.bb, end);
        }
        EXPECT_EQ(unpacked.close(), plain.close());
      }
    }
  }
}

TEST(BitReader, UnaryLimitStopsWithoutLookingForTheZero) {
  Writer w;
  put_unary(w.bb, 30);  // 30 ones, a zero
  put_bits(w.bb, 0b101, 3);
  Reader r(w.close());
  EXPECT_EQ(get_unary(r.bb, 25), 25u);
  EXPECT_EQ(get_unary(r.bb, 25), 5u);
  EXPECT_EQ(get_bits(r.bb, 3), 0b101u);
  r.close();
}

}  // namespace
