// Lossless word codes of the default and high modes (the block Rice code of
// older streams is in older_layouts/older_words.h).
//
// Adaptive code (written and read): three levels, each a field whose width
// follows a running average of that level's recent values in the channel.
//   level 0: bit 0, then a with k0 bits                       (a < 2^k0)
//   level 1: bits 1,0, then a1 = a - 2^k0 with k1 bits         (a1 < 2^k1)
//   level 2: n = (a2 >> k2) + 2 1-bits and a 0-bit, then the low k2 bits
//            of a2 = a1 - 2^k1; for n >= 24 instead 24 1-bits, a 0-bit and
//            the low 24 bits of a2 (an escape only reached by magnitudes far
//            above those of 20-bit samples)
//   then a sign bit (1 = negative) unless the word is 0.
//   k0 = bit_length((avg0 + avg0/8 + 64) >> 7), k1 = bit_length((avg1 +
//   avg1/16 + 32) >> 6), k2 = bit_length((avg2 + 16) >> 5); an average moves
//   as avg - (avg + 2^(s-1)) >> s + x (s = 6, 5, 4) when its level is used.
//
// Zero runs (high mode on samples of up to 20 bits only, see
// lossless_zero_runs): while both channels' avg0 are below 32, a word is
// preceded by a run code, u = bit_length(r) 1-bits, a 0-bit and the low
// u - 1 bits of the run length r (r = 0 is the single bit 0). The encoder
// holds zeros back until a nonzero word (or the flush) ends the run; the
// word after a run has no run code of its own. A run counts the words of
// both channels in stream order.
//
// Contract
// - Both sides hold identical state after every word; the state lives in
//   WordState::Lossless and is zeroed by lossless_words_reset.
// - Decoders never take more than 24 bits at once and bound every prefix:
//   a run prefix of 33 1-bits or a word prefix of 25, and also a level
//   parameter above 24 (reachable only through damage), give WORD_END. Past
//   the end of the data the reader delivers 1-bits, so decoding ends there
//   too.
// - Block loops keep a copy of WordState::Lossless in a local during a block
//   and use the (state, BitPacker or BitUnpacker) forms; the context forms
//   are for callers outside a block loop.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "coding/stream_context.h"
#include "format/bit_buffer.h"

// The coders are called once per sample from the mode loops and must be
// expanded there.
#define LOSSLESS_INLINE inline __attribute__((always_inline))

void lossless_words_reset(StreamContext& ctx);

// Zero runs are used only by the high mode (FLAG_TERMS_18) on samples that
// carry no raw low bits: there long stretches of digital silence are likely
// and cost almost nothing.
inline bool lossless_zero_runs(const StreamHeader& header) {
  return (header.flags & FLAG_TERMS_18) && !(header.flags & FLAG_OVER_20);
}

// bit_length of a value below 2^31 as one bit scan: 2x + 1 is never 0, so
// no test for zero is needed (the level parameters' arguments are all
// below 2^28).
inline uint32_t short_bit_length(uint32_t x) { return 31 - uint32_t(std::countl_zero(2 * x + 1)); }

inline uint32_t lossless_k0(uint32_t avg) { return short_bit_length((avg + (avg >> 3) + 64) >> 7); }
inline uint32_t lossless_k1(uint32_t avg) { return short_bit_length((avg + (avg >> 4) + 32) >> 6); }
inline uint32_t lossless_k2(uint32_t avg) { return short_bit_length((avg + 16) >> 5); }

// ---- encoder --------------------------------------------------------------

// Run code of r zero words; runs of 2^16 or more go out in two puts.
inline void put_zero_run(BitPacker& w, uint32_t r) {
  if (r == 0) {
    put_bits(w, 0, 1);
    return;
  }
  const uint32_t u = bit_length(r);
  const uint32_t low = r & mask(u - 1);
  if (u <= 16) {
    put_bits(w, mask(u) | low << (u + 1), 2 * u);
  } else {
    put_unary(w, u);
    put_bits(w, low, u - 1);
  }
}

