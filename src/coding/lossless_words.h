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
// Zero runs (high mode on samples of up to 20 bits only, the plan's
// zero_runs): while both channels' avg0 are below 32, a word is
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
// - Block loops keep a copy of the state in a local during a block: the
//   encoders a WordState::Lossless with the (state, BitPacker) form, the
//   decoders a LosslessLoopState (plain values only) with the
//   (LosslessLoopState, BitUnpacker) form; the context forms are for callers
//   outside a block loop.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <type_traits>

#include "coding/raw_bits.h"
#include "coding/simd_path.h"
#include "coding/stream_context.h"
#include "format/bit_buffer.h"

// The coders are called once per sample from the mode loops and must be
// expanded there.
#define LOSSLESS_INLINE inline __attribute__((always_inline))

void lossless_words_reset(StreamContext& ctx);

// Zero runs are used only by the high mode (FLAG_TERMS_18) on samples that
// carry no raw low bits (the plan's zero_runs): there long stretches of
// digital silence are likely and cost almost nothing.

// bit_length of a value below 2^31 as one bit scan: 2x + 1 is never 0, so
// no test for zero is needed, and 31 - c is 31 ^ c for c in 0..31, which
// leaves the scan's own result (the level parameters' arguments are all
// below 2^28).
inline uint32_t short_bit_length(uint32_t x) { return 31 ^ uint32_t(std::countl_zero(2 * x + 1)); }

inline uint32_t lossless_k0(uint32_t avg) { return short_bit_length((avg + (avg >> 3) + 64) >> 7); }
inline uint32_t lossless_k1(uint32_t avg) { return short_bit_length((avg + (avg >> 4) + 32) >> 6); }
inline uint32_t lossless_k2(uint32_t avg) { return short_bit_length((avg + 16) >> 5); }

// One channel's three averages.
struct LosslessAverages {
  uint32_t avg0, avg1, avg2;
};

inline LosslessAverages lossless_averages(const WordState::Lossless& ws, uint32_t ch) {
  return {ws.avg0[ch], ws.avg1[ch], ws.avg2[ch]};
}
inline void set_lossless_averages(WordState::Lossless& ws, uint32_t ch, const LosslessAverages& c) {
  ws.avg0[ch] = c.avg0, ws.avg1[ch] = c.avg1, ws.avg2[ch] = c.avg2;
}

// The adaptive code's state as a block loop holds it in a local for the
// length of a block: the averages of both channels and the pending zero
// run, nothing else, so that all of it can stay in registers.
struct LosslessLoopState {
  LosslessAverages ch[2];
  uint32_t zero_run;
};

inline LosslessLoopState lossless_loop_begin(const WordState::Lossless& ws) {
  return {{lossless_averages(ws, 0), lossless_averages(ws, 1)}, ws.zero_run};
}
inline void lossless_loop_end(WordState::Lossless& ws, const LosslessLoopState& s) {
  set_lossless_averages(ws, 0, s.ch[0]);
  set_lossless_averages(ws, 1, s.ch[1]);
  ws.zero_run = s.zero_run;
}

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

// The general decoder, from a BitBuffer or a BitUnpacker: the zero-run
// code, then one word bit group by bit group. `c` is the channel's
// averages, `other_avg0` the other channel's avg0 (0 in mono).
template <bool ZeroRuns, class Reader>
inline int32_t get_word_lossless(LosslessAverages& c, uint32_t other_avg0, uint32_t& zero_run, Reader& bb) {
  if constexpr (ZeroRuns) {
    if (zero_run != 0) {
      if (--zero_run != 0) return 0;
    } else if (c.avg0 < 32 && other_avg0 < 32) {
      const uint32_t u = get_unary(bb, 33);
      if (u == 33) return WORD_END;
      zero_run = u < 2 ? u : pow2(u - 1) + get_bits_long(bb, u - 1);
      if (zero_run != 0) return 0;
    }
  }
  const uint32_t n = get_unary(bb, 25);
  if (n == 25) return WORD_END;

  const uint32_t k0 = lossless_k0(c.avg0);
  if (k0 > 24) return WORD_END;
  uint32_t a;
  if (n == 0) {
    a = get_bits(bb, k0);
  } else {
    const uint32_t k1 = lossless_k1(c.avg1);
    if (k1 > 24) return WORD_END;
    uint32_t a1;
    if (n == 1) {
      a1 = get_bits(bb, k1);
    } else {
      uint32_t a2;
      if (n == 24) {
        a2 = get_bits(bb, 24);
      } else {
        const uint32_t k2 = lossless_k2(c.avg2);
        if (k2 > 24) return WORD_END;
        a2 = ((n - 2) << k2) + get_bits(bb, k2);
      }
      c.avg2 = c.avg2 - ((c.avg2 + 8) >> 4) + a2;
      a1 = a2 + pow2(k1);
    }
    c.avg1 = c.avg1 - ((c.avg1 + 16) >> 5) + a1;
    a = a1 + pow2(k0);
  }
  c.avg0 = c.avg0 - ((c.avg0 + 32) >> 6) + a;
  if (a == 0) return 0;
  return get_bit(bb) ? int32_t(0u - a) : int32_t(a);
}

