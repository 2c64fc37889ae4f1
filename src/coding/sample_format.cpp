/*
 * Turns PCM bytes into 32-bit sample values and back, advancing the checksum in the same pass over
 * the data. pcm_to_values and values_to_pcm pick a loop by sample width, raw bits, channels and
 * limiting. Each loop has a portable form and, where built, an SSE4.1 form that handles whole
 * groups and hands the tail to the portable one. Both forms must give identical bytes, values and
 * checksums, so a change to one belongs in the other too. Nothing is kept between calls: the
 * caller carries the checksum from block to block.
 */
#include "coding/sample_format.h"

#include <cassert>
#include <cstring>

#include "coding/simd_path.h"

#if TARSEL_HAVE_SSE41_PATH
#include <smmintrin.h>
#endif

namespace {

// The int16_t cast brings in the sign: bytes 00 80 give -32768, not 32768.
inline int32_t read16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// The shift is done unsigned because the upper part may be negative: bytes 00 00 80 give -32768
// first, then -8388608 after the shift by 8.
inline int32_t read24(const uint8_t* p) {
  // Bytes 1 and 2 as a signed 16-bit value carry the sign.
  return int32_t(uint32_t(int32_t(int16_t(uint16_t(p[1] | p[2] << 8)))) << 8 | p[0]);
}

inline void write16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Bits 24 to 31 are dropped, which leaves the 24-bit two's complement form: -1 becomes FF FF FF.
inline void write24(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
}

inline int32_t clamp(int32_t v, const OutputLimits& l) { return v < l.low ? l.low : v > l.high ? l.high : v; }

// Four checksum steps at once: crc x 3 + v four times over is
// crc x 81 + 27 v0 + 9 v1 + 3 v2 + v3, the same value in wrapping 32-bit
// arithmetic, with one multiply-add per four values left in the serial
// chain.
inline uint32_t checksum_step4(uint32_t crc, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3) {
  // With crc 1 and values 2, 3, 4, 5 the single steps give 5, 18, 58, 179; here 81 + (54 + 27) +
  // (12 + 5) is 179 too.
  return crc * 81 + ((v0 * 27 + v1 * 9) + (v2 * 3 + v3));
}

// Portable loops. `each(i)` converts value i and gives what the checksum
// sees of it; the values are independent, four go into one checksum step.
template <class Each>
inline uint32_t plain_loop(uint32_t count, uint32_t crc, Each each) {
  uint32_t i = 0;
  // A count of 10 takes two groups of four and two single steps. A count of 0 returns crc
  // untouched, which the SSE4.1 loops rely on when they leave no tail. `each` must run exactly
  // once per index, since it also stores the converted value.
  for (; i + 4 <= count; i += 4) {
    const uint32_t v0 = each(i), v1 = each(i + 1), v2 = each(i + 2), v3 = each(i + 3);
    crc = checksum_step4(crc, v0, v1, v2, v3);
  }
  for (; i < count; ++i) crc = checksum_step(crc, int32_t(each(i)));
  return crc;
}

uint32_t read_16(const uint8_t* pcm, uint32_t count, int32_t* values, uint32_t crc) {
  return plain_loop(count, crc, [&](uint32_t i) {
    const int32_t v = read16(pcm + 2 * i);
    values[i] = v;
    return uint32_t(v);
  });
}

uint32_t read_24(const uint8_t* pcm, uint32_t count, int shift, int32_t* values, uint32_t crc) {
  return plain_loop(count, crc, [&](uint32_t i) {
    const int32_t v = read24(pcm + 3 * i) >> shift;
    values[i] = v;
    return uint32_t(v);
  });
}

uint32_t read_24_raw_mono(const uint8_t* pcm, uint32_t frames, int32_t* values, uint8_t* raw, uint32_t crc) {
  return plain_loop(frames, crc, [&](uint32_t i) {
    const int32_t s = read24(pcm + 3 * i);
    // The arithmetic shift rounds down and the nibble is never negative, so the two parts restore
    // the sample: -20 gives -2 and 12, and -2 x 16 + 12 is -20.
    values[i] = s >> 4;
    raw[i] = uint8_t(s & 15);
    return uint32_t(s);
  });
}

uint32_t read_24_raw_stereo(const uint8_t* pcm, uint32_t frames, int32_t* values, uint8_t* raw, uint32_t crc) {
  // Steps by frame, not by value as plain_loop does, because one raw byte needs both samples.
  // Nibbles 12 (left) and 5 (right) give 12 x 16 + 5 = 197.
  for (uint32_t i = 0; i < frames; ++i, pcm += 6) {
    const int32_t l = read24(pcm), r = read24(pcm + 3);
    values[2 * i] = l >> 4;
    values[2 * i + 1] = r >> 4;
    raw[i] = uint8_t((l & 15) << 4 | (r & 15));
    crc = checksum_step(checksum_step(crc, l), r);
  }
  return crc;
}

// The checksum form and the limiting are fixed per call, so the common
// lossless loops carry no test for them.
template <bool HYBRID, bool LIMITED>
uint32_t write_16(const int32_t* values, uint32_t count, int shift, uint8_t* pcm, uint32_t crc,
                  const OutputLimits& limits) {
  // A nonzero shift on 16-bit output moves each sample left within 16 bits.
  return plain_loop(count, crc, [&](uint32_t i) {
    int32_t v = values[i];
    // Taken before the limiting, so the checksum follows the decoded value. For 40000 a lossless
    // stream counts -25536, a hybrid one 40000.
    const uint32_t seen = uint32_t(HYBRID ? v : int32_t(int16_t(uint16_t(v))));
    if (LIMITED) v = clamp(v, limits);
    // Limits apply to the unshifted value, so the shift comes after them. It works on unsigned
    // bits: -3 shifted by 2 stores F4 FF, which is -12.
    write16(pcm + 2 * i, uint32_t(v) << shift);
    return seen;
  });
}

// No HYBRID parameter is needed: with 3-byte samples the checksum takes the decoded value
// unchanged in either kind of stream.
template <bool LIMITED>
uint32_t write_24(const int32_t* values, uint32_t count, int shift, uint8_t* pcm, uint32_t crc,
                  const OutputLimits& limits) {
  return plain_loop(count, crc, [&](uint32_t i) {
    int32_t v = values[i];
    const uint32_t seen = uint32_t(v);
    if (LIMITED) v = clamp(v, limits);
    write24(pcm + 3 * i, uint32_t(v) << shift);
    return seen;
  });
}

uint32_t write_24_raw_mono(const int32_t* values, const uint8_t* raw, uint32_t frames, uint8_t* pcm, uint32_t crc) {
  return plain_loop(frames, crc, [&](uint32_t i) {
    // The left shift empties the low 4 bits, so the OR acts as an addition for negative values
    // too: -2 and nibble 12 give -32 + 12 = -20.
    const uint32_t s = uint32_t(values[i]) << 4 | (raw[i] & 15u);
    write24(pcm + 3 * i, s);
    return s;
  });
}

uint32_t write_24_raw_stereo(const int32_t* values, const uint8_t* raw, uint32_t frames, uint8_t* pcm,
                             uint32_t crc) {
  // Here i counts samples, not frames: i / 2 is the frame and an odd i is a right sample.
  return plain_loop(2 * frames, crc, [&](uint32_t i) {
    // Left takes the high nibble of its frame's raw value, right the low.
    const uint32_t nibble = (i & 1) ? raw[i / 2] & 15u : uint32_t(raw[i / 2] >> 4);
    const uint32_t s = uint32_t(values[i]) << 4 | nibble;
    write24(pcm + 3 * i, s);
    return s;
  });
}

#if TARSEL_HAVE_SSE41_PATH
// SSE4.1 loops: eight values a step in two registers, the tail (fewer than
// eight values, or four stereo frames) left to the portable loops. They
// keep the checksum in eight lanes: lane j sums the values at positions
// j mod 8, each step multiplying by 3^8 = 6561; at the end lane j counts
// 3^(7 - j) times and the checksum carried in enters lane 7, so the sum of
// the lanes is the serial checksum.
#define SSE41_FN [[gnu::target("sse4.1")]]
// The target attribute lets these functions use SSE4.1 while the rest of the file is built for the
// base instruction set. They may therefore run only after sse41_loops() has said yes.
#define SSE41_INLINE [[gnu::target("sse4.1"), gnu::always_inline]] inline

// The running checksum in split form. It means nothing as a checksum until checksum_lanes_sum has
// weighted and added the lanes, and positions count from the start of the loop, so only whole
// groups of eight may be added.
struct Lanes8 {
  __m128i a, b;  // positions 0-3 and 4-7
};

SSE41_INLINE Lanes8 checksum_lanes(uint32_t crc) {
  // Lane 7 has the final weight 1, and each step multiplies it by 6561, just as eight serial steps
  // multiply the incoming checksum by 3^8. With no step at all, the sum gives crc back.
  return {_mm_setzero_si128(), _mm_setr_epi32(0, 0, 0, int32_t(crc))};
}

SSE41_INLINE void checksum_lanes_add(Lanes8& c, __m128i a, __m128i b) {
  // _mm_mullo_epi32 keeps the low 32 bits of each product, so the lanes wrap exactly as the serial
  // checksum does.
  const __m128i step = _mm_set1_epi32(6561);
  c.a = _mm_add_epi32(_mm_mullo_epi32(c.a, step), a);
  c.b = _mm_add_epi32(_mm_mullo_epi32(c.b, step), b);
}

SSE41_INLINE uint32_t checksum_lanes_sum(Lanes8 c) {
  // The weights are 3^7 down to 3^0. Eight values of 1 after a checksum of 0 give 2187 + 729 + 243
  // + 81 + 27 + 9 + 3 + 1 = 3280, the same as eight serial steps.
  __m128i s = _mm_add_epi32(_mm_mullo_epi32(c.a, _mm_setr_epi32(2187, 729, 243, 81)),
                            _mm_mullo_epi32(c.b, _mm_setr_epi32(27, 9, 3, 1)));
  // Adds the swapped 64-bit halves, then the swapped neighbours, after which lane 0 holds the
  // total of all four lanes.
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return uint32_t(_mm_cvtsi128_si32(s));
}

// Unaligned loads and stores, so callers may pass pointers of any int32_t alignment.
SSE41_INLINE __m128i load4(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
SSE41_INLINE void store4(int32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The low 16 bits of each lane, sign-extended.
SSE41_INLINE __m128i low16(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }

// Signed 32-bit limits; equal to the scalar clamp as long as low is not above high.
SSE41_INLINE __m128i clamp4(__m128i v, __m128i low, __m128i high) {
  return _mm_min_epi32(_mm_max_epi32(v, low), high);
}

// Eight 24-bit samples (the low 3 bytes of each lane) as 24 PCM bytes.
SSE41_INLINE void store24x8(uint8_t* p, __m128i a, __m128i b) {
  // The indexes skip byte 3 of each lane, and -1 gives a zero byte, so the two shuffles can be
  // joined with OR. The first 16 bytes hold the four samples of a and 4 bytes of b.
  const __m128i pick_a = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i pick_b_first = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 4);
  const __m128i pick_b_rest = _mm_setr_epi8(5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1, -1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                   _mm_or_si128(_mm_shuffle_epi8(a, pick_a), _mm_shuffle_epi8(b, pick_b_first)));
  // Stores only 8 bytes, so that exactly 24 are written; a full 16-byte store would run past the
  // end of the output on the last group.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm_shuffle_epi8(b, pick_b_rest));
}

// 24 PCM bytes as eight samples shifted right (arithmetic) by `shift`
// (a count of 8 + shift): each sample's bytes go to the top of its lane.
SSE41_INLINE void load24x8(const uint8_t* p, __m128i shift, __m128i& a, __m128i& b) {
  // The -1 entries put a zero below each sample, leaving its sign bit at the top of the lane. One
  // arithmetic shift then both extends the sign and drops the low bits: bytes FF FF FF with shift
  // 4 become FFFFFF00, and shifting that by 12 gives -1.
  const __m128i spread = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Loads just bytes 16 to 23, keeping the read inside the 24 bytes of this group.
  const __m128i rest = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
  a = _mm_sra_epi32(_mm_shuffle_epi8(first, spread), shift);
  // The align step joins bytes 12 to 15 of the first load with the 8 of the second, so samples 4
  // to 7 lie at bytes 0 to 11 and the same spread pattern fits.
  b = _mm_sra_epi32(_mm_shuffle_epi8(_mm_alignr_epi8(rest, first, 12), spread), shift);
}

SSE41_FN uint32_t read_16_sse41(const uint8_t* pcm, uint32_t count, int32_t* values, uint32_t crc) {
  Lanes8 c = checksum_lanes(crc);
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcm + 2 * i));
    // The widening is signed and takes the low four samples; the byte shift brings the upper four
    // down for the second register.
    const __m128i a = _mm_cvtepi16_epi32(x), b = _mm_cvtepi16_epi32(_mm_srli_si128(x, 8));
    store4(values + i, a);
    store4(values + i + 4, b);
    checksum_lanes_add(c, a, b);
  }
  // The lane sum is the serial checksum after i values, so the portable loop can go on from there
  // with the 0 to 7 values left.
  return read_16(pcm + 2 * i, count - i, values + i, checksum_lanes_sum(c));
}

