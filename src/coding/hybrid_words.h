// Hybrid word code: the main stream carries each word only as an interval
// of reconstructed values whose width follows a bit budget; the correction
// stream, when one is written, carries the position of the exact word in
// that interval. The encoder returns the value the main stream alone
// decodes to, and prediction goes on from it on both sides.
//
// A word goes through the same phases on both sides, each a send_hybrid_*
// function in the encoder and a get_hybrid_* one in the decoder, the two
// defined side by side below; the budget and the averages are one function
// for both, as the contract wants them alike. In the order of a word
// (l(x) = log2_fixed(x), budgets in 1/256 bit):
//
// 1. Budget (hybrid_budget, both sides). Settled in the channel-0 call of
//    every frame:
//      mono:   credit0 += bitrate + l(avg0) - l(slow0) + 768, not below 0;
//      stereo: d = l(slow1) - l(slow0), h = (d + 1) >> 1, or (d + 257) >> 1
//              under joint stereo (half a bit more moves to channel 1);
//              credit0 += l(avg0) + bitrate - h - l(slow0) + 768,
//              credit1 += l(avg1) + bitrate + h - l(slow1) + 768; when the
//              sum is negative both become 0, else a negative credit becomes
//              0 and the other takes the sum.
//    Then, for the word of channel ch: step = (avg + 48) / 96; the
//    refinement count is credit >> 8 and credit keeps its low 8 bits.
//    The decoder takes the budget after the quotient, so that a WORD_END
//    leaves the state untouched.
// 2. Quotient (send/get_hybrid_quotient): q = |value| for step 0, else
//    value / 2step (or (-value - 1) / 2step for value < 0). Main stream: q
//    1-bits and a 0 for q < 24, else 24 1-bits, a 0 and g = q - 24 as
//    u = bit_length(g) 1-bits, a 0 and the low u - 1 bits of g.
// 3. Sign (send/get_hybrid_sign): a bit, 1 = negative, unless the word is
//    an exact 0 (step 0 and q 0, which is r = 0; hybrid_has_sign).
// 4. Interval (send/get_hybrid_interval): for step 0 the word itself,
//    r = lo = hi = +-q; else r = +-(2q + 1) step, the middle (rounded up) of
//    the interval lo = r - step .. hi = r + step - 1 that holds the word.
// 5. First bit (send/get_hybrid_first_bit), when the step is not 0 and the
//    refinement count is not: the first refinement bit, which the interval
//    of 2 step values always has room for; it halves the interval
//    (1: upper half, from r; 0: lower half), r staying its middle rounded up.
// 6. Refinement run (send/get_hybrid_refinement): the rest of the
//    refinement count, bit by bit as the first, while the interval holds
//    more than one value.
// 7. Averages (hybrid_update_averages, both sides): they follow |r|; avg
//    moves by 1/32 (about 32 times the recent mean), slow by 1/256 (about
//    256 times the long-term mean), so the 768 (3 bits) of the budget
//    cancels the two logarithms at a steady level.
// 8. Offset (send/get_hybrid_offset), correction stream only: the word's
//    offset in the final interval, counted from its end nearer to zero, in
//    a truncated binary code: with span = hi - lo and n = bit_length(span),
//    offsets below 2^n - span - 1 take n - 1 bits, the others n; nothing
//    when the interval is a single value.
// The encoder finds the interval first, as q comes out of it, and the
// decoder builds it from q after the sign: the order of a word is then
//   encoder: budget, interval, sign, quotient, first bit, run, averages,
//            offset;
//   decoder: quotient, budget, sign, interval, first bit, run, averages,
//            offset.
// The encoder gathers the main-stream bits of phases 2 (short prefix) to 6
// in one HybridCode and writes them at once (an escape goes out as soon as
// it is known); the decoder reads the short prefix, the sign and the first
// bit from one look at its held bits (HybridQuotient) when a block loop's
// unpacker holds them, else bit by bit. Small as they are, these shapes are
// measured: the short prefix and its sign are composed in one expression,
// the correction offset is read in an if (not after an early return), and
// the run's lambdas are always inlined; other shapes cost the block loops a
// few per cent.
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
// - Without a correction stream in the plan the decoder reads nothing from
//   the correction stream and does not touch `correction`.
// - Block loops keep a copy of WordState::Hybrid in a local and use the
//   (state, BitPacker/BitUnpacker) forms; the context forms are for callers
//   outside a block loop.
// - Every function here is always inlined into the word functions, and
//   those into the block loops: the phases are for the reader, the
//   generated loops are one piece.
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

