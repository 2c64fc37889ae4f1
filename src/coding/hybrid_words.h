// Hybrid word code: the main stream carries each word only as an interval
// of reconstructed values whose width follows a bit budget; the correction
// stream, when one is written, carries the position of the exact word in
// that interval. The encoder returns the value the main stream alone
// decodes to, and prediction goes on from it on both sides.
//
// Bit budget, settled in the channel-0 call of every frame, in 1/256 bit
// (l(x) = log2_fixed(x)):
//   mono:   credit0 += bitrate + l(avg0) - l(slow0) + 768, not below 0;
//   stereo: d = l(slow1) - l(slow0), h = (d + 1) >> 1, or (d + 257) >> 1
//           under joint stereo (half a bit more moves to channel 1);
//           credit0 += l(avg0) + bitrate - h - l(slow0) + 768,
//           credit1 += l(avg1) + bitrate + h - l(slow1) + 768; when the sum
//           is negative both become 0, else a negative credit becomes 0 and
//           the other takes the sum.
// The averages follow |reconstructed value|: avg moves by 1/32 (about 32
// times the recent mean), slow by 1/256 (about 256 times the long-term
// mean), so the 768 (3 bits) cancels the two logarithms at a steady level.
//
// One word, channel ch: step = (avg + 48) / 96; the refinement count is
// credit >> 8 and credit keeps its low 8 bits.
//   step 0: the word is sent exactly as q = |value|, r = value;
//   else:   q = value / 2step (or (-value - 1) / 2step for value < 0),
//           r = +-(2q + 1) step, the middle (rounded up) of the interval
//           r - step .. r + step - 1 that holds the word.
//   main stream: q as q 1-bits and a 0 for q < 24, else 24 1-bits, a 0 and
//           g = q - 24 as u = bit_length(g) 1-bits, a 0 and the low u - 1
//           bits of g; a sign bit (1 = negative) unless r is 0; then up to
//           the refinement count bits while the interval holds more than one
//           value, each halving it (1: upper half, from r; 0: lower half),
//           r staying its middle rounded up.
//   correction stream: the word's offset in the final interval, counted
//           from its end nearer to zero, in a truncated binary code: with
//           span = hi - lo and n = bit_length(span), offsets below
//           2^n - span - 1 take n - 1 bits, the others n; nothing when the
//           interval is a single value.
//
// Contract
// - Both sides derive step, budget and averages from reconstructed values
//   only, so the main stream decodes alike with or without the correction
//   stream; the correction bits of a word follow its main-stream bits.
// - All arithmetic wraps in 32 bits (comparisons are signed), identically
//   on both sides, so any word decodes to what the encoder returned.
// - The decoder bounds both unary prefixes: 25 1-bits (first prefix) or 33
//   (escape) give WORD_END, with the state untouched. Past the end of its
//   data a correction stream yields 1-bits: wrong corrections, no failure.
// - Without FLAG_CORRECTION the decoder reads nothing from the correction
//   stream and does not touch `correction`.
// - Block loops keep a copy of WordState::Hybrid in a local and use the
//   (state, BitPacker/BitUnpacker) forms; the context forms are for callers
//   outside a block loop.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>

#include "coding/stream_context.h"
#include "format/bit_buffer.h"

#define HYBRID_INLINE inline __attribute__((always_inline))

// 256 x (log2 x + 1) in 8.8 fixed point: 256 x bit_length plus the 8 bits
// below the leading 1-bit, after x + x / 512 (which rounds the fraction
// from below). 0 gives 0. Only differences of results are used.
inline int32_t log2_fixed(uint32_t x) {
  x += x >> 9;
  const uint32_t n = bit_length(x);
  // The leading 1-bit moved to bit 31 (bit 32 of the 64-bit value shifted
  // by n), the 8 bits below it taken; 0 stays 0.
  const uint32_t fraction = uint32_t((uint64_t(x) << 32) >> n) >> 23 & 0xFF;
  return int32_t(256 * n + fraction);
}

// Zeroes the hybrid group and sets the per-channel target from hybrid_bits
// (a whole frame's target; each stereo channel starts from half of it).
void hybrid_words_reset(StreamContext& ctx);

