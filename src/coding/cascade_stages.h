// The cascade's stages one value at a time, both directions (cascade.h
// describes the cascade). Each stage predicts from its history with a
// weight in 1/256; the compressor's lower weight limit is CASCADE_MIN, the
// decompressor's `lo` (the plan's weight_min, which is CASCADE_MIN for every
// stream of the current layout).
#pragma once

#include <cstdint>

#include "coding/adaptive_weight.h"
#include "coding/stream_context.h"

constexpr int32_t CASCADE_MAX = 256;
constexpr int32_t CASCADE_MIN = -256;

// A first-order stage, compressor side: the output is the input less the
// prediction from the stage's previous input.
inline int32_t stage_pack(int32_t x, int32_t& h, int32_t& w) {
  const int32_t e = wrap_sub(x, predict_256(w, h));
  w = weight_step(w, h, e, CASCADE_MIN, CASCADE_MAX);
  h = x;
  return e;
}

inline int32_t stage_unpack(int32_t e, int32_t& h, int32_t& w, int32_t lo) {
  const int32_t x = wrap_add(e, predict_256(w, h));
  w = weight_step(w, h, e, lo, CASCADE_MAX);
  h = x;
  return x;
}

// S4: the history is the input of two frames back, passed through a delay.
inline int32_t stage2_pack(int32_t x, int32_t& h, int32_t& d, int32_t& w) {
  const int32_t e = wrap_sub(x, predict_256(w, h));
  w = weight_step(w, h, e, CASCADE_MIN, CASCADE_MAX);
  h = d;
  d = x;
  return e;
}

inline int32_t stage2_unpack(int32_t e, int32_t& h, int32_t& d, int32_t& w, int32_t lo) {
  const int32_t x = wrap_add(e, predict_256(w, h));
  w = weight_step(w, h, e, lo, CASCADE_MAX);
  h = d;
  d = x;
  return x;
}

// An inverse cross stage: `first` is restored with the prediction from the
// stage's history, `second` with the prediction from the restored first,
// which then becomes the history.
inline void cross_unpack(int32_t& first, int32_t& second, int32_t& history, int32_t& w_first, int32_t& w_second,
                         int32_t lo) {
  const int32_t x_first = wrap_add(first, predict_256(w_first, history));
  w_first = weight_step(w_first, history, first, lo, CASCADE_MAX);
  const int32_t x_second = wrap_add(second, predict_256(w_second, x_first));
  w_second = weight_step(w_second, x_first, second, lo, CASCADE_MAX);
  history = x_second;
  first = x_first, second = x_second;
}

// On a stereo pair (a, b): X2 restores right from the previous left S5
// output, then left from this right one; X1 left from the previous right S3
// output, then right from this left one.
inline void x2_unpack(PredictorState::Cascade& c, int32_t& a, int32_t& b, int32_t lo) {
  cross_unpack(b, a, c.x2_history, c.x2_weight_right, c.x2_weight_left, lo);
}

inline void x1_unpack(PredictorState::Cascade& c, int32_t& a, int32_t& b, int32_t lo) {
  cross_unpack(a, b, c.x1_history, c.x1_weight_left, c.x1_weight_right, lo);
}