// ---- 1. budget --------------------------------------------------------------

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

// What one word may spend: its step (0: the word goes exactly) and its
// refinement count.
struct HybridBudget {
  uint32_t step;
  uint32_t left;
};

// Both sides: settles the frame's budget in the channel-0 call, then takes
// the word's step and whole refinement bits (the credit keeps the fraction).
template <bool Stereo, bool Joint>
HYBRID_INLINE HybridBudget hybrid_budget(WordState::Hybrid& ws, uint32_t ch) {
  if (ch == 0) hybrid_settle_credit<Stereo, Joint>(ws);
  const uint32_t step = (ws.hybrid_avg[ch] + 48) / 96;
  const uint32_t left = uint32_t(ws.hybrid_credit[ch] >> 8);
  ws.hybrid_credit[ch] &= 0xFF;
  return {step, left};
}

// ---- 2. quotient ------------------------------------------------------------

// Encoder: main-stream bits gathered to be written at once, first bit in
// bit 0 (the short prefix, the sign, the refinement bits).
struct HybridCode {
  uint64_t bits;
  uint32_t len;
};

// Decoder: the quotient and, when `peeked` (the short prefix was seen in
// one look at the held bits, none of them skipped yet), the two bits that
// follow it in `ahead`: the sign in bit 0, the first refinement bit in bit 1.
struct HybridQuotient {
  uint32_t q;
  uint32_t ahead;
  bool peeked;
};

// The encoder's put. Clear: the block loop knows the buffer has room for
// every put of the word (see hybrid_word_max_bits), so it stores untested.
template <bool Clear>
HYBRID_INLINE void hybrid_put(BitPacker& w, uint32_t v, uint32_t n) {
  if constexpr (Clear) {
    put_bits_here(w, v, n);
  } else {
    put_bits(w, v, n);
  }
}

template <bool Clear>
HYBRID_INLINE void put_hybrid_code(BitPacker& w, uint64_t code, uint32_t len) {
  if (len <= 32) [[likely]] {
    hybrid_put<Clear>(w, uint32_t(code), len);
  } else {
    hybrid_put<Clear>(w, uint32_t(code), 32);
    hybrid_put<Clear>(w, uint32_t(code >> 32), len - 32);
  }
}

// Encoder: the code of quotient q, with the sign's code (send_hybrid_sign)
// behind it: a short prefix and the sign start the returned code, in one
// piece; an escape is written at once and the code starts with the sign.
template <bool Clear>
HYBRID_INLINE HybridCode send_hybrid_quotient(BitPacker& main, uint32_t q, HybridCode sign) {
  if (q < 24) [[likely]] return {mask(q) | sign.bits << (q + 1), q + 1 + sign.len};
  const uint32_t g = q - 24;
  const uint32_t u = bit_length(g);
  hybrid_put<Clear>(main, mask(24), 25);
  if (u == 0) {
    hybrid_put<Clear>(main, 0, 1);
  } else {
    put_hybrid_code<Clear>(main, mask(u) | uint64_t(g & mask(u - 1)) << (u + 1), 2 * u);
  }
  return sign;
}