// The budget of a frame, settled before its channel-0 word.
template <bool Stereo, bool Joint>
HYBRID_INLINE void hybrid_settle_credit(WordState::Hybrid& ws) {
  if constexpr (!Stereo) {
    const int32_t c = ws.hybrid_credit[0] + ws.hybrid_bitrate + log2_fixed(ws.hybrid_avg[0]) -
                      log2_fixed(ws.hybrid_slow_avg[0]) + 768;
    ws.hybrid_credit[0] = c < 0 ? 0 : c;
  } else {
    const int32_t l0 = log2_fixed(ws.hybrid_slow_avg[0]);
    const int32_t l1 = log2_fixed(ws.hybrid_slow_avg[1]);
    const int32_t h = (l1 - l0 + (Joint ? 257 : 1)) >> 1;
    int32_t c0 = ws.hybrid_credit[0] + log2_fixed(ws.hybrid_avg[0]) + (ws.hybrid_bitrate - h) - l0 + 768;
    int32_t c1 = ws.hybrid_credit[1] + log2_fixed(ws.hybrid_avg[1]) + (ws.hybrid_bitrate + h) - l1 + 768;
    const int32_t total = c0 + c1;
    if (total < 0) {
      c0 = c1 = 0;
    } else if (c0 < 0) {
      c0 = 0, c1 = total;
    } else if (c1 < 0) {
      c1 = 0, c0 = total;
    }
    ws.hybrid_credit[0] = c0;
    ws.hybrid_credit[1] = c1;
  }
}

// Both averages move towards the magnitude of the reconstructed value.
HYBRID_INLINE void hybrid_update_averages(WordState::Hybrid& ws, uint32_t ch, int32_t r) {
  const uint32_t m = r < 0 ? 0u - uint32_t(r) : uint32_t(r);
  const uint32_t avg = ws.hybrid_avg[ch], slow = ws.hybrid_slow_avg[ch];
  ws.hybrid_avg[ch] = avg - ((avg + 16) >> 5) + m;
  ws.hybrid_slow_avg[ch] = slow - ((slow + 128) >> 8) + m;
}

// `a` when `c`, else `b`, by masks: the choices that follow the coded bits
// are coin tosses, which a branch would mispredict half the time.
template <class T>
HYBRID_INLINE T hybrid_pick(bool c, T a, T b) {
#if defined(__x86_64__) && defined(__GNUC__)
  // A conditional move, which the compiler does not choose by itself here.
  uint32_t r = uint32_t(b);
  asm("test %1, %1\n\tcmovne %2, %0" : "+r"(r) : "r"(uint32_t(c)), "rm"(uint32_t(a)) : "cc");
  return T(r);
#else
  const uint32_t m = 0u - uint32_t(c);
  return T((uint32_t(a) & m) | (uint32_t(b) & ~m));
#endif
}

// Halves the interval lo..hi towards its upper part (upper true) or its
// lower part; r, its middle rounded up, follows.
HYBRID_INLINE void hybrid_refine(int32_t& lo, int32_t& hi, int32_t& r, bool upper) {
  const int32_t below = int32_t(uint32_t(r) - 1);
  lo = hybrid_pick(upper, r, lo);
  hi = hybrid_pick(upper, hi, below);
  r = int32_t(uint32_t(lo) + uint32_t(hi) + 1) >> 1;
}

// The refinement past its first bit, for many bits at once (high rates
// grant dozens). Within -2^30 .. 2^30 - 1, (lo + hi + 1) >> 1 cannot wrap
// and is lo + size / 2: the interval can be held as its bottom and its size,
// each bit halving the size (the upper part takes the odd value). The first
// floor(log2 size) bits always leave more than one value, so they need no
// test; at most one more bit can follow (from a size of 2).
HYBRID_INLINE bool hybrid_interval_small(int32_t lo, int32_t hi) {
  return uint32_t(lo) + 0x40000000u < 0x80000000u && uint32_t(hi) + 0x40000000u < 0x80000000u;
}

// Encoder: the bits for `value` (in lo..hi), first bit in bit 0; returns
// their count, at most min(left, 32), and narrows lo..hi with r its middle.
HYBRID_INLINE uint32_t hybrid_refine_run(int32_t value, int32_t& lo, int32_t& hi, int32_t& r, uint32_t left,
                                         uint64_t& bits) {
  uint32_t size = uint32_t(hi) - uint32_t(lo) + 1, offset = uint32_t(value) - uint32_t(lo);
  const uint32_t sure = std::min(left, bit_length(size) - 1);
  uint32_t n = 0;
  bits = 0;
  auto step = [&] {
    const uint32_t half = size >> 1;
    const uint32_t upper = offset >= half;
    bits |= uint64_t(upper) << n;
    offset -= half & (0u - upper);
    size = half + (upper & size);
    ++n;
  };
  while (n < sure) step();
  if (n < left && size > 1) step();
  lo = int32_t(uint32_t(value) - offset);
  hi = int32_t(uint32_t(lo) + size - 1);
  r = int32_t(uint32_t(lo) + (size >> 1));
  return n;
}