template <bool ZeroRuns, class Reader>
inline int32_t get_word_lossless(WordState::Lossless& ws, Reader& bb, uint32_t ch) {
  LosslessAverages c = lossless_averages(ws, ch);
  const int32_t v = get_word_lossless<ZeroRuns>(c, ws.avg0[ch ^ 1], ws.zero_run, bb);
  set_lossless_averages(ws, ch, c);
  return v;
}

// The rare words of a block loop, out of line and on copies, so that the
// loop's reader and state never have their addresses taken and can stay in
// registers.
template <bool ZeroRuns>
[[gnu::noinline]] int32_t get_word_lossless_out_of_line(LosslessAverages& c, uint32_t other_avg0,
                                                        uint32_t& zero_run, BitUnpacker& bb) {
  return get_word_lossless<ZeroRuns>(c, other_avg0, zero_run, bb);
}

template <bool ZeroRuns, uint32_t Ch>
LOSSLESS_INLINE int32_t get_word_lossless_rare(LosslessLoopState& s, BitUnpacker& bb) {
  LosslessAverages c = s.ch[Ch];
  uint32_t zero_run = s.zero_run;
  BitUnpacker copy = bb;
  const int32_t v = get_word_lossless_out_of_line<ZeroRuns>(c, s.ch[Ch ^ 1].avg0, zero_run, copy);
  s.ch[Ch] = c;
  s.zero_run = zero_run;
  bb = copy;
  return v;
}

// The level of a word picks its field width, its base and which averages
// move. Which level a word reaches is close to a coin toss, so the picks
// must be conditional moves: the width becomes k0 when the prefix n is 0
// (level 0); the width and base become those of level 2 when n is 2 or
// more. Each also gives a mask, all ones below the level it tests for
// (level 0: none; level 2: levels 0 and 1), for the averages. The compiler
// turns a group of selects on one condition into a branch, so on x86 the
// moves are written out.
LOSSLESS_INLINE uint32_t pick_on_level0(uint32_t n, uint32_t& width, uint32_t width0) {
  uint32_t below;
#if defined(__x86_64__) && defined(__GNUC__)
  asm("cmp $1, %[n]\n\tcmovb %[w0], %[w]\n\tsbb %[below], %[below]"
      : [w] "+r"(width), [below] "=r"(below)
      : [n] "r"(n), [w0] "r"(width0)
      : "cc");
#else
  below = 0u - uint32_t(n < 1);
  if (n < 1) width = width0;
#endif
  return below;
}
LOSSLESS_INLINE uint32_t pick_on_level2(uint32_t n, uint32_t& width, uint32_t width2, uint32_t& base,
                                        uint32_t base2) {
  uint32_t below;
#if defined(__x86_64__) && defined(__GNUC__)
  asm("cmp $2, %[n]\n\tcmovae %[w2], %[w]\n\tcmovae %[b2], %[b]\n\tsbb %[below], %[below]"
      : [w] "+r"(width), [b] "+r"(base), [below] "=r"(below)
      : [n] "r"(n), [w2] "r"(width2), [b2] "r"(base2)
      : "cc");
#else
  below = 0u - uint32_t(n < 2);
  if (n >= 2) width = width2, base = base2;
#endif
  return below;
}