// Decoder: reads the quotient; false (nothing else changed but the bits
// read) at a prefix past its bound, for WORD_END. From one look at the held
// bits when a block loop's unpacker holds the whole short prefix (a top-up
// leaves 56 bits or more): those bits stay to be skipped with the sign.
template <class Reader>
HYBRID_INLINE bool get_hybrid_quotient(Reader& main, HybridQuotient& quotient) {
  uint32_t q, ahead = 0;
  bool peeked = false;
  if constexpr (std::is_same_v<Reader, BitUnpacker>) {
    // Topped up at every word, whether needed or not: cheaper than a test
    // of the bits held, which would follow the coded lengths at random.
    if (bit_unpacker_top_up(main)) [[likely]] {
      q = uint32_t(std::countr_one(main.bits));
      peeked = q < 24;
      // The sign bit and the first refinement bit (used only when peeked;
      // all 64 bits set would count 64, so the shift is kept in range).
      ahead = uint32_t(main.bits >> ((q + 1) & 63)) & 3;
    }
  }
  if (!peeked) {
    q = get_unary(main, 25);
    if (q == 25) [[unlikely]] return false;
    if (q == 24) [[unlikely]] {
      const uint32_t u = get_unary(main, 33);
      if (u == 33) return false;
      q = u < 2 ? 24 + u : 24 + pow2(u - 1) + get_bits_long(main, u - 1);
    }
  }
  quotient = {q, ahead, peeked};
  return true;
}

// ---- 3. sign ----------------------------------------------------------------

// With a step every word has a sign bit; without one only a word not 0.
// The encoder, which has the interval already, tests r != 0: the same, as
// r = +-(2q + 1) step is never 0 for a step not 0.
HYBRID_INLINE bool hybrid_has_sign(uint32_t step, uint32_t q) { return step != 0 || q != 0; }

// Encoder: the code of the sign, 1 = negative (an exact 0 has none, and its
// sign is 0 as well), for send_hybrid_quotient to put behind the prefix.
HYBRID_INLINE HybridCode send_hybrid_sign(int32_t value, bool has_sign) {
  return {uint32_t(value) >> 31, has_sign};
}

// Decoder: whether the word is negative; skips a peeked prefix with it.
template <class Reader>
HYBRID_INLINE bool get_hybrid_sign(Reader& main, const HybridQuotient& quotient, bool has_sign) {
  if (quotient.peeked) {
    skip_bits(main, quotient.q + 1 + has_sign);
    return has_sign & bool(quotient.ahead & 1);
  }
  return has_sign && get_bit(main);
}

// ---- 4. interval ------------------------------------------------------------

// The values a word may have: lo..hi, r its middle rounded up (what the
// main stream decodes to).
struct HybridInterval {
  int32_t lo, hi, r;
};

// Encoder: the interval that holds `value`, and its quotient q (which the
// decoder reads first and builds the interval from).
HYBRID_INLINE HybridInterval send_hybrid_interval(int32_t value, uint32_t step, uint32_t& q) {
  // All ones for a negative word: x ^ sign_mask is ~x or x, and
  // (x ^ sign_mask) - sign_mask is -x or x, without a branch. -value - 1 is
  // ~value, also for the most negative word.
  const uint32_t sign_mask = 0u - (uint32_t(value) >> 31);
  if (step == 0) {
    q = (uint32_t(value) ^ sign_mask) - sign_mask;
    return {value, value, value};
  }
  // (2q + 1) step is x less its remainder by 2 step, plus step: the one
  // division gives both, and the word waits on no multiplication.
  const uint32_t x = uint32_t(value) ^ sign_mask;
  q = x / (2 * step);
  const uint32_t middle = x - x % (2 * step) + step;
  const int32_t r = int32_t((middle ^ sign_mask) - sign_mask);
  return {int32_t(uint32_t(r) - step), int32_t(uint32_t(r) + step - 1), r};
}

// Decoder: the interval of quotient q with its sign.
HYBRID_INLINE HybridInterval get_hybrid_interval(uint32_t q, uint32_t step, bool negative) {
  if (step == 0) {
    const int32_t r = hybrid_pick(negative, int32_t(0u - q), int32_t(q));
    return {r, r, r};
  }
  const uint32_t middle = (2 * q + 1) * step;
  const int32_t r = hybrid_pick(negative, int32_t(0u - middle), int32_t(middle));
  return {int32_t(uint32_t(r) - step), int32_t(uint32_t(r) + step - 1), r};
}