SSE41_FN uint32_t read_24_sse41(const uint8_t* pcm, uint32_t count, int shift, int32_t* values, uint32_t crc) {
  // For shifts of 24 to 31 this count passes 31, where _mm_sra_epi32 fills the lane with the sign.
  // That agrees with the portable loop, since a 24-bit sample shifted that far is also just its
  // sign.
  const __m128i count_bits = _mm_cvtsi32_si128(8 + shift);
  Lanes8 c = checksum_lanes(crc);
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i a, b;
    load24x8(pcm + 3 * i, count_bits, a, b);
    store4(values + i, a);
    store4(values + i + 4, b);
    checksum_lanes_add(c, a, b);
  }
  return read_24(pcm + 3 * i, count - i, shift, values + i, checksum_lanes_sum(c));
}

SSE41_FN uint32_t read_24_raw_mono_sse41(const uint8_t* pcm, uint32_t frames, int32_t* values, uint8_t* raw,
                                         uint32_t crc) {
  // A count of 8 only extends the sign, so a and b hold whole samples. The checksum needs them
  // whole; the shift by 4 is applied separately when the values are stored.
  const __m128i count_bits = _mm_cvtsi32_si128(8);
  const __m128i nibble = _mm_set1_epi32(15);
  Lanes8 c = checksum_lanes(crc);
  uint32_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    __m128i a, b;
    load24x8(pcm + 3 * i, count_bits, a, b);
    store4(values + i, _mm_srai_epi32(a, 4));
    store4(values + i + 4, _mm_srai_epi32(b, 4));
    // Two packs narrow the nibbles from 32 to 16 to 8 bits. Values of 0 to 15 never reach the
    // saturation limits, and the low 8 bytes hold the raw values in frame order.
    const __m128i low = _mm_packus_epi32(_mm_and_si128(a, nibble), _mm_and_si128(b, nibble));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(raw + i), _mm_packus_epi16(low, low));
    checksum_lanes_add(c, a, b);
  }
  return read_24_raw_mono(pcm + 3 * i, frames - i, values + i, raw + i, checksum_lanes_sum(c));
}

