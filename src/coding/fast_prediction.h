// The two quick lossless predictors, both sending their residuals with the
// fast word code.
//
// Very fast (FLAG_FAST): a fixed second-order rule, prediction = last +
// delta (2 x previous - the one before), no adaptive state. In stereo the
// two residuals go as (eL + eR) >> 1 on channel 0 and eL - eR on channel 1.
// Raw low bits (FLAG_OVER_20) travel as a plain 4- or 8-bit field.
//
// Fast (neither FLAG_FAST nor FLAG_PASSES): one adaptive first-order stage
// per channel, prediction = last + ((delta x w + 128) >> 8), the weight w in
// 1/256 kept within 0..256 and stepped towards sign agreement of the last
// step and the residual. In stereo channel 0 carries eL - eR and channel 1,
// chosen frame by frame from running magnitude averages, carries mid, eL
// or eR, whichever is expected to be smallest. Raw low bits use the repeat
// scheme.
//
// State: the context's PredictorState::VeryFast or ::Fast per channel, and
// (fast stereo) the mid, left and right PairAverages; worked on in locals
// during a call and stored back at its end.
//
// Mode function contract: `values` holds frames x channels sample values,
// interleaved left, right; `raw` holds one raw value per frame when the
// stream has FLAG_OVER_20 (else it is not used, may be null). Each frame's raw value is sent right
// after its words. The decoders return the frames completed, fewer than
// asked only when a word decoder returned WORD_END; state then stays as it
// was after the last completed frame.
#pragma once

#include <cstdint>

#include "coding/stream_context.h"

// One channel of the fast predictor (also of the older fast hybrid form).
// Prediction from the state before the frame; then the weight moves towards
// agreement of the last step's direction and the residual's sign (a zero
// residual agrees only with a falling step), and x becomes the last value.
inline int32_t fast_channel_predict(const PredictorState::Fast& c) {
  const int32_t scaled = int32_t(uint32_t(c.delta) * uint32_t(c.weight) + 128u);
  return int32_t(uint32_t(c.last) + uint32_t(scaled >> 8));
}

// Agreement is close to a coin toss, so the step is formed without
// branches: up by 1 below 256 on agreement, else down by 1 above 0 (the
// weight never leaves 0..256).
inline void fast_channel_update(PredictorState::Fast& c, int32_t x, int32_t e) {
  const int32_t agree = int32_t((c.delta >= 0) == (e > 0));
  c.weight += (agree & int32_t(c.weight != 256)) - ((agree ^ 1) & int32_t(c.weight != 0));
  c.delta = int32_t(uint32_t(x) - uint32_t(c.last));
  c.last = x;
}

void pack_very_fast(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames);
uint32_t unpack_very_fast(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames);

void pack_fast(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames);
uint32_t unpack_fast(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames);
