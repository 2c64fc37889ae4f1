/*
 * Builds the encode and decode tables of the bit-length difference code at compile time, both from
 * the header's prefix rules, and clears the running averages.
 */
#include "coding/fast_words.h"

#include <cstring>

namespace {

constexpr std::array<FastCode, FAST_CODE_MAX - FAST_CODE_MIN + 1> build_encode_table() {
  std::array<FastCode, FAST_CODE_MAX - FAST_CODE_MIN + 1> t{};
  for (int32_t e = FAST_CODE_MIN; e <= FAST_CODE_MAX; ++e) {
    FastCode c{};
    if (e == 0) {
      c = {0, 2};  // 0, 0
    } else if (e == -1) {
      c = {2, 2};  // 0, 1
    } else {
      uint32_t u = fast_code_ones(e);
      // For e = 2, u is 4: four 1-bits and length 5.
      c = {(uint32_t(1) << u) - 1, u + 1};  // u 1-bits, then 0
    }
    t[size_t(e - FAST_CODE_MIN)] = c;
  }
  return t;
}

constexpr std::array<uint16_t, 256> build_decode_table() {
  std::array<uint16_t, 256> t{};
  for (uint32_t x = 0; x < 255; ++x) {
    int32_t e;
    uint32_t length;
    if ((x & 1) == 0) {
      e = (x & 2) ? -1 : 0;
      length = 2;
    } else {
      uint32_t u = 0;
      while (x >> u & 1) ++u;
      e = fast_code_value(u);
      length = u + 1;
    }
    // The mask keeps a negative e out of the length byte: x = 7 has u = 3, so e = -3 and length 4,
    // stored as 0x04FD.
    t[x] = uint16_t(length << 8 | (uint32_t(e) & 0xFF));
  }
  return t;
}

}  // namespace

constinit const std::array<FastCode, FAST_CODE_MAX - FAST_CODE_MIN + 1> fast_encode_table = build_encode_table();
constinit const std::array<uint16_t, 256> fast_decode_table = build_decode_table();

void fast_words_reset(StreamContext& ctx) {
  // A zero average predicts a bit length of 1.
  std::memset(&ctx.words.fast, 0, sizeof ctx.words.fast);
}
