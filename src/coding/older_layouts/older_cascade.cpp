/*
 * Decodes frame by frame: words are read, passed through the prediction stages in a fixed order,
 * and stored interleaved, with the frame's raw value read last from the same bit reader.
 * Predictor, averages and reader live in the context, so successive calls continue one stream.
 */
#include "coding/older_layouts/older_cascade.h"

#include <cassert>

#include "coding/adaptive_weight.h"
#include "coding/cascade_stages.h"
#include "coding/coding_mode.h"
#include "coding/joint_stereo.h"
#include "coding/older_layouts/channel_pairing.h"
#include "coding/older_layouts/older_words.h"
#include "coding/raw_bits.h"

namespace {

// S5, then S4 when the stream has it.
int32_t unpack_s5_s4(PredictorState::Cascade::Channel& ch, int32_t x, bool s4, int32_t lo) {
  x = stage_unpack(x, ch.h5, ch.w5, lo);
  return s4 ? stage2_unpack(x, ch.h4, ch.d4, ch.w4, lo) : x;
}

// Each stage takes the previous one's output and adapts its own history and weights, so the order
// cannot change.
int32_t unpack_s3_s1(PredictorState::Cascade::Channel& ch, int32_t x, int32_t lo) {
  x = stage_unpack(x, ch.h3, ch.w3, lo);
  x = stage_unpack(x, ch.h2, ch.w2, lo);
  return stage_unpack(x, ch.h1, ch.w1, lo);
}

}  // namespace

uint32_t unpack_older_cascade(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  const CodingPlan& s = ctx.plan;
  assert(!s.raw_bits || raw != nullptr);
  const bool s4 = s.cascade_s4;
  const bool cross = s.cross_channel;  // X stages and plain stereo words
  const bool adaptive = s.words == WordCode::adaptive;
  const int32_t lo = s.weight_min;
  PredictorState::Cascade& c = ctx.pred_state.cascade;
  WordState::Lossless& ws = ctx.words.lossless;
  BitBuffer& bb = ctx.main;

  uint32_t f = 0;
  // A channel 0 end marker leaves the loop before any predictor stage runs, so f counts complete
  // frames only.
  for (; f < frames; ++f) {
    if (!s.stereo) {
      const int32_t x = get_older_word(ws, bb, 0, adaptive, false);
      if (x == WORD_END) break;
      values[f] = unpack_s3_s1(c.left, unpack_s5_s4(c.left, x, s4, lo), lo);
      if (s.raw_bits) raw[f] = uint8_t(get_raw_repeat(bb, 4, ctx.raw_last, ctx.raw_repeats));
      continue;
    }
    int32_t a, b;
    if (!get_older_stereo_words(ws, bb, ctx.averages, adaptive, false, cross, s.joint, a, b)) break;
    // X2 works on both channels before either enters S5, and X1 needs both results of S4, hence
    // the split into two helpers.
    if (cross) x2_unpack(c, a, b, lo);
    a = unpack_s5_s4(c.left, a, s4, lo);
    b = unpack_s5_s4(c.right, b, s4, lo);
    if (s4 && cross) x1_unpack(c, a, b, lo);
    a = unpack_s3_s1(c.left, a, lo);
    b = unpack_s3_s1(c.right, b, lo);
    if (s.joint) joint_stereo_inverse(a, b, a, b);
    values[2 * f] = a;
    values[2 * f + 1] = b;
    // One raw value covers the frame, 4 bits a channel; it must be read even if unwanted, since
    // the next frame's words follow it.
    if (s.raw_bits) raw[f] = uint8_t(get_raw_repeat(bb, 8, ctx.raw_last, ctx.raw_repeats));
  }
  return f;
}
