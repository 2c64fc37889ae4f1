// Reference word coders, written for plainness, not speed:
//
// Adaptive lossless code (default and high modes). Three levels with
// parameters from running magnitude averages; a word takes level 0 when its
// magnitude a is below 2^k0 (bit 0, then k0 bits), level 1 when a - 2^k0 is
// below 2^k1 (bits 1, 0, then k1 bits), else level 2: a unary prefix n of
// (a2 >> k2) + 2 and the low k2 bits, or from n = 24 on the escape of 24
// ones, a 0 and 24 raw bits. A sign bit follows every nonzero word. Only the
// levels reached update their averages. In high mode on samples of up to 20
// bits, zero words are gathered into runs while both channels' level-0
// averages are below 32; a run of r is u = bit_length(r) ones, a 0 and the
// low u - 1 bits of r; a lone 0 bit announces that no run starts.
//
// Fast code (very fast and fast modes). A word's bit length b is sent as its
// difference e from the predicted length (avg >> 8) + 1: e = 0 is 0,0,
// e = -1 is 0,1, e >= 1 is 3e - 2 ones and a 0, e = -2j is 3j - 1 ones and a
// 0, e = -(2j + 1) is 3j ones and a 0. Then b bits: the magnitude below its
// top bit for a positive word, the whole magnitude for a negative one.
#pragma once

#include <cstdint>

#include "coding/reference/reference_bits.h"

inline uint32_t ref_bit_length(uint64_t v) {
  uint32_t n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

// Low 32 bits as a signed value: the format's wrap-around.
inline int64_t ref_wrap(int64_t v) { return int64_t(int32_t(uint32_t(uint64_t(v)))); }
inline uint32_t ref_wrap_u(uint64_t v) { return uint32_t(v); }

inline uint32_t ref_magnitude(int32_t v) { return uint32_t(v < 0 ? -int64_t(v) : int64_t(v)); }

struct ReferenceWords {
  bool zero_runs = false;  // run codes in use (high mode, up to 20 bits)
  uint32_t avg0[2] = {0, 0}, avg1[2] = {0, 0}, avg2[2] = {0, 0};
  uint32_t zero_run = 0;
  int64_t fast_avg[2] = {0, 0};
};

inline void ref_put_run(ReferenceBits& s, uint32_t r) {
  uint32_t u = ref_bit_length(r);
  ref_put_unary(s, u);
  if (u > 1) ref_put_field(s, r - (uint64_t(1) << (u - 1)), int(u - 1));
}

inline void ref_send_lossless(ReferenceWords& w, ReferenceBits& s, int32_t value, int ch) {
  const uint64_t a = ref_magnitude(value);
  if (w.zero_runs) {
    if (w.zero_run > 0) {
      if (value == 0) {
        ++w.zero_run;
        return;
      }
      ref_put_run(s, w.zero_run);
      w.zero_run = 0;
    } else if (w.avg0[0] < 32 && w.avg0[1] < 32) {
      if (value == 0) {
        w.zero_run = 1;
        return;
      }
      ref_put_bit(s, false);
    }
  }
  uint32_t& avg0 = w.avg0[ch];
  const uint32_t k0 = ref_bit_length(ref_wrap_u(uint64_t(avg0) + (avg0 >> 3) + 64) >> 7);
  avg0 = ref_wrap_u(uint64_t(avg0) - (ref_wrap_u(uint64_t(avg0) + 32) >> 6) + a);
  if (a < (uint64_t(1) << k0)) {
    ref_put_bit(s, false);
    ref_put_field(s, a, int(k0));
  } else {
    const uint64_t a1 = a - (uint64_t(1) << k0);
    uint32_t& avg1 = w.avg1[ch];
    const uint32_t k1 = ref_bit_length(ref_wrap_u(uint64_t(avg1) + (avg1 >> 4) + 32) >> 6);
    avg1 = ref_wrap_u(uint64_t(avg1) - (ref_wrap_u(uint64_t(avg1) + 16) >> 5) + a1);
    if (a1 < (uint64_t(1) << k1)) {
      ref_put_bit(s, true);
      ref_put_bit(s, false);
      ref_put_field(s, a1, int(k1));
    } else {
      const uint64_t a2 = a1 - (uint64_t(1) << k1);
      uint32_t& avg2 = w.avg2[ch];
      const uint32_t k2 = ref_bit_length(ref_wrap_u(uint64_t(avg2) + 16) >> 5);
      avg2 = ref_wrap_u(uint64_t(avg2) - (ref_wrap_u(uint64_t(avg2) + 8) >> 4) + a2);
      const uint64_t n = (a2 >> k2) + 2;
      if (n < 24) {
        ref_put_unary(s, n);
        ref_put_field(s, a2 & ((uint64_t(1) << k2) - 1), int(k2));
      } else {
        ref_put_unary(s, 24);
        ref_put_field(s, a2 & 0xFFFFFF, 24);
      }
    }
  }
  if (value > 0) ref_put_bit(s, false);
  if (value < 0) ref_put_bit(s, true);
}

inline void ref_flush_lossless(ReferenceWords& w, ReferenceBits& s) {
  if (w.zero_run > 0) {
    ref_put_run(s, w.zero_run);
    w.zero_run = 0;
  }
}

inline void ref_send_fast(ReferenceWords& w, ReferenceBits& s, int32_t value, int ch) {
  int64_t& avg = w.fast_avg[ch == 0 ? 0 : 1];
  const uint64_t m = ref_magnitude(value);
  const int64_t b = ref_bit_length(m);
  const int64_t e = b - (avg >> 8) - 1;
  avg = ref_wrap(avg - ((avg + 16) >> 5) + 8 * b);
  if (e == 0) {
    ref_put_bit(s, false);
    ref_put_bit(s, false);
  } else if (e == -1) {
    ref_put_bit(s, false);
    ref_put_bit(s, true);
  } else if (e >= 1) {
    ref_put_unary(s, uint64_t(3 * e - 2));
  } else if ((-e) % 2 == 0) {
    ref_put_unary(s, uint64_t(3 * (-e / 2) - 1));
  } else {
    ref_put_unary(s, uint64_t(3 * ((-e - 1) / 2)));
  }
  if (b >= 1) ref_put_field(s, value > 0 ? m - (uint64_t(1) << (b - 1)) : m, int(b));
}