// Which level a magnitude reaches is close to a coin toss, so the encoder
// forms the code of each level and selects one without branching; only
// codes longer than 32 bits (level 2 far above its average, and the escape)
// take a branch of their own. Level parameters never exceed 27 (the
// averages are 32-bit).
template <bool ZeroRuns>
LOSSLESS_INLINE void send_word_lossless(WordState::Lossless& ws, BitPacker& w, int32_t value, uint32_t ch) {
  if constexpr (ZeroRuns) {
    if (ws.zero_run != 0) {
      if (value == 0) {
        ++ws.zero_run;
        return;
      }
      put_zero_run(w, ws.zero_run);
      ws.zero_run = 0;
    } else if (ws.avg0[0] < 32 && ws.avg0[1] < 32) {
      if (value == 0) {
        ws.zero_run = 1;
        return;
      }
      put_bits(w, 0, 1);
    }
  }
  const uint32_t a = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
  const uint32_t sign = uint32_t(value) >> 31;
  uint32_t& avg0 = ws.avg0[ch];
  uint32_t& avg1 = ws.avg1[ch];
  uint32_t& avg2 = ws.avg2[ch];
  const uint32_t k0 = lossless_k0(avg0);
  const uint32_t k1 = lossless_k1(avg1);
  const uint32_t k2 = lossless_k2(avg2);

  // Masks, all ones from level 1 up (m1) and at level 2 (m2); built with
  // arithmetic so that the compiler keeps them free of branches.
  const uint32_t a1 = a - pow2(k0);
  const uint32_t a2 = a1 - pow2(k1);
  const uint32_t m1 = 0u - uint32_t(a >= pow2(k0));
  const uint32_t m2 = m1 & (0u - uint32_t(a1 >= pow2(k1)));
  const auto pick = [](uint32_t mask_, uint32_t if_set, uint32_t if_clear) {
    return if_clear ^ ((if_clear ^ if_set) & mask_);
  };

  avg0 = avg0 - ((avg0 + 32) >> 6) + a;
  avg1 = pick(m1, avg1 - ((avg1 + 16) >> 5) + a1, avg1);
  avg2 = pick(m2, avg2 - ((avg2 + 8) >> 4) + a2, avg2);

  // Every level is a prefix of plen bits, a field of k bits and the sign
  // (none for 0; a word above level 0 is never 0):
  //   level 0: 0,                        the field a
  //   level 1: 1, 0,                     the field a1
  //   level 2: n = q + 2 1-bits and a 0,  the low k2 bits of a2 (q = a2 >> k2)
  const uint32_t q = (a2 >> k2) & m2;
  const uint32_t n = (q < 22 ? q : 22) + 2;
  const uint32_t k = pick(m2, k2, pick(m1, k1, k0));
  const uint32_t field = pick(m2, a2 & mask(k2), pick(m1, a1, a));
  const uint32_t plen = pick(m2, n + 1, 1 - m1);
  const uint32_t prefix = pick(m2, mask(n), m1 & 1);
  const uint64_t code = uint64_t(field | sign << k) << plen | prefix;
  const uint32_t len = plen + k + (a != 0);
  if ((len <= 32) & (q < 22)) [[likely]] {
    put_bits(w, uint32_t(code), len);
  } else if (q < 22) {
    put_bits(w, uint32_t(code), 32);
    put_bits(w, uint32_t(code >> 32), len - 32);
  } else {
    // Prefix of 24 or more: 24 1-bits, 0, the low 24 bits of a2, the sign.
    put_bits(w, mask(24), 25);
    put_bits(w, (a2 & mask(24)) | sign << 24, 25);
  }
}

// Writes a run of zero words still pending; once per stream, after the last
// word and before the writer is closed.
inline void flush_word_lossless(WordState::Lossless& ws, BitPacker& w) {
  if (ws.zero_run != 0) {
    put_zero_run(w, ws.zero_run);
    ws.zero_run = 0;
  }
}

// ---- decoder --------------------------------------------------------------

