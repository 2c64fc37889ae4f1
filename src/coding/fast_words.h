// Fast word code, used by the fast and very fast lossless modes (and, in a
// truncated form, read from older hybrid streams).
//
// Each word is sent as its bit length b, coded as a small signed difference
// e from a running average of recent bit lengths, followed by b bits: the
// word's bits below its top bit with the sign put where the top bit would be.
//
// Difference code (bits in stream order):
//   e = 0: 0,0     e = -1: 0,1
//   e >= 1:            3e - 2 1-bits, then 0
//   e = -2j (j >= 1):  3j - 1 1-bits, then 0
//   e = -(2j+1):       3j 1-bits, then 0
// In order of length: 0, -1, +1, -2, -3, +2, -4, -5, +3, ...
//
// Mantissa (b >= 1): b bits; for w > 0 the value |w| - 2^(b-1) (bit b-1
// clear), for w < 0 the value |w| itself (bit b-1 set).
//
// Contract
// - The encoder is given words of magnitude below 2^24 (the decoder rejects
//   bit lengths above 24). Difference codes longer than a single put (e
//   outside -16..8) are written by the rule in pieces, never dropped.
// - The decoder needs one 8-bit look-ahead per word; codes of eight or more
//   leading 1-bits are counted by whole bytes, then bit by bit. Nine whole
//   bytes of 1-bits, or a bit length outside 0..24, give WORD_END (this also
//   ends decoding at the end of the data, where the reader yields 1-bits).
// - The running average (`fast_avg`, scaled by 256) changes identically on
//   both sides after every word. The mode loops keep it in a local and use
//   the (writer or reader, average) overloads, reading through a
//   BitUnpacker; the context forms are for callers outside a block loop.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <type_traits>

#include "coding/stream_context.h"
#include "format/bit_buffer.h"

// Difference codes for e = -16..8, indexed by e + 16: first bit in bit 0.
struct FastCode {
  uint32_t bits;
  uint32_t length;
};
constexpr int32_t FAST_CODE_MIN = -16;
constexpr int32_t FAST_CODE_MAX = 8;
extern const std::array<FastCode, FAST_CODE_MAX - FAST_CODE_MIN + 1> fast_encode_table;

// Indexed by the next 8 bits of the stream (first bit in bit 0): the e of
// the difference code those bits begin with in the low byte (signed), the
// code's length (2 to 8) in the high byte. Index 255 (eight 1-bits) starts
// a long code and is not used.
extern const std::array<uint16_t, 256> fast_decode_table;

// Prefix length u (1-bits before the 0) of the difference code of e, for
// e not in {0, -1}.
constexpr uint32_t fast_code_ones(int32_t e) {
  return e > 0 ? uint32_t(3 * e - 2) : uint32_t(((-e) >> 1) + (-e) - 1);
}

// The e that a prefix of u >= 1 1-bits stands for.
constexpr int32_t fast_code_value(uint32_t u) {
  switch (u % 3) {
    case 1: return int32_t((u + 2) / 3);
    case 2: return -2 * int32_t((u + 1) / 3);
    default: return -(2 * int32_t(u / 3) + 1);
  }
}

inline int32_t fast_avg_update(int32_t s, int32_t b) {
  return int32_t(uint32_t(s) - uint32_t((s + 16) >> 5) + uint32_t(8 * b));
}

void fast_words_reset(StreamContext& ctx);

// ---- encoder --------------------------------------------------------------

// Writes one word through a BitBuffer or a BitPacker (the block loops'
// register-held writer).
template <class Writer>
[[gnu::always_inline]] inline void send_word_fast(Writer& w, int32_t& avg, int32_t value) {
  uint32_t m = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
  assert(m < (uint32_t(1) << 24));
  int32_t b = int32_t(bit_length(m));
  int32_t s = avg;
  int32_t e = b - (s >> 8) - 1;
  avg = fast_avg_update(s, b);
  // Mantissa: below the implied top bit, with the sign in its place.
  uint32_t field = value < 0 ? m : m ^ std::bit_floor(m);
  if (e >= FAST_CODE_MIN && e <= FAST_CODE_MAX) [[likely]] {
    const FastCode c = fast_encode_table[size_t(e - FAST_CODE_MIN)];
    if (c.length + uint32_t(b) <= put_bits_limit(w)) [[likely]] {
      put_bits(w, c.bits | field << c.length, c.length + uint32_t(b));
    } else {
      put_bits(w, c.bits, c.length);
      put_bits(w, field, uint32_t(b));
    }
    return;
  }
  put_unary(w, fast_code_ones(e));
  if (b != 0) put_bits(w, field, uint32_t(b));
}

// Writes `value` for channel `ch` (0: first channel, any other: second) and
// returns it unchanged.
inline int32_t send_word_fast(StreamContext& ctx, int32_t value, int ch) {
  send_word_fast(ctx.main, ctx.words.fast.fast_avg[ch == 0 ? 0 : 1], value);
  return value;
}

// ---- decoder --------------------------------------------------------------

// The rare codes of eight or more leading 1-bits (the next 8 bits are all
// ones): their e, or FAST_CODE_NONE after nine whole bytes of 1-bits.
constexpr int32_t FAST_CODE_NONE = INT32_MIN;
template <class Reader>
[[gnu::noinline]] int32_t get_fast_long_code(Reader& bb) {
  skip_bits(bb, 8);
  uint32_t u = 8;
  while (peek_8(bb) == 0xFF) {
    skip_bits(bb, 8);
    u += 8;
    if (u == 72) return FAST_CODE_NONE;
  }
  // Fewer than eight 1-bits are left before the 0-bit, all of them held.
  uint32_t ones = uint32_t(std::countr_one(bb.bits));
  skip_bits(bb, ones + 1);
  return fast_code_value(u + ones);
}