SSE41_FN uint32_t read_24_raw_stereo_sse41(const uint8_t* pcm, uint32_t frames, int32_t* values, uint8_t* raw,
                                           uint32_t crc) {
  const __m128i count_bits = _mm_cvtsi32_si128(8);
  const __m128i nibble = _mm_set1_epi32(15);
  // A frame's raw value, left nibble x 16 + right nibble, forms in the
  // low byte of its left lane; these gather those bytes of four frames.
  const __m128i pick_a = _mm_setr_epi8(0, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  // Places the two bytes of b after those of a, so the OR below gives four raw values in frame
  // order.
  const __m128i pick_b = _mm_setr_epi8(-1, -1, 0, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  Lanes8 c = checksum_lanes(crc);
  uint32_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    __m128i a, b;
    load24x8(pcm + 6 * f, count_bits, a, b);
    store4(values + 2 * f, _mm_srai_epi32(a, 4));
    store4(values + 2 * f + 4, _mm_srai_epi32(b, 4));
    const __m128i na = _mm_and_si128(a, nibble), nb = _mm_and_si128(b, nibble);
    // Lanes run left, right, left, right. The 64-bit shift moves each right nibble down into its
    // left lane, beside the left nibble already shifted by 4: nibbles 10 and 3 give 163. The right
    // lanes hold leftovers that pick_a does not select.
    const __m128i ra = _mm_or_si128(_mm_slli_epi32(na, 4), _mm_srli_epi64(na, 32));
    const __m128i rb = _mm_or_si128(_mm_slli_epi32(nb, 4), _mm_srli_epi64(nb, 32));
    const int32_t four = _mm_cvtsi128_si32(_mm_or_si128(_mm_shuffle_epi8(ra, pick_a), _mm_shuffle_epi8(rb, pick_b)));
    // Copies exactly four bytes and needs no alignment of raw.
    std::memcpy(raw + f, &four, 4);
    checksum_lanes_add(c, a, b);
  }
  return read_24_raw_stereo(pcm + 6 * f, frames - f, values + 2 * f, raw + f, checksum_lanes_sum(c));
}

// Without a shift (nearly every stream) the lossless checksum values are
// the output samples themselves.
template <bool HYBRID, bool LIMITED, bool SHIFTED>
SSE41_INLINE uint32_t write_16_lanes(const int32_t* values, uint32_t count, int shift, uint8_t* pcm, uint32_t crc,
                                     const OutputLimits& limits) {
  const __m128i shift_bits = _mm_cvtsi32_si128(shift);
  const __m128i low = _mm_set1_epi32(limits.low), high = _mm_set1_epi32(limits.high);
  Lanes8 c = checksum_lanes(crc);
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i a = load4(values + i), b = load4(values + i + 4);
    if (HYBRID) {
      checksum_lanes_add(c, a, b);
    } else {
      // The checksum takes its values before the limiting and the shift, in the same order as
      // write_16.
      checksum_lanes_add(c, low16(a), low16(b));
    }
    if (LIMITED) a = clamp4(a, low, high), b = clamp4(b, low, high);
    if (SHIFTED) a = _mm_sll_epi32(a, shift_bits), b = _mm_sll_epi32(b, shift_bits);
    // Both are within 16 bits: the saturating pack keeps them as they are.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 2 * i), _mm_packs_epi32(low16(a), low16(b)));
  }
  return write_16<HYBRID, LIMITED>(values + i, count - i, shift, pcm + 2 * i, checksum_lanes_sum(c), limits);
}

