// Word codes of older default-mode streams (decoder only).
//
// Block Rice code: streams written without FLAG_NEW_CODING. Before words
// 0, 128, 256, ... of a channel a new parameter k arrives as a unary change
// from the rounded running average of earlier parameters; each word is
// then its low k bits, the rest of its magnitude in unary, and a sign bit
// unless 0. A parameter prefix of 72 1-bits, a word prefix of 32 or a
// parameter outside 0..24 (reachable only through damage) gives WORD_END.
// Its state is the rice_* part of WordState::Lossless.
//
// get_older_word reads one word of an older stream: block Rice words, or
// the adaptive code of lossless_words.h with FLAG_NEW_CODING.
#pragma once

#include <cstdint>

#include "coding/lossless_words.h"
#include "coding/stream_context.h"
#include "format/bit_buffer.h"

// Takes a BitBuffer or a BitUnpacker.
template <class Reader>
inline int32_t get_word_block_rice(WordState::Lossless& ws, Reader& bb, uint32_t ch) {
  if (ws.rice_count[ch] == 0) {
    const int32_t base = int32_t((ws.rice_k_avg[ch] + 128) >> 8);
    const uint32_t i = get_unary(bb, 72);
    if (i == 72) return WORD_END;
    // Changes by prefix length: 0, -1, +1, +2, -2, +3, +4, -3, ...
    const int32_t m = int32_t(i / 3);
    int32_t k;
    switch (i % 3) {
      case 0: k = base + 2 * m; break;
      case 1: k = base - (m + 1); break;
      default: k = base + 2 * m + 1; break;
    }
    ws.rice_k[ch] = k;
    ws.rice_k_avg[ch] = ws.rice_k_avg[ch] - ((ws.rice_k_avg[ch] + 16) >> 5) + 8 * uint32_t(k);
  }
  if (++ws.rice_count[ch] == 128) ws.rice_count[ch] = 0;
  const int32_t k = ws.rice_k[ch];
  if (k < 0 || k > 24) return WORD_END;
  const uint32_t low = get_bits(bb, uint32_t(k));
  const uint32_t j = get_unary(bb, 32);
  if (j == 32) return WORD_END;
  const uint32_t a = (j << k) + low;
  if (a == 0) return 0;
  return get_bit(bb) ? int32_t(0u - a) : int32_t(a);
}

inline int32_t get_word_block_rice(StreamContext& ctx, uint32_t ch) {
  return get_word_block_rice(ctx.words.lossless, ctx.main, ch);
}

inline int32_t get_older_word(WordState::Lossless& ws, BitBuffer& bb, uint32_t ch, bool adaptive, bool zero_runs) {
  if (!adaptive) return get_word_block_rice(ws, bb, ch);
  return zero_runs ? get_word_lossless<true>(ws, bb, ch) : get_word_lossless<false>(ws, bb, ch);
}