// ---- 5. first bit -----------------------------------------------------------

// Halves the interval towards its upper part (upper true) or its lower
// part; r, its middle rounded up, follows.
HYBRID_INLINE void hybrid_refine(HybridInterval& iv, bool upper) {
  const int32_t below = int32_t(uint32_t(iv.r) - 1);
  iv.lo = hybrid_pick(upper, iv.r, iv.lo);
  iv.hi = hybrid_pick(upper, iv.hi, below);
  iv.r = int32_t(uint32_t(iv.lo) + uint32_t(iv.hi) + 1) >> 1;
}

// Both sides: hybrid_refine when `apply`, without a branch, on the interval
// r - step .. r + step - 1 that a word starts with. Most words get no
// refinement bit or one, at random; the interval of 2 x step values always
// holds more than one, so the first bit needs no test of its size.
// The new middle (lo + hi + 1) >> 1 is (2r + step) >> 1 for the upper half
// and (2r - step) >> 1 for the lower, the same sums in 32 bits. The
// compressor's next frame waits on it, so there it comes from r alone
// (FromR); the decompressor, whose frames do not wait on it, forms it from
// the new bounds, in fewer instructions.
template <bool FromR>
HYBRID_INLINE void hybrid_refine_first(HybridInterval& iv, bool apply, bool upper, uint32_t step) {
  const bool up = apply & upper, down = apply & !upper;
  const uint32_t r = uint32_t(iv.r);
  iv.lo = hybrid_pick(up, iv.r, iv.lo);
  iv.hi = hybrid_pick(down, int32_t(r - 1), iv.hi);
  const uint32_t twice = FromR ? 2 * r + hybrid_pick(upper, step, 0u - step) : uint32_t(iv.lo) + uint32_t(iv.hi) + 1;
  iv.r = hybrid_pick(apply, int32_t(twice) >> 1, iv.r);
}

// Encoder: the first refinement bit, when the count grants one.
HYBRID_INLINE void send_hybrid_first_bit(HybridCode& code, HybridInterval& iv, int32_t value, uint32_t step,
                                         uint32_t& left) {
  const bool first = left != 0;
  const bool upper = iv.r <= value;
  hybrid_refine_first<true>(iv, first, upper, step);
  code.bits |= uint64_t(upper & first) << code.len;
  code.len += first;
  left -= first;
}

// Decoder: the first refinement bit, from the peeked bits (a word read bit
// by bit takes it in the run).
template <class Reader>
HYBRID_INLINE void get_hybrid_first_bit(Reader& main, const HybridQuotient& quotient, HybridInterval& iv,
                                        uint32_t step, uint32_t& left) {
  if (!quotient.peeked) return;
  const bool first = left != 0;
  hybrid_refine_first<false>(iv, first, (quotient.ahead >> 1) != 0, step);
  skip_bits(main, first);
  left -= first;
}

// ---- 6. refinement run ------------------------------------------------------

// The run for many bits at once (high rates grant dozens). Within
// -2^30 .. 2^30 - 1, (lo + hi + 1) >> 1 cannot wrap and is lo + size / 2:
// the interval can be held as its bottom and its size, each bit halving the
// size (the upper part takes the odd value). The first floor(log2 size)
// bits always leave more than one value, so they need no test; at most one
// more bit can follow (from a size of 2).
HYBRID_INLINE bool hybrid_interval_small(const HybridInterval& iv) {
  return uint32_t(iv.lo) + 0x40000000u < 0x80000000u && uint32_t(iv.hi) + 0x40000000u < 0x80000000u;
}