// The decoders take a BitBuffer or a block loop's BitUnpacker.
template <bool ZeroRuns, class Reader>
LOSSLESS_INLINE int32_t get_word_lossless(WordState::Lossless& ws, Reader& bb, uint32_t ch) {
  if constexpr (ZeroRuns) {
    if (ws.zero_run != 0) {
      if (--ws.zero_run != 0) return 0;
    } else if (ws.avg0[0] < 32 && ws.avg0[1] < 32) {
      const uint32_t u = get_unary(bb, 33);
      if (u == 33) return WORD_END;
      ws.zero_run = u < 2 ? u : pow2(u - 1) + get_bits_long(bb, u - 1);
      if (ws.zero_run != 0) return 0;
    }
  }
  if constexpr (std::is_same_v<Reader, BitUnpacker>) {
    // With 49 bits held any word of a prefix below 24 is there whole (24
    // prefix and stop bits, 24 field bits, the sign): it is taken from the
    // accumulator at once, all three levels formed and one selected, as the
    // encoder does. The escape, the end marker and impossible parameters
    // go the long way below.
    if (bb.bits_held >= 49 || bit_unpacker_top_up(bb)) {
      const uint64_t x = bb.bits;
      const uint32_t n = uint32_t(std::countr_one(x));
      uint32_t& avg0 = ws.avg0[ch];
      uint32_t& avg1 = ws.avg1[ch];
      uint32_t& avg2 = ws.avg2[ch];
      const uint32_t k0 = lossless_k0(avg0);
      const uint32_t k1 = lossless_k1(avg1);
      const uint32_t k2 = lossless_k2(avg2);
      // k + 7 < 32 for all three: every parameter is 24 or less.
      if (n < 24 && ((k0 + 7) | (k1 + 7) | (k2 + 7)) < 32) [[likely]] {
        const uint32_t field0 = uint32_t(x >> 1) & mask(k0);
        const uint32_t field1 = uint32_t(x >> 2) & mask(k1);
        const uint32_t field2 = uint32_t(x >> (n + 1)) & mask(k2);
        const uint32_t a2 = ((n - 2) << k2) + field2;
        const uint32_t a1 = n >= 2 ? a2 + pow2(k1) : field1;
        const uint32_t a = n >= 1 ? a1 + pow2(k0) : field0;
        const uint32_t len = n == 0 ? k0 + 1 : n == 1 ? k1 + 2 : n + 1 + k2;
        const uint32_t next2 = avg2 - ((avg2 + 8) >> 4) + a2;
        avg2 = n >= 2 ? next2 : avg2;
        const uint32_t next1 = avg1 - ((avg1 + 16) >> 5) + a1;
        avg1 = n >= 1 ? next1 : avg1;
        avg0 = avg0 - ((avg0 + 32) >> 6) + a;
        const uint32_t has_sign = a != 0;
        const uint32_t neg = uint32_t(x >> len) & has_sign;
        bb.bits = x >> (len + has_sign);
        bb.bits_held -= len + has_sign;
        return int32_t((a ^ (0u - neg)) + neg);
      }
    }
  }
  const uint32_t n = get_unary(bb, 25);
  if (n == 25) return WORD_END;

  uint32_t& avg0 = ws.avg0[ch];
  const uint32_t k0 = lossless_k0(avg0);
  if (k0 > 24) return WORD_END;
  uint32_t a;
  if (n == 0) {
    a = get_bits(bb, k0);
  } else {
    uint32_t& avg1 = ws.avg1[ch];
    const uint32_t k1 = lossless_k1(avg1);
    if (k1 > 24) return WORD_END;
    uint32_t a1;
    if (n == 1) {
      a1 = get_bits(bb, k1);
    } else {
      uint32_t& avg2 = ws.avg2[ch];
      uint32_t a2;
      if (n == 24) {
        a2 = get_bits(bb, 24);
      } else {
        const uint32_t k2 = lossless_k2(avg2);
        if (k2 > 24) return WORD_END;
        a2 = ((n - 2) << k2) + get_bits(bb, k2);
      }
      avg2 = avg2 - ((avg2 + 8) >> 4) + a2;
      a1 = a2 + pow2(k1);
    }
    avg1 = avg1 - ((avg1 + 16) >> 5) + a1;
    a = a1 + pow2(k0);
  }
  avg0 = avg0 - ((avg0 + 32) >> 6) + a;
  if (a == 0) return 0;
  return get_bit(bb) ? int32_t(0u - a) : int32_t(a);
}

// ---- context forms --------------------------------------------------------

inline void send_word_lossless(StreamContext& ctx, int32_t value, uint32_t ch) {
  BitPacker w = bit_packer_begin(ctx.main);
  if (lossless_zero_runs(*ctx.header)) {
    send_word_lossless<true>(ctx.words.lossless, w, value, ch);
  } else {
    send_word_lossless<false>(ctx.words.lossless, w, value, ch);
  }
  bit_packer_end(w);
}

inline int32_t get_word_lossless(StreamContext& ctx, uint32_t ch) {
  if (lossless_zero_runs(*ctx.header)) return get_word_lossless<true>(ctx.words.lossless, ctx.main, ch);
  return get_word_lossless<false>(ctx.words.lossless, ctx.main, ch);
}