// Decoder: applies the bits of `x` (first bit in bit 0, 32 or more held);
// returns how many were used.
HYBRID_INLINE uint32_t hybrid_apply_run(uint64_t x, int32_t& lo, int32_t& hi, int32_t& r, uint32_t left) {
  uint32_t size = uint32_t(hi) - uint32_t(lo) + 1, bottom = uint32_t(lo);
  const uint32_t sure = std::min(left, bit_length(size) - 1);
  uint32_t n = 0;
  auto step = [&] {
    const uint32_t half = size >> 1;
    const uint32_t upper = uint32_t(x >> n) & 1;
    bottom += half & (0u - upper);
    size = half + (upper & size);
    ++n;
  };
  while (n < sure) step();
  if (n < left && size > 1) step();
  lo = int32_t(bottom);
  hi = int32_t(bottom + size - 1);
  r = int32_t(bottom + (size >> 1));
  return n;
}

// Fields of the truncated binary code of an offset in an interval of
// span + 1 values (span > 0): n = bit_length(span), offsets below `short_count`
// take n - 1 bits.
struct HybridOffsetCode {
  uint32_t n;
  uint32_t short_count;
};
HYBRID_INLINE HybridOffsetCode hybrid_offset_code(uint32_t span) {
  const uint32_t n = bit_length(span);
  return {n, uint32_t((uint64_t(1) << n) - span - 1)};
}

// ---- encoder --------------------------------------------------------------

HYBRID_INLINE void hybrid_put_code(BitPacker& w, uint64_t code, uint32_t len) {
  if (len <= 32) [[likely]] {
    put_bits(w, uint32_t(code), len);
  } else {
    put_bits(w, uint32_t(code), 32);
    put_bits(w, uint32_t(code >> 32), len - 32);
  }
}

// Codes `value` for channel `ch`; `corr` is the correction writer (used only
// when Correction). Returns the reconstructed value.
template <bool Stereo, bool Joint, bool Correction>
HYBRID_INLINE int32_t send_word_hybrid(WordState::Hybrid& ws, BitPacker& main, BitPacker* corr, int32_t value,
                                       uint32_t ch) {
  if (ch == 0) hybrid_settle_credit<Stereo, Joint>(ws);
  const uint32_t step = (ws.hybrid_avg[ch] + 48) / 96;
  uint32_t left = uint32_t(ws.hybrid_credit[ch] >> 8);
  ws.hybrid_credit[ch] &= 0xFF;

  const uint32_t neg = uint32_t(value) >> 31;
  // All ones for a negative word: x ^ sign_mask is ~x or x, and
  // (x ^ sign_mask) - sign_mask is -x or x, without a branch.
  const uint32_t sign_mask = 0u - neg;
  uint32_t q;
  int32_t r, lo, hi;
  if (step == 0) {
    q = (uint32_t(value) ^ sign_mask) - sign_mask;
    r = lo = hi = value;
  } else {
    // -value - 1 is ~value, also for the most negative word.
    q = (uint32_t(value) ^ sign_mask) / (2 * step);
    const uint32_t middle = (2 * q + 1) * step;
    r = int32_t((middle ^ sign_mask) - sign_mask);
    lo = int32_t(uint32_t(r) - step);
    hi = int32_t(uint32_t(r) + step - 1);
  }

  // Prefix, sign and refinement bits go out together; a zero r (exact zero
  // word) has no sign bit, and then neg is 0 as well.
  uint64_t code;
  uint32_t len;
  const uint32_t has_sign = r != 0;
  if (q < 24) [[likely]] {
    code = mask(q) | uint64_t(neg) << (q + 1);
    len = q + 1 + has_sign;
  } else {
    const uint32_t g = q - 24;
    const uint32_t u = bit_length(g);
    put_bits(main, mask(24), 25);
    if (u == 0) {
      put_bits(main, 0, 1);
    } else {
      hybrid_put_code(main, mask(u) | uint64_t(g & mask(u - 1)) << (u + 1), 2 * u);
    }
    code = neg;
    len = has_sign;
  }
  if (step != 0) {
    // Most words get no refinement bit or one, at random: the first one
    // goes without a branch (the interval of 2 x step values always holds
    // more than one).
    const bool first = left != 0;
    const bool upper = r <= value;
    int32_t lo1 = lo, hi1 = hi, r1 = r;
    hybrid_refine(lo1, hi1, r1, upper);
    lo = hybrid_pick(first, lo1, lo);
    hi = hybrid_pick(first, hi1, hi);
    r = hybrid_pick(first, r1, r);
    code |= uint64_t(upper & first) << len;
    len += first;
    left -= first;
  }
  if (left != 0 && lo != hi && hybrid_interval_small(lo, hi)) [[unlikely]] {
    // The code holds at most 27 bits so far, the run at most 32.
    uint64_t bits;
    const uint32_t n = hybrid_refine_run(value, lo, hi, r, left, bits);
    left = 0;
    code |= bits << len;
    len += n;
  }
  while (left != 0 && lo != hi) [[unlikely]] {
    uint32_t bits = 0, n = 0;
    do {
      const bool upper = r <= value;
      bits |= uint32_t(upper) << n;
      hybrid_refine(lo, hi, r, upper);
      ++n, --left;
    } while (n < 32 && left != 0 && lo != hi);
    code |= uint64_t(bits) << len;
    len += n;
    if (len > 32) {
      put_bits(main, uint32_t(code), 32);
      code >>= 32;
      len -= 32;
    }
  }
  hybrid_put_code(main, code, len);

  hybrid_update_averages(ws, ch, r);

  if constexpr (Correction) {
    if (lo != hi) {
      const HybridOffsetCode oc = hybrid_offset_code(uint32_t(hi) - uint32_t(lo));
      const uint32_t offset = hybrid_pick(r >= 0, uint32_t(value) - uint32_t(lo), uint32_t(hi) - uint32_t(value));
      // Either field, picked without a branch (the choice is a coin toss).
      // Only a stream whose words wrapped around 32 bits can put the word
      // outside its interval; the fields then keep their widths.
      const uint32_t t = offset + oc.short_count;
      const uint32_t longer_field = ((t >> 1) & mask(oc.n - 1)) | (t & 1) << (oc.n - 1);
      const bool shorter = offset < oc.short_count;
      put_bits(*corr, hybrid_pick(shorter, offset, longer_field), oc.n - shorter);
    }
  }
  return r;
}

