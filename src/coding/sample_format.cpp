#include "coding/sample_format.h"

#include <cassert>

namespace {

inline int32_t read16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

inline int32_t read24(const uint8_t* p) {
  // Bytes 1 and 2 as a signed 16-bit value carry the sign.
  return int32_t(uint32_t(int32_t(int16_t(uint16_t(p[1] | p[2] << 8)))) << 8 | p[0]);
}

inline void write16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

inline void write24(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
}

inline int32_t clamp(int32_t v, const OutputLimits& l) { return v < l.low ? l.low : v > l.high ? l.high : v; }

}  // namespace

uint32_t pcm_to_values(const CodingPlan& plan, const uint8_t* pcm, uint32_t frames, int32_t* values, uint8_t* raw,
                       uint32_t crc) {
  const uint32_t count = plan.stereo ? 2 * frames : frames;
  if (!plan.three_bytes) {
    for (uint32_t i = 0; i < count; ++i, pcm += 2) {
      int32_t v = read16(pcm);
      values[i] = v;
      crc = checksum_step(crc, v);
    }
  } else if (!plan.raw_bits) {
    const int shift = plan.shift;
    for (uint32_t i = 0; i < count; ++i, pcm += 3) {
      int32_t v = read24(pcm) >> shift;
      values[i] = v;
      crc = checksum_step(crc, v);
    }
  } else if (!plan.stereo) {
    assert(raw != nullptr);
    for (uint32_t i = 0; i < frames; ++i, pcm += 3) {
      int32_t s = read24(pcm);
      values[i] = s >> 4;
      raw[i] = uint8_t(s & 15);
      crc = checksum_step(crc, s);
    }
  } else {
    assert(raw != nullptr);
    for (uint32_t i = 0; i < frames; ++i, pcm += 6) {
      int32_t l = read24(pcm), r = read24(pcm + 3);
      values[2 * i] = l >> 4;
      values[2 * i + 1] = r >> 4;
      raw[i] = uint8_t((l & 15) << 4 | (r & 15));
      crc = checksum_step(checksum_step(crc, l), r);
    }
  }
  return crc;
}

namespace {

// Specialised write loops: the checksum form and the limiting are fixed per
// call, so the common lossless loops carry no test for them.
template <bool HYBRID, bool LIMITED>
uint32_t write_16(const int32_t* values, uint32_t count, int shift, uint8_t* pcm, uint32_t checksum,
                  const OutputLimits& limits) {
  // A nonzero shift on 16-bit output moves each sample left within 16 bits.
  for (uint32_t i = 0; i < count; ++i, pcm += 2) {
    int32_t v = values[i];
    checksum = checksum_step(checksum, HYBRID ? v : int32_t(int16_t(uint16_t(v))));
    if (LIMITED) v = clamp(v, limits);
    write16(pcm, uint32_t(v) << shift);
  }
  return checksum;
}

template <bool LIMITED>
uint32_t write_24(const int32_t* values, uint32_t count, int shift, uint8_t* pcm, uint32_t checksum,
                  const OutputLimits& limits) {
  for (uint32_t i = 0; i < count; ++i, pcm += 3) {
    int32_t v = values[i];
    checksum = checksum_step(checksum, v);
    if (LIMITED) v = clamp(v, limits);
    write24(pcm, uint32_t(v) << shift);
  }
  return checksum;
}

}  // namespace

uint32_t values_to_pcm(const CodingPlan& plan, const int32_t* values, const uint8_t* raw, uint32_t frames,
                       uint8_t* pcm, uint32_t checksum) {
  const uint32_t count = plan.stereo ? 2 * frames : frames;
  const int shift = plan.shift;
  assert(shift >= 0 && shift < 32);
  const bool hybrid = plan.hybrid;
  const bool limited = plan.limit_output;
  const OutputLimits limits = plan.limits;
  if (!plan.three_bytes) {
    if (limited) return write_16<true, true>(values, count, shift, pcm, checksum, limits);
    if (hybrid) return write_16<true, false>(values, count, shift, pcm, checksum, limits);
    return write_16<false, false>(values, count, shift, pcm, checksum, limits);
  }
  if (!plan.raw_bits) {
    if (limited) return write_24<true>(values, count, shift, pcm, checksum, limits);
    return write_24<false>(values, count, shift, pcm, checksum, limits);
  }
  if (!plan.stereo) {
    assert(raw != nullptr);
    for (uint32_t i = 0; i < frames; ++i, pcm += 3) {
      int32_t s = int32_t(uint32_t(values[i]) << 4 | (raw[i] & 15u));
      checksum = checksum_step(checksum, s);
      write24(pcm, uint32_t(s));
    }
  } else {
    assert(raw != nullptr);
    for (uint32_t i = 0; i < frames; ++i, pcm += 6) {
      int32_t l = int32_t(uint32_t(values[2 * i]) << 4 | uint32_t(raw[i] >> 4));
      int32_t r = int32_t(uint32_t(values[2 * i + 1]) << 4 | (raw[i] & 15u));
      checksum = checksum_step(checksum_step(checksum, l), r);
      write24(pcm, uint32_t(l));
      write24(pcm + 3, uint32_t(r));
    }
  }
  return checksum;
}

bool pcm_drops_set_bits(const CodingPlan& plan, const uint8_t* pcm, uint32_t frames) {
  if (!plan.three_bytes || plan.raw_bits || plan.shift <= 0) return false;
  const uint32_t low = (uint32_t(1) << (plan.shift < 24 ? plan.shift : 24)) - 1;
  uint32_t seen = 0;
  const uint32_t count = plan.stereo ? 2 * frames : frames;
  for (uint32_t i = 0; i < count; ++i, pcm += 3) seen |= uint32_t(read24(pcm));
  return (seen & low) != 0;
}