// A block loop's decoder, for channel Ch, on an accumulator that holds 49
// bits or more: any word of a prefix below 24 is there whole (24 prefix and
// stop bits, 24 field bits, the sign) and is taken at once: the prefix's
// 1-bits n give the level, and with it one field width and one base; the
// field always starts after the prefix's 0-bit. Whether the word has a sign
// is whether its first k0 + 1 bits hold a 1 (a 1 first for every level
// above 0, a nonzero field at level 0). False, and nothing has changed, for
// a word that goes the general way: a zero-run code or the end of a run,
// the escape, the end marker and impossible parameters.
template <bool ZeroRuns, uint32_t Ch>
LOSSLESS_INLINE bool get_word_lossless_whole(LosslessLoopState& s, BitUnpacker& bb, int32_t& value) {
  if constexpr (ZeroRuns) {
    if (s.zero_run > 1) [[unlikely]] {
      --s.zero_run;
      value = 0;
      return true;
    }
    if (s.zero_run != 0 || (s.ch[0].avg0 < 32 && s.ch[1].avg0 < 32)) [[unlikely]] return false;
  }
  assert(bb.bits_held >= 49);
  LosslessAverages& c = s.ch[Ch];
  const uint64_t x = bb.bits;
  // The level parameters: k = bit_length(t >> shift) is the highest set
  // bit of (t >> (shift - 1)) | 1, and all three are 24 or less when those
  // values together are below 2^25.
  const uint32_t t0 = (c.avg0 + (c.avg0 >> 3) + 64) >> 6 | 1;
  const uint32_t t1 = (c.avg1 + (c.avg1 >> 4) + 32) >> 5 | 1;
  const uint32_t t2 = (c.avg2 + 16) >> 4 | 1;
  if ((~x & mask(24)) == 0 || (t0 | t1 | t2) >= pow2(25)) [[unlikely]] return false;
  const uint32_t k0 = 31 ^ uint32_t(std::countl_zero(t0));
  const uint32_t k1 = 31 ^ uint32_t(std::countl_zero(t1));
  const uint32_t k2 = 31 ^ uint32_t(std::countl_zero(t2));
  const uint32_t n = uint32_t(std::countr_zero(~x));
  const uint32_t p0 = pow2(k0), p1 = pow2(k1);
  // Level 1 first: k1 bits from 2^k0; level 0: k0 bits from 0; level 2:
  // k2 bits from 2^k0 + 2^k1 + (n - 2) 2^k2.
  uint32_t k = k1;
  const uint32_t below1 = pick_on_level0(n, k, k0);
  uint32_t base = ~below1 & p0;
  const uint32_t below2 = pick_on_level2(n, k, k2, base, p0 + p1 + ((n - 2) << k2));
  const uint32_t a = base + (uint32_t(x >> (n + 1)) & mask(k));
  const uint32_t has_sign = (uint32_t(x) & mask(k0 + 1)) != 0;
  const uint32_t sign_at = n + 1 + k;
  // For 0 (no sign) the bit after the field, whatever it is, changes nothing.
  const uint32_t neg = uint32_t(x >> sign_at) & 1;
  const uint32_t taken = sign_at + has_sign;
  const uint32_t a1 = a - p0;
  c.avg0 = c.avg0 - ((c.avg0 + 32) >> 6) + a;
  c.avg1 += ~below1 & (a1 - ((c.avg1 + 16) >> 5));
  c.avg2 += ~below2 & (a1 - p1 - ((c.avg2 + 8) >> 4));
  bb.bits = x >> taken;
  bb.bits_held -= taken;
  value = int32_t((a ^ (0u - neg)) + neg);
  return true;
}

// The same for any word: topped up to 56 bits while the cursor is clear of
// the buffer's ends and taken whole, or else the general way.
template <bool ZeroRuns, uint32_t Ch>
LOSSLESS_INLINE int32_t get_word_lossless(LosslessLoopState& s, BitUnpacker& bb) {
  int32_t value;
  if (bit_unpacker_top_up(bb) && get_word_lossless_whole<ZeroRuns, Ch>(s, bb, value)) [[likely]] return value;
  return get_word_lossless_rare<ZeroRuns, Ch>(s, bb);
}

