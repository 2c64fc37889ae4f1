// The cascade's stages one value at a time, both directions (cascade.h
// describes the cascade). Each stage predicts from its history with a
// weight in 1/256; the compressor's lower weight limit is CASCADE_MIN, the
// decompressor's `lo` (decoder_weight_min, which is CASCADE_MIN for every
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

// The inverse cross stages on a stereo pair (a, b): X2 restores right from
// the previous left S5 output, then left from this right one; X1 left from
// the previous right S3 output, then right from this left one.
inline void x2_unpack(PredictorState::Cascade& c, int32_t& a, int32_t& b, int32_t lo) {
  const int32_t b6 = wrap_add(b, predict_256(c.x2_weight_right, c.x2_history));
  c.x2_weight_right = weight_step(c.x2_weight_right, c.x2_history, b, lo, CASCADE_MAX);
  const int32_t a6 = wrap_add(a, predict_256(c.x2_weight_left, b6));
  c.x2_weight_left = weight_step(c.x2_weight_left, b6, a, lo, CASCADE_MAX);
  c.x2_history = a6;
  a = a6, b = b6;
}

inline void x1_unpack(PredictorState::Cascade& c, int32_t& a, int32_t& b, int32_t lo) {
  const int32_t a3 = wrap_add(a, predict_256(c.x1_weight_left, c.x1_history));
  c.x1_weight_left = weight_step(c.x1_weight_left, c.x1_history, a, lo, CASCADE_MAX);
  const int32_t b3 = wrap_add(b, predict_256(c.x1_weight_right, a3));
  c.x1_weight_right = weight_step(c.x1_weight_right, a3, b, lo, CASCADE_MAX);
  c.x1_history = b3;
  a = a3, b = b3;
}