// ---- decoder --------------------------------------------------------------

// Makes bits available for a run of refinement bits: a block loop's reader
// tops up whole bytes at once.
template <class Reader>
HYBRID_INLINE void hybrid_reader_fill(Reader& bb) {
  if constexpr (std::is_same_v<Reader, BitUnpacker>) {
    if (bb.bits_held < 32) bit_unpacker_top_up(bb);
  }
  bit_reader_need(bb, 1);
}

// Reads the offset of a word in its final interval from the correction
// stream: n - 1 bits, and one more for the offsets from short_count on.
template <class Reader>
HYBRID_INLINE uint32_t hybrid_get_offset(Reader& bb, const HybridOffsetCode& oc) {
  if constexpr (std::is_same_v<Reader, BitUnpacker>) {
    // Both field lengths from one look at n bits (n <= 32, which the
    // unpacker holds after a top-up), without a branch: the choice is a coin
    // toss.
    if (!bit_unpacker_top_up(bb)) [[unlikely]] bit_reader_need(bb, oc.n);
    const uint32_t x = uint32_t(bb.bits);
    const uint32_t v = x & mask(oc.n - 1);
    const bool longer = v >= oc.short_count;
    const uint32_t c = (x >> (oc.n - 1)) & 1;
    skip_bits(bb, oc.n - 1 + longer);
    return hybrid_pick(longer, 2 * v + c - oc.short_count, v);
  } else {
    uint32_t v = get_bits_long(bb, oc.n - 1);
    if (v >= oc.short_count) v = 2 * v + get_bit(bb) - oc.short_count;
    return v;
  }
}