template <bool HYBRID, bool LIMITED>
SSE41_FN uint32_t write_16_sse41(const int32_t* values, uint32_t count, int shift, uint8_t* pcm, uint32_t crc,
                                 const OutputLimits& limits) {
  // Settles the shift once per call, so the loop for unshifted streams has no shift instruction.
  // Both forms return the same result for shift 0.
  if (shift == 0) return write_16_lanes<HYBRID, LIMITED, false>(values, count, 0, pcm, crc, limits);
  return write_16_lanes<HYBRID, LIMITED, true>(values, count, shift, pcm, crc, limits);
}

template <bool LIMITED>
SSE41_FN uint32_t write_24_sse41(const int32_t* values, uint32_t count, int shift, uint8_t* pcm, uint32_t crc,
                                 const OutputLimits& limits) {
  const __m128i shift_bits = _mm_cvtsi32_si128(shift);
  const __m128i low = _mm_set1_epi32(limits.low), high = _mm_set1_epi32(limits.high);
  Lanes8 c = checksum_lanes(crc);
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i a = load4(values + i), b = load4(values + i + 4);
    // Has to stay above the clamp: the checksum covers the unlimited values.
    checksum_lanes_add(c, a, b);
    if (LIMITED) a = clamp4(a, low, high), b = clamp4(b, low, high);
    // Bits shifted beyond 24 land in byte 3 of a lane, which store24x8 leaves out, as write24
    // does.
    store24x8(pcm + 3 * i, _mm_sll_epi32(a, shift_bits), _mm_sll_epi32(b, shift_bits));
  }
  return write_24<LIMITED>(values + i, count - i, shift, pcm + 3 * i, checksum_lanes_sum(c), limits);
}