// Encoder, small interval: the bits for `value` (in lo..hi), first bit in
// bit 0; returns their count, at most min(left, 32), and narrows the
// interval.
HYBRID_INLINE uint32_t send_hybrid_small_run(int32_t value, HybridInterval& iv, uint32_t left, uint64_t& bits) {
  uint32_t size = uint32_t(iv.hi) - uint32_t(iv.lo) + 1, offset = uint32_t(value) - uint32_t(iv.lo);
  const uint32_t sure = std::min(left, bit_length(size) - 1);
  uint32_t n = 0;
  bits = 0;
  auto step = [&]() __attribute__((always_inline)) {
    const uint32_t half = size >> 1;
    const uint32_t upper = offset >= half;
    bits |= uint64_t(upper) << n;
    offset -= half & (0u - upper);
    size = half + (upper & size);
    ++n;
  };
  while (n < sure) step();
  if (n < left && size > 1) step();
  iv.lo = int32_t(uint32_t(value) - offset);
  iv.hi = int32_t(uint32_t(iv.lo) + size - 1);
  iv.r = int32_t(uint32_t(iv.lo) + (size >> 1));
  return n;
}

// Decoder, small interval: applies the bits of `x` (first bit in bit 0, 32
// or more held); returns how many were used.
HYBRID_INLINE uint32_t get_hybrid_small_run(uint64_t x, HybridInterval& iv, uint32_t left) {
  uint32_t size = uint32_t(iv.hi) - uint32_t(iv.lo) + 1, bottom = uint32_t(iv.lo);
  const uint32_t sure = std::min(left, bit_length(size) - 1);
  uint32_t n = 0;
  auto step = [&]() __attribute__((always_inline)) {
    const uint32_t half = size >> 1;
    const uint32_t upper = uint32_t(x >> n) & 1;
    bottom += half & (0u - upper);
    size = half + (upper & size);
    ++n;
  };
  while (n < sure) step();
  if (n < left && size > 1) step();
  iv.lo = int32_t(bottom);
  iv.hi = int32_t(bottom + size - 1);
  iv.r = int32_t(bottom + (size >> 1));
  return n;
}

// Encoder: the rest of the refinement count into `code`, which is written
// out 32 bits at a time when it grows past them.
template <bool Clear>
HYBRID_INLINE void send_hybrid_refinement(BitPacker& main, HybridCode& code, HybridInterval& iv, int32_t value,
                                          uint32_t left) {
  if (left != 0 && iv.lo != iv.hi && hybrid_interval_small(iv)) [[unlikely]] {
    // The code holds at most 27 bits so far, the run at most 32.
    uint64_t bits;
    const uint32_t n = send_hybrid_small_run(value, iv, left, bits);
    left = 0;
    code.bits |= bits << code.len;
    code.len += n;
  }
  while (left != 0 && iv.lo != iv.hi) [[unlikely]] {
    uint32_t bits = 0, n = 0;
    do {
      const bool upper = iv.r <= value;
      bits |= uint32_t(upper) << n;
      hybrid_refine(iv, upper);
      ++n, --left;
    } while (n < 32 && left != 0 && iv.lo != iv.hi);
    code.bits |= uint64_t(bits) << code.len;
    code.len += n;
    if (code.len > 32) {
      hybrid_put<Clear>(main, uint32_t(code.bits), 32);
      code.bits >>= 32;
      code.len -= 32;
    }
  }
}

// Makes bits available for a run of refinement bits: a block loop's reader
// tops up whole bytes at once.
template <class Reader>
HYBRID_INLINE void hybrid_reader_fill(Reader& bb) {
  if constexpr (std::is_same_v<Reader, BitUnpacker>) {
    if (bb.bits_held < 32) bit_unpacker_top_up(bb);
  }
  bit_reader_need(bb, 1);
}

// Decoder: the rest of the refinement count.
template <class Reader>
HYBRID_INLINE void get_hybrid_refinement(Reader& main, HybridInterval& iv, uint32_t left) {
  if constexpr (std::is_same_v<Reader, BitUnpacker>) {
    if (left != 0 && iv.lo != iv.hi && hybrid_interval_small(iv) && bit_unpacker_top_up(main)) [[unlikely]] {
      skip_bits(main, get_hybrid_small_run(main.bits, iv, left));
      left = 0;
    }
  }
  while (left != 0 && iv.lo != iv.hi) [[unlikely]] {
    hybrid_reader_fill(main);
    const uint64_t x = main.bits;
    const uint32_t held = main.bits_held;
    uint32_t n = 0;
    do {
      hybrid_refine(iv, (x >> n) & 1);
      ++n, --left;
    } while (n < held && left != 0 && iv.lo != iv.hi);
    skip_bits(main, n);
  }
}