// The words of up to `frames` frames into `values` (channels interleaved)
// and, with Raw, each frame's raw value after its words (raw_bits.h);
// stops before a frame whose channel 0 word is WORD_END. Returns the frames
// read. The block loops read a chunk's words this way before they undo its
// prediction: the word code does not depend on the samples.
// The frames go in stretches that cannot take the cursor past the last
// place where a top-up may load, with top-ups that test nothing: a word
// taken whole is at most 49 bits and a raw value 9, and the cursor runs at
// most 8 bytes ahead of the bits taken, so 8 bytes a word, 2 a raw value
// and 8 once are room enough. A word that goes the general way ends a
// stretch, and the tested decoder finishes its frame.
template <bool Stereo, bool Raw, bool ZeroRuns>
LOSSLESS_INLINE uint32_t frame_words_lossless_loop(LosslessLoopState& ws, BitUnpacker& bb, int32_t* values,
                                                   uint8_t* raw, uint32_t frames, int32_t& raw_last,
                                                   int32_t& raw_repeats) {
  constexpr uint32_t channels = Stereo ? 2 : 1;
  constexpr size_t frame_bytes = 8 * channels + 2;
  uint32_t f = 0;
  while (f < frames) {
    const size_t clear = bit_unpacker_clear_bytes(bb);
    const uint32_t end = clear > 8 ? f + uint32_t(std::min<size_t>(frames - f, (clear - 8) / frame_bytes)) : f;
    uint32_t from = 0;  // the channel whose word the tested decoder reads next
    int32_t* v = values + channels * f;
    for (int32_t* const v_end = values + channels * end; v != v_end; v += channels) {
      bit_unpacker_top_up_here(bb);
      if (!get_word_lossless_whole<ZeroRuns, 0>(ws, bb, v[0])) [[unlikely]] break;
      if constexpr (Stereo) {
        bit_unpacker_top_up_here(bb);
        if (!get_word_lossless_whole<ZeroRuns, 1>(ws, bb, v[1])) [[unlikely]] {
          from = 1;
          break;
        }
      }
      if constexpr (Raw) {
        raw[(v - values) / channels] = uint8_t(get_raw_repeat(bb, 4 * channels, raw_last, raw_repeats));
      }
    }
    f = uint32_t(v - values) / channels;
    if (f == frames) break;
    if (from == 0) {
      const int32_t a = get_word_lossless<ZeroRuns, 0>(ws, bb);
      if (a == WORD_END) break;
      values[channels * f] = a;
    }
    if constexpr (Stereo) values[2 * f + 1] = get_word_lossless<ZeroRuns, 1>(ws, bb);
    if constexpr (Raw) raw[f] = uint8_t(get_raw_repeat(bb, 4 * channels, raw_last, raw_repeats));
    ++f;
  }
  return f;
}

// That loop compiled for one word path (simd_path.h), out of line: the
// state and the reader are copied into locals for the length of the call,
// so that they stay in registers.
using FrameWordsLossless = uint32_t (*)(LosslessLoopState& ws, BitUnpacker& bb, int32_t* values, uint8_t* raw,
                                        uint32_t frames, int32_t& raw_last, int32_t& raw_repeats);
FrameWordsLossless frame_words_lossless(WordPath path, bool stereo, bool raw, bool zero_runs);

// The loop on the word path selected, once per chunk.
template <bool Stereo, bool Raw, bool ZeroRuns>
inline uint32_t get_frame_words_lossless(LosslessLoopState& ws, BitUnpacker& bb, int32_t* values, uint8_t* raw,
                                         uint32_t frames, int32_t& raw_last, int32_t& raw_repeats) {
  return frame_words_lossless(word_path(), Stereo, Raw, ZeroRuns)(ws, bb, values, raw, frames, raw_last,
                                                                  raw_repeats);
}

// ---- context forms --------------------------------------------------------

inline void send_word_lossless(StreamContext& ctx, int32_t value, uint32_t ch) {
  BitPacker w = bit_packer_begin(ctx.main);
  if (ctx.plan.zero_runs) {
    send_word_lossless<true>(ctx.words.lossless, w, value, ch);
  } else {
    send_word_lossless<false>(ctx.words.lossless, w, value, ch);
  }
  bit_packer_end(w);
}

inline int32_t get_word_lossless(StreamContext& ctx, uint32_t ch) {
  if (ctx.plan.zero_runs) return get_word_lossless<true>(ctx.words.lossless, ctx.main, ch);
  return get_word_lossless<false>(ctx.words.lossless, ctx.main, ch);
}
