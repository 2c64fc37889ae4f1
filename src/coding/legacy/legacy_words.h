// Word code of stream versions 1 and 2 (read only; the compressor writes
// version 3).
//
// Each word is sent as the change d of its bit length k from the channel's
// previous word, then the magnitude below its implied top bit, then a sign:
//   1. a unary count u (u 1-bits ended by a 0-bit), then one bit b:
//      n = 2u + b;
//   2. n = 0: d = 0. n odd: a turn, d = (n + 1) / 2 against the current
//      direction (down when the last turn went up, else up), and the turn
//      becomes the direction. n even: a step, d = n / 2 in the current
//      direction (up only after an upward turn);
//   3. k += d; k must stay in 0..20; k = 0 is the word 0 and ends here;
//   4. the magnitude is 2^(k-1) plus bit positions 0..k-2, lowest first. A
//      lossy stream (hybrid_bits not 0) sends only the hybrid_bits - 1
//      positions under the top bit (all k - 1 when k <= hybrid_bits, none
//      for hybrid_bits 1 or less); the positions below are 0;
//   5. a sign bit, 1 for negative.
// Bits for d in stream order: 0,0 no change; 0,1 a turn by 1; 1,0,0 a step
// by 1; 1,0,1 a turn by 2; 1,1,0,0 a step by 2; ... At the start of a
// stream k is 0 and the direction undecided (counted as down), so the first
// turn goes up.
//
// Contract
// - State per channel in WordState::Legacy: legacy_k (k after the last word,
//   stored even when it left 0..20) and legacy_dir (the d of the last turn),
//   zeroed by legacy_words_reset at the start of every stream.
// - 25 1-bits in a row, or a k outside 0..20, give WORD_END; past the end of
//   the data the reader delivers 1-bits, so decoding ends there too. No read
//   takes more than 20 bits, and k is added in wrap-around arithmetic, so a
//   damaged stream cannot overflow it.
// - The block loop keeps a copy of the state in a local and uses the
//   (state, BitUnpacker) form; the context form is for callers outside a
//   block loop. The BitUnpacker form takes a whole word from the
//   accumulator when the longest word's 46 bits are held (after a top-up),
//   else reads piece by piece as through the BitBuffer; the bits taken are
//   the same.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "coding/stream_context.h"
#include "format/bit_buffer.h"

constexpr int32_t LEGACY_MAX_BITS = 20;
constexpr uint32_t LEGACY_PREFIX_LIMIT = 25;

// Zeroes the legacy word state (bit length and direction of both channels)
// at the start of a stream; unpack_init calls it with the other coders'
// resets, after the predictor state has been zeroed.
void legacy_words_reset(StreamContext& ctx);

// Magnitude positions sent under the top bit of a word of more bits than
// that: every one in a lossless stream, hybrid_bits - 1 in a lossy one.
inline uint32_t legacy_kept_bits(int32_t hybrid_bits) {
  if (hybrid_bits == 0) return uint32_t(LEGACY_MAX_BITS);
  return hybrid_bits > 1 ? uint32_t(hybrid_bits - 1) : 0;
}

// Turns n (0 to 49) into the channel's new bit length, keeping the
// direction of the last turn.
[[gnu::always_inline]] inline int32_t legacy_next_bits(WordState::Legacy& ws, uint32_t n, uint32_t ch) {
  // n = 0 changes nothing; n odd is a turn against the direction (down when
  // it is up), n even a step with it (down unless it is up).
  const bool turn = n & 1;
  const int32_t size = int32_t((n + 1) >> 1);
  const int32_t d = (ws.legacy_dir[ch] > 0) == turn ? -size : size;
  if (turn) ws.legacy_dir[ch] = d;
  const int32_t k = int32_t(uint32_t(ws.legacy_k[ch]) + uint32_t(d));
  ws.legacy_k[ch] = k;
  return k;
}

// The word of bit length k (1 to 20) from `v`, its sent magnitude positions
// followed by the sign bit.
[[gnu::always_inline]] inline int32_t legacy_word_value(uint32_t k, uint32_t sent, uint32_t v) {
  const uint32_t below = k - 1;
  const uint32_t m = pow2(below) | (v & mask(sent)) << (below - sent);
  const uint32_t negative = 0u - (v >> sent);  // all ones for a set sign bit
  return int32_t((m ^ negative) - negative);
}

// The longest word: 24 1-bits, a 0-bit, the last bit of n, 19 magnitude
// bits and the sign.
constexpr uint32_t LEGACY_WORD_BITS_MAX = (LEGACY_PREFIX_LIMIT - 1) + 2 + LEGACY_MAX_BITS;

// Reads one word of channel `ch` (0 or 1) through a BitBuffer or a
// BitUnpacker; `kept` is legacy_kept_bits of the stream.
template <class Reader>
[[gnu::always_inline]] inline int32_t get_word_legacy(WordState::Legacy& ws, Reader& bb, uint32_t kept,
                                                      uint32_t ch) {
  if constexpr (std::is_same_v<Reader, BitUnpacker>) {
    // With a whole word's worth of bits held, the word is taken from the
    // accumulator without further loads.
    if (bb.bits_held >= LEGACY_WORD_BITS_MAX || (bit_unpacker_top_up(bb) && bb.bits_held >= LEGACY_WORD_BITS_MAX))
        [[likely]] {
      const uint32_t u = uint32_t(std::countr_one(bb.bits));
      if (u >= LEGACY_PREFIX_LIMIT) [[unlikely]] {
        skip_bits(bb, LEGACY_PREFIX_LIMIT);
        return WORD_END;
      }
      const int32_t k = legacy_next_bits(ws, 2 * u + uint32_t(bb.bits >> (u + 1) & 1), ch);
      skip_bits(bb, u + 2);
      if (uint32_t(k) > uint32_t(LEGACY_MAX_BITS)) [[unlikely]] return WORD_END;
      if (k == 0) return 0;
      const uint32_t sent = uint32_t(k) - 1 < kept ? uint32_t(k) - 1 : kept;
      const uint32_t v = uint32_t(bb.bits) & mask(sent + 1);
      skip_bits(bb, sent + 1);
      return legacy_word_value(uint32_t(k), sent, v);
    }
  }
  const uint32_t u = get_unary(bb, LEGACY_PREFIX_LIMIT);
  if (u == LEGACY_PREFIX_LIMIT) [[unlikely]] return WORD_END;
  const int32_t k = legacy_next_bits(ws, 2 * u + get_bit(bb), ch);
  if (uint32_t(k) > uint32_t(LEGACY_MAX_BITS)) [[unlikely]] return WORD_END;
  if (k == 0) return 0;
  const uint32_t sent = uint32_t(k) - 1 < kept ? uint32_t(k) - 1 : kept;
  // The sent positions, then the sign bit, in one read.
  return legacy_word_value(uint32_t(k), sent, get_bits(bb, sent + 1));
}

// Reads one word of channel `ch` (0 or 1) from the main BitBuffer.
inline int32_t get_word_legacy(StreamContext& ctx, uint32_t ch) {
  return get_word_legacy(ctx.words.legacy, ctx.main, legacy_kept_bits(ctx.header->hybrid_bits), ch == 0 ? 0 : 1);
}