// ---- 7. averages ------------------------------------------------------------

// Both sides: both averages move towards the magnitude of the reconstructed
// value, |r| taken from r's sign mask without a branch: the sign is a coin
// toss, which a branch would mispredict half the time.
HYBRID_INLINE void hybrid_update_averages(WordState::Hybrid& ws, uint32_t ch, int32_t r) {
  const uint32_t sign_mask = uint32_t(r >> 31);
  const uint32_t m = (uint32_t(r) ^ sign_mask) - sign_mask;
  const uint32_t avg = ws.hybrid_avg[ch], slow = ws.hybrid_slow_avg[ch];
  ws.hybrid_avg[ch] = avg - ((avg + 16) >> 5) + m;
  ws.hybrid_slow_avg[ch] = slow - ((slow + 128) >> 8) + m;
}

// ---- 8. offset --------------------------------------------------------------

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

// Encoder: writes `offset` in its truncated binary code: n - 1 bits, or n
// for the offsets from short_count on (the field then the offset's low bit
// last). Either field is picked without a branch (the choice is a coin
// toss).
template <bool Clear>
HYBRID_INLINE void send_hybrid_truncated(BitPacker& corr, uint32_t offset, const HybridOffsetCode& oc) {
  const uint32_t t = offset + oc.short_count;
  const uint32_t longer_field = ((t >> 1) & mask(oc.n - 1)) | (t & 1) << (oc.n - 1);
  const bool shorter = offset < oc.short_count;
  hybrid_put<Clear>(corr, hybrid_pick(shorter, offset, longer_field), oc.n - shorter);
}

