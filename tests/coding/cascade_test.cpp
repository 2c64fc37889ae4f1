// The default-mode cascade: first-frame behaviour (including the two
// cross-stage weights that move on the first stereo frame), S4's two-frame
// history, and the joint-stereo transform at its extremes.
#include <gtest/gtest.h>

#include <vector>

#include "coding/cascade.h"
#include "coding/coding_harness.h"
#include "coding/joint_stereo.h"

namespace {

// All histories start at 0, so the first frame's residuals are the values
// themselves. In stereo, X1's right weight and X2's left weight predict
// from a value of the same frame and do move; no other weight does.
TEST(Cascade, FirstFrame) {
  struct Case {
    uint32_t flags;
    std::vector<int32_t> frame;
    int32_t x2_weight_left, x1_weight_right;
  };
  const Case cases[] = {
      {DEFAULT_MONO, {-1234}, 0, 0},
      {DEFAULT_STEREO, {1000, -500}, -1, -1},
      {DEFAULT_STEREO, {1000, 500}, 1, 1},
      {DEFAULT_STEREO, {0, 500}, 0, 0},
  };
  for (const Case& c : cases) {
    EncodeSession enc(c.flags);
    enc.code(pack_cascade, c.frame);
    const PredictorState::Cascade& s = enc.ctx.pred_state.cascade;
    for (const PredictorState::Cascade::Channel& ch : {s.left, s.right}) {
      for (int32_t w : {ch.w1, ch.w2, ch.w3, ch.w4, ch.w5}) EXPECT_EQ(w, 0);
    }
    EXPECT_EQ(s.x1_weight_left, 0);
    EXPECT_EQ(s.x2_weight_right, 0);
    EXPECT_EQ(s.x2_weight_left, c.x2_weight_left);
    EXPECT_EQ(s.x1_weight_right, c.x1_weight_right);
    EXPECT_EQ(DecodeSession(c.flags, enc.finish()).words(c.frame.size()), c.frame);
  }
}

// S4 predicts from its own input of two frames back. With its weight at
// 256 (a prediction equal to the history) and inputs 10, 20, 30, 40 (small
// enough that the other stages, whose weights start at 0, predict 0), the
// residuals are 10, 20, 30 - 10 and 40 - 20. The decoder, given the same
// weight, restores the inputs.
TEST(Cascade, S4LooksTwoFramesBack) {
  const std::vector<int32_t> values = {10, 20, 30, 40};
  EncodeSession enc(DEFAULT_MONO);
  PredictorState::Cascade::Channel& s4 = enc.ctx.pred_state.cascade.left;
  s4.w4 = 256;
  pack_cascade(enc.ctx, values.data(), nullptr, 2);
  pack_cascade(enc.ctx, values.data() + 2, nullptr, 2);
  EXPECT_EQ(s4.h4, 30);  // S4 input of the frame before last
  EXPECT_EQ(s4.d4, 40);  // S4 input of the last frame
  EXPECT_EQ(s4.w4, 256);
  const std::vector<uint8_t> bytes = enc.finish();
  EXPECT_EQ(DecodeSession(DEFAULT_MONO, bytes).words(4), (std::vector<int32_t>{10, 20, 20, 20}));

  DecodeSession dec(DEFAULT_MONO, bytes);
  dec.ctx.pred_state.cascade.left.w4 = 256;
  std::vector<int32_t> out(4);
  ASSERT_EQ(unpack_cascade(dec.ctx, out.data(), nullptr, 3), 3u);
  ASSERT_EQ(unpack_cascade(dec.ctx, out.data() + 3, nullptr, 1), 1u);
  EXPECT_EQ(out, values);
}

// side = L - R, mid = (L + R) >> 1 rounding down; the low bit of side
// restores the bit mid dropped.
TEST(JointStereo, Extremes) {
  struct Case {
    int32_t left, right, side, mid;
  };
  const Case cases[] = {
      {32767, -32768, 65535, -1},
      {-32768, 32767, -65535, -1},
      {-5, 2, -7, -2},
      {8388607, -8388608, 16777215, -1},
      {-8388608, -8388608, 0, -8388608},
      {8388607, 8388606, 1, 8388606},
      {0, -1, 1, -1},
  };
  for (const Case& c : cases) {
    int32_t side, mid, left, right;
    joint_stereo_forward(c.left, c.right, side, mid);
    EXPECT_EQ(side, c.side) << c.left << "," << c.right;
    EXPECT_EQ(mid, c.mid) << c.left << "," << c.right;
    joint_stereo_inverse(side, mid, left, right);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
  }
}

}  // namespace
