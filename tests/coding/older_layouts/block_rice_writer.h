// Test-side writer of block Rice words, the word code of older default-mode
// streams (no FLAG_NEW_CODING), which the compressor no longer writes.
//
// Per channel, before its words 0, 128, 256, ..., a parameter k is sent as a
// unary count i standing for a change from base = (k_avg + 128) >> 8:
// i = 3m means +2m, 3m + 1 means -(m + 1), 3m + 2 means +2m + 1; then
// k_avg -= (k_avg + 16) >> 5 and k_avg += 8k. A word is the low k bits of
// its magnitude, the rest of the magnitude in unary, and a sign bit unless
// it is 0. This writer picks each group's k from the group's largest
// magnitude, so that no unary part reaches 32.
#pragma once

#include <cstdint>
#include <vector>

#include "format/bit_buffer.h"

struct BlockRiceWriter {
  uint32_t k_avg[2] = {0, 0};
  int32_t k[2] = {0, 0};  // parameter of each channel's current group

  // Prefix count for a change of `delta` from the base.
  static uint32_t change_code(int32_t delta) {
    if (delta == 0) return 0;
    if (delta < 0) return uint32_t(3 * (-delta - 1) + 1);
    return delta % 2 == 0 ? uint32_t(3 * (delta / 2)) : uint32_t(3 * (delta / 2) + 2);
  }

  void put_parameter(BitBuffer& bb, uint32_t ch, int32_t k) {
    const int32_t base = int32_t((k_avg[ch] + 128) >> 8);
    put_unary(bb, change_code(k - base));
    k_avg[ch] = k_avg[ch] - ((k_avg[ch] + 16) >> 5) + uint32_t(8 * k);
  }

  static void put_word(BitBuffer& bb, int32_t k, int32_t value) {
    const uint32_t a = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    put_bits(bb, a & ((1u << k) - 1), uint32_t(k));
    put_unary(bb, a >> k);
    if (a != 0) put_bit(bb, value < 0 ? 1 : 0);
  }

  // The parameter for the group of words [first, first + 128) of channel
  // `ch` in the interleaved word list.
  static int32_t group_parameter(const std::vector<int32_t>& words, uint32_t channels, uint32_t ch,
                                 size_t first) {
    uint32_t largest = 0;
    for (size_t i = first; i < first + 128 && i * channels + ch < words.size(); ++i) {
      const int32_t v = words[i * channels + ch];
      const uint32_t a = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
      if (a > largest) largest = a;
    }
    int32_t k = 0;
    while ((largest >> k) > 20) ++k;
    return k;
  }
};

// Writes one frame's words (channel 0, then channel 1), each preceded at
// the start of its group by the group's parameter. `words` is the whole
// interleaved word list, for the look-ahead.
inline void put_block_rice_frame(BitBuffer& bb, BlockRiceWriter& w, const std::vector<int32_t>& words,
                                 uint32_t channels, size_t frame) {
  for (uint32_t ch = 0; ch < channels; ++ch) {
    if (frame % 128 == 0) {
      w.k[ch] = BlockRiceWriter::group_parameter(words, channels, ch, frame);
      w.put_parameter(bb, ch, w.k[ch]);
    }
    BlockRiceWriter::put_word(bb, w.k[ch], words[frame * channels + ch]);
  }
}