// Decoder: reads an offset in its truncated binary code: n - 1 bits, and
// one more for the offsets from short_count on.
template <class Reader>
HYBRID_INLINE uint32_t get_hybrid_truncated(Reader& bb, const HybridOffsetCode& oc) {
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

// Encoder: the offset of `value` in its final interval, counted from the
// end nearer to zero; nothing for a single value. Only a stream whose words
// wrapped around 32 bits can put the word outside its interval; the fields
// then keep their widths.
template <bool Clear>
HYBRID_INLINE void send_hybrid_offset(BitPacker& corr, const HybridInterval& iv, int32_t value) {
  if (iv.lo != iv.hi) {
    const HybridOffsetCode oc = hybrid_offset_code(uint32_t(iv.hi) - uint32_t(iv.lo));
    const uint32_t offset =
        hybrid_pick(iv.r >= 0, uint32_t(value) - uint32_t(iv.lo), uint32_t(iv.hi) - uint32_t(value));
    send_hybrid_truncated<Clear>(corr, offset, oc);
  }
}

// Decoder: the exact word minus r, from the offset read; 0 for a single
// value.
template <class Reader>
HYBRID_INLINE int32_t get_hybrid_offset(Reader& corr, const HybridInterval& iv) {
  int32_t c = 0;
  if (iv.lo != iv.hi) {
    const uint32_t v = get_hybrid_truncated(corr, hybrid_offset_code(uint32_t(iv.hi) - uint32_t(iv.lo)));
    const uint32_t exact = hybrid_pick(iv.r < 0, uint32_t(iv.hi) - v, uint32_t(iv.lo) + v);
    c = int32_t(exact - uint32_t(iv.r));
  }
  return c;
}

// ---- one word --------------------------------------------------------------

// The most bits one word can put: into the main stream an escaped quotient
// (24 1-bits, a 0, then at most 32 1-bits, a 0 and 31 bits), the sign, and
// the refinement bits, at most the word's refinement count, the credit of
// its channel over 256; into the correction stream an offset of at most 32
// bits. A frame settles a channel's credit from the fraction kept (below
// 256), the bit rate, 768, l(avg) (below 8448) less l(slow) (not below 0),
// and in stereo at most 4352 of h; one channel may take both channels'.
// The bit rate comes from the header's 16-bit field, so the budget's sums
// stay far within 32 bits.
static_assert(std::is_same_v<decltype(StreamHeader::hybrid_bits), int16_t>);
inline uint64_t hybrid_word_max_bits(int32_t bitrate, bool stereo) {
  const int64_t rate = std::max<int64_t>(bitrate, 0);
  const int64_t credit = (stereo ? 2 : 1) * (256 + rate + 768 + 8448 + (stereo ? 4352 : 0));
  return 24 + 1 + 64 + 1 + uint64_t(credit >> 8);
}
constexpr uint64_t HYBRID_OFFSET_MAX_BITS = 32;

// Codes `value` for channel `ch`; `corr` is the correction writer (used only
// when Correction). Returns the reconstructed value. Clear: every put of the
// word stores untested (hybrid_put).
template <bool Stereo, bool Joint, bool Correction, bool Clear = false>
HYBRID_INLINE int32_t send_word_hybrid(WordState::Hybrid& ws, BitPacker& main, BitPacker* corr, int32_t value,
                                       uint32_t ch) {
  const HybridBudget budget = hybrid_budget<Stereo, Joint>(ws, ch);
  uint32_t left = budget.left;
  uint32_t q;
  HybridInterval iv = send_hybrid_interval(value, budget.step, q);
  HybridCode code = send_hybrid_quotient<Clear>(main, q, send_hybrid_sign(value, iv.r != 0));
  if (budget.step != 0) {
    send_hybrid_first_bit(code, iv, value, budget.step, left);
    send_hybrid_refinement<Clear>(main, code, iv, value, left);
  }
  put_hybrid_code<Clear>(main, code.bits, code.len);
  hybrid_update_averages(ws, ch, iv.r);
  if constexpr (Correction) send_hybrid_offset<Clear>(*corr, iv, value);
  return iv.r;
}

// Reads one word of channel `ch` and returns the reconstructed value, or
// WORD_END. With Correction it also reads the word's correction bits from
// `corr` and stores the exact word minus the returned value through
// `correction` when that is not null.
template <bool Stereo, bool Joint, bool Correction, class Reader>
HYBRID_INLINE int32_t get_word_hybrid(WordState::Hybrid& ws, Reader& main, Reader* corr, uint32_t ch,
                                      int32_t* correction) {
  HybridQuotient quotient;
  if (!get_hybrid_quotient(main, quotient)) return WORD_END;
  const HybridBudget budget = hybrid_budget<Stereo, Joint>(ws, ch);
  uint32_t left = budget.left;
  const uint32_t q = quotient.q;
  const bool negative = get_hybrid_sign(main, quotient, hybrid_has_sign(budget.step, q));
  HybridInterval iv = get_hybrid_interval(q, budget.step, negative);
  if (budget.step != 0) {
    get_hybrid_first_bit(main, quotient, iv, budget.step, left);
    get_hybrid_refinement(main, iv, left);
  }
  hybrid_update_averages(ws, ch, iv.r);
  if constexpr (Correction) {
    const int32_t c = get_hybrid_offset(*corr, iv);
    if (correction != nullptr) *correction = c;
  }
  return iv.r;
}

// ---- context forms --------------------------------------------------------

// Codes `value` of channel `ch` into the main stream and, with a correction
// stream in the plan, the correction stream; returns the reconstructed value.
int32_t send_word_hybrid(StreamContext& ctx, int32_t value, uint32_t ch);

// Reads one word of channel `ch`; with a correction stream also its
// correction (stored through `correction` unless null). Returns the reconstructed value
// or WORD_END.
int32_t get_word_hybrid(StreamContext& ctx, uint32_t ch, int32_t* correction);