// Reads one word of channel `ch` and returns the reconstructed value, or
// WORD_END. With Correction it also reads the word's correction bits from
// `corr` and stores the exact word minus the returned value through
// `correction` when that is not null.
template <bool Stereo, bool Joint, bool Correction, class Reader>
HYBRID_INLINE int32_t get_word_hybrid(WordState::Hybrid& ws, Reader& main, Reader* corr, uint32_t ch,
                                      int32_t* correction) {
  // The quotient, and its sign bit: from one look at the held bits when a
  // block loop's unpacker holds the whole short prefix (a top-up leaves 56
  // bits or more), else bit by bit.
  uint32_t q, sign_bits = 0;
  bool peeked = false;
  if constexpr (std::is_same_v<Reader, BitUnpacker>) {
    // Topped up at every word, whether needed or not: cheaper than a test
    // of the bits held, which would follow the coded lengths at random.
    if (bit_unpacker_top_up(main)) [[likely]] {
      q = uint32_t(std::countr_one(main.bits));
      peeked = q < 24;
      // The sign bit and the first refinement bit (used only when peeked;
      // all 64 bits set would count 64, so the shift is kept in range).
      sign_bits = uint32_t(main.bits >> ((q + 1) & 63)) & 3;
    }
  }
  if (!peeked) {
    q = get_unary(main, 25);
    if (q == 25) [[unlikely]] return WORD_END;
    if (q == 24) [[unlikely]] {
      const uint32_t u = get_unary(main, 33);
      if (u == 33) return WORD_END;
      q = u < 2 ? 24 + u : 24 + pow2(u - 1) + get_bits_long(main, u - 1);
    }
  }

  if (ch == 0) hybrid_settle_credit<Stereo, Joint>(ws);
  const uint32_t step = (ws.hybrid_avg[ch] + 48) / 96;
  uint32_t left = uint32_t(ws.hybrid_credit[ch] >> 8);
  ws.hybrid_credit[ch] &= 0xFF;

  // With a step every word has a sign bit; without one only a word not 0.
  const bool has_sign = step != 0 || q != 0;
  bool negative;
  if (peeked) {
    skip_bits(main, q + 1 + has_sign);
    negative = has_sign & bool(sign_bits & 1);
  } else {
    negative = has_sign && get_bit(main);
  }

  int32_t r, lo, hi;
  if (step == 0) {
    r = hybrid_pick(negative, int32_t(0u - q), int32_t(q));
    lo = hi = r;
  } else {
    const uint32_t middle = (2 * q + 1) * step;
    r = hybrid_pick(negative, int32_t(0u - middle), int32_t(middle));
    lo = int32_t(uint32_t(r) - step);
    hi = int32_t(uint32_t(r) + step - 1);
    if (peeked) {
      // Most words get no refinement bit or one, at random: the first one
      // is applied without a branch (the interval of 2 x step values always
      // holds more than one).
      const bool first = left != 0;
      int32_t lo1 = lo, hi1 = hi, r1 = r;
      hybrid_refine(lo1, hi1, r1, (sign_bits >> 1) != 0);
      lo = hybrid_pick(first, lo1, lo);
      hi = hybrid_pick(first, hi1, hi);
      r = hybrid_pick(first, r1, r);
      skip_bits(main, first);
      left -= first;
    }
    if constexpr (std::is_same_v<Reader, BitUnpacker>) {
      if (left != 0 && lo != hi && hybrid_interval_small(lo, hi) && bit_unpacker_top_up(main)) [[unlikely]] {
        skip_bits(main, hybrid_apply_run(main.bits, lo, hi, r, left));
        left = 0;
      }
    }
    while (left != 0 && lo != hi) [[unlikely]] {
      hybrid_reader_fill(main);
      const uint64_t x = main.bits;
      const uint32_t held = main.bits_held;
      uint32_t n = 0;
      do {
        hybrid_refine(lo, hi, r, (x >> n) & 1);
        ++n, --left;
      } while (n < held && left != 0 && lo != hi);
      skip_bits(main, n);
    }
  }

  hybrid_update_averages(ws, ch, r);

  if constexpr (Correction) {
    int32_t c = 0;
    if (lo != hi) {
      const uint32_t v = hybrid_get_offset(*corr, hybrid_offset_code(uint32_t(hi) - uint32_t(lo)));
      const uint32_t exact = hybrid_pick(r < 0, uint32_t(hi) - v, uint32_t(lo) + v);
      c = int32_t(exact - uint32_t(r));
    }
    if (correction != nullptr) *correction = c;
  }
  return r;
}

// ---- context forms --------------------------------------------------------

// Codes `value` of channel `ch` into the main stream and, with
// FLAG_CORRECTION, the correction stream; returns the reconstructed value.
int32_t send_word_hybrid(StreamContext& ctx, int32_t value, uint32_t ch);

// Reads one word of channel `ch`; with FLAG_CORRECTION also its correction
// (stored through `correction` unless null). Returns the reconstructed value
// or WORD_END.
int32_t get_word_hybrid(StreamContext& ctx, uint32_t ch, int32_t* correction);