SSE41_FN uint32_t write_24_raw_mono_sse41(const int32_t* values, const uint8_t* raw, uint32_t frames, uint8_t* pcm,
                                          uint32_t crc) {
  const __m128i nibble = _mm_set1_epi32(15);
  Lanes8 c = checksum_lanes(crc);
  uint32_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    // Takes exactly eight raw bytes, one for each sample of the group.
    const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(raw + i));
    const __m128i ra = _mm_and_si128(_mm_cvtepu8_epi32(r), nibble);
    // The byte shift brings raw values 4 to 7 to the front, since the widening reads only the
    // lowest four bytes.
    const __m128i rb = _mm_and_si128(_mm_cvtepu8_epi32(_mm_srli_si128(r, 4)), nibble);
    const __m128i a = _mm_or_si128(_mm_slli_epi32(load4(values + i), 4), ra);
    const __m128i b = _mm_or_si128(_mm_slli_epi32(load4(values + i + 4), 4), rb);
    checksum_lanes_add(c, a, b);
    store24x8(pcm + 3 * i, a, b);
  }
  return write_24_raw_mono(values + i, raw + i, frames - i, pcm + 3 * i, checksum_lanes_sum(c));
}

SSE41_FN uint32_t write_24_raw_stereo_sse41(const int32_t* values, const uint8_t* raw, uint32_t frames,
                                            uint8_t* pcm, uint32_t crc) {
  const __m128i nibble = _mm_set1_epi32(15);
  // Each frame's raw value into both of its lanes.
  const __m128i spread_a = _mm_setr_epi8(0, -1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 1, -1, -1, -1);
  const __m128i spread_b = _mm_setr_epi8(2, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1, 3, -1, -1, -1);
  Lanes8 c = checksum_lanes(crc);
  uint32_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    int32_t four;
    std::memcpy(&four, raw + f, 4);
    // All four raw bytes sit in lane 0; the shuffles widen them, with the -1 entries clearing the
    // upper bytes so that the shift by 4 below leaves a clean 0 to 15.
    const __m128i r = _mm_cvtsi32_si128(four);
    const __m128i xa = _mm_shuffle_epi8(r, spread_a), xb = _mm_shuffle_epi8(r, spread_b);
    // Left lanes the high nibble, right lanes (16-bit words 2-3 and 6-7)
    // the low one.
    const __m128i ra = _mm_blend_epi16(_mm_srli_epi32(xa, 4), _mm_and_si128(xa, nibble), 0xCC);
    const __m128i rb = _mm_blend_epi16(_mm_srli_epi32(xb, 4), _mm_and_si128(xb, nibble), 0xCC);
    // The nibble fills the 4 bits emptied by the shift. Raw value 163 adds 10 to the left sample
    // and 3 to the right.
    const __m128i a = _mm_or_si128(_mm_slli_epi32(load4(values + 2 * f), 4), ra);
    const __m128i b = _mm_or_si128(_mm_slli_epi32(load4(values + 2 * f + 4), 4), rb);
    checksum_lanes_add(c, a, b);
    store24x8(pcm + 6 * f, a, b);
  }
  return write_24_raw_stereo(values + 2 * f, raw + f, frames - f, pcm + 6 * f, checksum_lanes_sum(c));
}
#endif

