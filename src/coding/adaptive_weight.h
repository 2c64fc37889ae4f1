// The weight rule shared by the decorrelation passes and the cascade stages
// (the lower limits a stream uses are in its coding plan, coding_plan.h).
//
// A stage predicts from a history value h with a weight w in fixed point
// (units of 1/512 for lossless passes, 1/256 for cascade stages and hybrid
// passes) and, once its output e for the frame is known, moves w one step
// towards agreement of signs: no step when h or e is 0, down on opposite
// signs, up otherwise, never past the limits. Prediction uses the weight
// from before the step. All arithmetic wraps in 32 bits, identically on
// both sides, so even products that overflow decode exactly.
#pragma once

#include <cstdint>

inline int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrap_sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// (w * h + 256) >> 9, in 32 bits.
inline int32_t predict_512(int32_t w, int32_t h) { return int32_t(uint32_t(w) * uint32_t(h) + 256) >> 9; }
// (w * h + 128) >> 8, in 32 bits.
inline int32_t predict_256(int32_t w, int32_t h) { return int32_t(uint32_t(w) * uint32_t(h) + 128) >> 8; }

// Weights start at 0 and never leave [lo, hi]. Whether the signs agree is
// close to a coin toss on real signals, so the step is computed without
// branches: the sign of the 64-bit product h * e is +1 when the signs agree,
// -1 when they differ and 0 when either is 0; then it is clamped.
inline int32_t weight_step(int32_t w, int32_t h, int32_t e, int32_t lo, int32_t hi) {
  const int64_t p = int64_t(h) * e;
  w += int32_t(p > 0) - int32_t(p < 0);
  w = w > hi ? hi : w;
  return w < lo ? lo : w;
}