// Reads a difference code and turns it into the word's bit length, updating
// the average. Returns a value outside 0..24 for an impossible code.
template <class Reader>
[[gnu::always_inline]] inline int32_t get_fast_bit_length(Reader& bb, int32_t& avg) {
  uint32_t x = peek_8(bb);
  int32_t e;
  if (x != 0xFF) [[likely]] {
    uint16_t d = fast_decode_table[x];
    skip_bits(bb, d >> 8);
    e = int8_t(d & 0xFF);
  } else {
    if constexpr (std::is_same_v<Reader, BitUnpacker>) {
      // On a copy: the block loop's unpacker never has its address taken,
      // so it can stay in registers.
      BitUnpacker copy = bb;
      e = get_fast_long_code(copy);
      bb = copy;
    } else {
      e = get_fast_long_code(bb);
    }
    if (e == FAST_CODE_NONE) return -1;
  }
  int32_t s = avg;
  int32_t b = e + (s >> 8) + 1;
  avg = fast_avg_update(s, b);
  return b;
}

// Full form, from a BitBuffer (or a BitUnpacker, bit group by bit group).
template <class Reader>
[[gnu::always_inline]] inline int32_t get_word_fast_any(Reader& bb, int32_t& avg) {
  int32_t b = get_fast_bit_length(bb, avg);
  if (uint32_t(b) > 24) [[unlikely]] return WORD_END;
  if (b == 0) return 0;
  uint32_t v = get_bits(bb, uint32_t(b));
  uint32_t top = uint32_t(1) << (b - 1);
  return (v & top) ? -int32_t(v) : int32_t(v + top);
}

inline int32_t get_word_fast(BitBuffer& bb, int32_t& avg) { return get_word_fast_any(bb, avg); }

// A block loop's rare words (long difference codes, the buffer's ends),
// out of line.
[[gnu::noinline]] inline int32_t get_word_fast_out_of_line(BitUnpacker& bb, int32_t& avg) {
  return get_word_fast_any(bb, avg);
}

// A block loop's decoder. The reader is topped up to 56 bits or more
// before every word (while the cursor is clear of the buffer's ends), which
// holds any word with a difference code of up to 8 bits whole (8 + 24
// bits); its mantissa and sign are then taken without branching (a bit
// length of 0 gives a mantissa of 0 and no top bit). Other words go the
// general way, on copies, so that the loop's reader and average never have
// their addresses taken and can stay in registers.
[[gnu::always_inline]] inline int32_t get_word_fast(BitUnpacker& bb, int32_t& avg) {
  if (!bit_unpacker_top_up(bb) || (bb.bits & 0xFF) == 0xFF) [[unlikely]] {
    BitUnpacker copy = bb;
    int32_t avg_copy = avg;
    const int32_t v = get_word_fast_out_of_line(copy, avg_copy);
    bb = copy;
    avg = avg_copy;
    return v;
  }
  const uint64_t x = bb.bits;
  const uint32_t d = fast_decode_table[x & 0xFF];
  const uint32_t code_bits = d >> 8;
  const int32_t s = avg;
  const int32_t b = int8_t(d & 0xFF) + (s >> 8) + 1;
  avg = fast_avg_update(s, b);
  if (uint32_t(b) > 24) [[unlikely]] {
    skip_bits(bb, code_bits);
    return WORD_END;
  }
  const uint32_t v = uint32_t(x >> code_bits) & mask(uint32_t(b));
  const uint32_t top = pow2(uint32_t(b)) >> 1;
  const uint32_t negative = 0u - uint32_t((v & top) != 0);
  bb.bits = x >> (code_bits + uint32_t(b));
  bb.bits_held -= code_bits + uint32_t(b);
  return int32_t(((v + (top & ~negative)) ^ negative) - negative);
}

// Truncated form: when 0 < keep < b only the top `keep` bits of the
// magnitude are sent (the implied top bit and keep - 1 bits below it); the
// lower b - keep bits are zero. keep 0 (a lossless stream) reads the full
// form; a negative keep, which only a damaged header holds, has no field
// width, so any word but 0 is WORD_END.
template <class Reader>
inline int32_t get_word_fast(Reader& bb, int32_t& avg, int32_t keep) {
  int32_t b = get_fast_bit_length(bb, avg);
  if (uint32_t(b) > 24) [[unlikely]] return WORD_END;
  if (b == 0) return 0;
  if (keep < 0) [[unlikely]] return WORD_END;
  if (keep == 0 || keep >= b) {
    uint32_t v = get_bits(bb, uint32_t(b));
    uint32_t top = uint32_t(1) << (b - 1);
    return (v & top) ? -int32_t(v) : int32_t(v + top);
  }
  uint32_t v = get_bits(bb, uint32_t(keep));
  uint32_t top = uint32_t(1) << (keep - 1);
  uint32_t low = uint32_t(b - keep);
  return (v & top) ? -int32_t(v << low) : int32_t((v + top) << low);
}

// Reads one word for channel `ch` (0 or 1); uses the truncated form when the
// stream's hybrid_bits is not zero and smaller than the word's bit length.
inline int32_t get_word_fast(StreamContext& ctx, int ch) {
  return get_word_fast(ctx.main, ctx.words.fast.fast_avg[ch == 0 ? 0 : 1], ctx.header->hybrid_bits);
}