// Asked on every conversion call, so a path chosen with select_simd_path takes effect from the
// next block. A block never mixes paths, and the checksum can pass from one to the other.
inline bool sse41_loops() {
#if TARSEL_HAVE_SSE41_PATH
  return simd_path() == SimdPath::sse41;
#else
  return false;
#endif
}

}  // namespace

// The loop of a layout on the path in use (`sse41` set by the caller).
#if TARSEL_HAVE_SSE41_PATH
#define TARSEL_PICK(name, ...) (sse41 ? name##_sse41 __VA_ARGS__ : name __VA_ARGS__)
#else
// Template arguments such as <true, true> contain a comma that splits them into several macro
// arguments; __VA_ARGS__ joins them again.
#define TARSEL_PICK(name, ...) name __VA_ARGS__
#endif

uint32_t pcm_to_values(const CodingPlan& plan, const uint8_t* pcm, uint32_t frames, int32_t* values, uint8_t* raw,
                       uint32_t crc) {
  const uint32_t count = plan.stereo ? 2 * frames : frames;
  // Not read in plain-only builds, where TARSEL_PICK ignores it.
  [[maybe_unused]] const bool sse41 = sse41_loops();
  if (!plan.three_bytes) return TARSEL_PICK(read_16)(pcm, count, values, crc);
  // raw may be null up to here; only the raw-bit loops write to it. Those take no shift from the
  // plan, as their split is fixed at 4 bits.
  if (!plan.raw_bits) return TARSEL_PICK(read_24)(pcm, count, plan.shift, values, crc);
  assert(raw != nullptr);
  if (!plan.stereo) return TARSEL_PICK(read_24_raw_mono)(pcm, frames, values, raw, crc);
  return TARSEL_PICK(read_24_raw_stereo)(pcm, frames, values, raw, crc);
}

