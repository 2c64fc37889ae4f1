// The repeat scheme for raw low bits: what each frame's raw value costs as
// repeats are counted, and that the decoder keeps its counters in step.
#include "coding/raw_bits.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/memory_channel.h"

namespace {

TEST(RawBits, RepeatSchemeCosts) {
  const struct {
    const char* name;
    uint32_t width;
    std::vector<uint32_t> values;
    std::vector<size_t> costs;  // bits per frame
  } cases[] = {
      // The counters start at 0, so leading zeros already count as repeats.
      {"mono zeros", 4, std::vector<uint32_t>(11, 0), {4, 4, 4, 4, 4, 4, 4, 4, 1, 1, 1}},
      {"new value after eight repeats, mono", 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3},
       {4, 4, 4, 4, 4, 4, 4, 4, 1, 5, 4, 4}},
      {"new value after eight repeats, stereo", 8, {0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xAB},
       {8, 8, 8, 8, 8, 8, 8, 8, 9, 8}},
      // A first value other than 0 starts the count over.
      {"leading nonzero", 4, std::vector<uint32_t>(10, 7), {4, 4, 4, 4, 4, 4, 4, 4, 4, 1}},
      {"back and forth", 4, {1, 2, 1, 2, 15}, {4, 4, 4, 4, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file;
    BitBuffer bb{};
    bb.size = BIT_BUFFER_SIZE;
    bit_writer_open(bb, file.channel());
    int32_t last = 0, repeats = 0;
    uint64_t before = 0;
    for (size_t i = 0; i < c.values.size(); ++i) {
      send_raw_repeat(bb, c.values[i], c.width, last, repeats);
      EXPECT_EQ(bit_count(bb) - before, c.costs[i]) << "frame " << i;
      before = bit_count(bb);
    }
    bit_writer_close(bb);

    BitBuffer rb{};
    rb.size = BIT_BUFFER_SIZE;
    bit_reader_open(rb, file.channel());
    file.pos = 0;
    int32_t dlast = 0, drepeats = 0;
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(get_raw_repeat(rb, c.width, dlast, drepeats), c.values[i]);
    EXPECT_EQ(dlast, last);
    EXPECT_EQ(drepeats, repeats);
    bit_reader_close(rb);
  }
}

TEST(RawBits, CountStaysAtEightWhileTheValueRepeats) {
  MemoryFile file;
  BitBuffer bb{};
  bb.size = BIT_BUFFER_SIZE;
  bit_writer_open(bb, file.channel());
  int32_t last = 0, repeats = 0;
  for (int i = 0; i < 100; ++i) send_raw_repeat(bb, 9, 4, last, repeats);
  EXPECT_EQ(repeats, 8);
  EXPECT_EQ(last, 9);
  bit_writer_close(bb);
}

}  // namespace