uint32_t values_to_pcm(const CodingPlan& plan, const int32_t* values, const uint8_t* raw, uint32_t frames,
                       uint8_t* pcm, uint32_t checksum) {
  const uint32_t count = plan.stereo ? 2 * frames : frames;
  const int shift = plan.shift;
  // Shifting a 32-bit value by 32 or more is undefined in the portable loops, so the plan has to
  // stay within this range.
  assert(shift >= 0 && shift < 32);
  const OutputLimits limits = plan.limits;
  [[maybe_unused]] const bool sse41 = sse41_loops();
  if (!plan.three_bytes) {
    // Limiting is tested first and implies the HYBRID checksum, which sees the whole decoded
    // value.
    if (plan.limit_output) return TARSEL_PICK(write_16, <true, true>)(values, count, shift, pcm, checksum, limits);
    if (plan.hybrid) return TARSEL_PICK(write_16, <true, false>)(values, count, shift, pcm, checksum, limits);
    return TARSEL_PICK(write_16, <false, false>)(values, count, shift, pcm, checksum, limits);
  }
  if (!plan.raw_bits) {
    if (plan.limit_output) return TARSEL_PICK(write_24, <true>)(values, count, shift, pcm, checksum, limits);
    return TARSEL_PICK(write_24, <false>)(values, count, shift, pcm, checksum, limits);
  }
  assert(raw != nullptr);
  if (!plan.stereo) return TARSEL_PICK(write_24_raw_mono)(values, raw, frames, pcm, checksum);
  return TARSEL_PICK(write_24_raw_stereo)(values, raw, frames, pcm, checksum);
#undef TARSEL_PICK
}

bool pcm_drops_set_bits(const CodingPlan& plan, const uint8_t* pcm, uint32_t frames) {
  if (!plan.three_bytes || plan.raw_bits || plan.shift <= 0) return false;
  // Shift 4 gives the mask 15. The cap at 24 makes larger shifts cover the whole sample and keeps
  // the shift of 1 defined.
  const uint32_t low = (uint32_t(1) << (plan.shift < 24 ? plan.shift : 24)) - 1;
  uint32_t seen = 0;
  const uint32_t count = plan.stereo ? 2 * frames : frames;
  // One OR over all samples is enough, as a single set bit anywhere counts: with shift 4, samples
  // 0x120 and 0x348 give 0x368, and masking with 15 leaves 8. Sign bits above bit 23 lie outside
  // the mask.
  for (uint32_t i = 0; i < count; ++i, pcm += 3) seen |= uint32_t(read24(pcm));
  return (seen & low) != 0;
}
