// Reference predictors of the lossless modes, one plain function per mode
// and channel count, each taking the frame's sample values and sending the
// residuals through the reference word coders. All values are held in
// int64_t and brought back to 32 bits wherever the format wraps around:
// after every sum, difference and product.
//
//   very fast: prediction 2 * previous - the one before; stereo sends the
//              two residuals as (eL + eR) >> 1 and eL - eR.
//   fast:      previous + delta * w / 256 with w in 0..256 moving by one per
//              frame; stereo sends eL - eR, then mid, eL or eR as the
//              running residual averages choose.
//   cascade:   stages S1, S2, S3, (X1), S4 (two frames back), S5, (X2) with
//              weights in 1/256 between -256 and 256.
//   passes:    the 18-term table with weights in 1/512 between -512
//              and 512, cross terms -1 and -2 in stereo.
#pragma once

#include <cstdint>
#include <vector>

#include "coding/reference/reference_words.h"

// Sign-agreement step of every adaptive weight: no step when the history or
// the output is 0, down on opposite signs, up otherwise, within the limits.
inline void ref_adapt(int64_t& w, int64_t h, int64_t e, int64_t lo, int64_t hi) {
  if (h == 0 || e == 0) return;
  if ((h < 0) != (e < 0)) {
    if (w != lo) w = w - 1;
  } else {
    if (w != hi) w = w + 1;
  }
}

inline int64_t ref_pred8(int64_t w, int64_t h) { return ref_wrap(ref_wrap(w * h) + 128) >> 8; }
inline int64_t ref_pred9(int64_t w, int64_t h) { return ref_wrap(ref_wrap(w * h) + 256) >> 9; }

struct RefFastChannel {
  int64_t last = 0, delta = 0, weight = 0;
};

struct RefCascadeChannel {
  int64_t h1 = 0, w1 = 0;  // S1: own input one frame back
  int64_t h2 = 0, w2 = 0;
  int64_t h3 = 0, w3 = 0;
  int64_t h4 = 0, d4 = 0, w4 = 0;  // S4: input two frames back, and one back
  int64_t h5 = 0, w5 = 0;
};

struct RefCascade {
  RefCascadeChannel c[2];
  int64_t x1_hist = 0, x1_wa = 0, x1_wb = 0;  // previous right S3 output
  int64_t x2_hist = 0, x2_wa = 0, x2_wb = 0;  // previous left S5 output
};

struct RefPass {
  int term = 0;
  int64_t wa = 0, wb = 0;
  int64_t ha[8] = {}, hb[8] = {};
};

struct ReferencePredictors {
  RefFastChannel fast[2];
  int64_t avg_mid = 0, avg_left = 0, avg_right = 0;
  RefCascade cascade;
  std::vector<RefPass> passes;
  int ring_pos = 0;
};

// --- very fast ---

inline int64_t ref_very_fast_residual(RefFastChannel& c, int64_t x) { return ref_wrap(x - c.delta - c.last); }
inline void ref_very_fast_step(RefFastChannel& c, int64_t e) {
  c.delta = ref_wrap(c.delta + e);
  c.last = ref_wrap(c.last + c.delta);
}

inline void ref_very_fast_mono(ReferencePredictors& p, ReferenceWords& w, ReferenceBits& s, int64_t x) {
  int64_t e = ref_very_fast_residual(p.fast[0], x);
  ref_send_fast(w, s, int32_t(e), 0);
  ref_very_fast_step(p.fast[0], e);
}

inline void ref_very_fast_stereo(ReferencePredictors& p, ReferenceWords& w, ReferenceBits& s, int64_t l, int64_t r) {
  int64_t el = ref_very_fast_residual(p.fast[0], l);
  int64_t er = ref_very_fast_residual(p.fast[1], r);
  ref_send_fast(w, s, int32_t(ref_wrap(el + er) >> 1), 0);
  ref_send_fast(w, s, int32_t(ref_wrap(el - er)), 1);
  ref_very_fast_step(p.fast[0], el);
  ref_very_fast_step(p.fast[1], er);
}

// --- fast ---

// Residual against last + delta * w / 256, and the weight's step.
inline int64_t ref_fast_residual(RefFastChannel& c, int64_t x) {
  int64_t pred = ref_wrap(c.last + (ref_wrap(ref_wrap(c.delta * c.weight) + 128) >> 8));
  int64_t e = ref_wrap(x - pred);
  if ((c.delta >= 0) == (e > 0)) {
    if (c.weight != 256) c.weight += 1;
  } else {
    if (c.weight != 0) c.weight -= 1;
  }
  return e;
}
inline void ref_fast_history(RefFastChannel& c, int64_t x) {
  c.delta = ref_wrap(x - c.last);
  c.last = x;
}

inline void ref_fast_mono(ReferencePredictors& p, ReferenceWords& w, ReferenceBits& s, int64_t x) {
  int64_t e = ref_fast_residual(p.fast[0], x);
  ref_send_fast(w, s, int32_t(e), 0);
  ref_fast_history(p.fast[0], x);
}

inline int64_t ref_average_step(int64_t avg, int64_t v) {
  return ref_wrap(avg + int64_t(ref_magnitude(int32_t(v))) - (avg >> 8));
}

inline void ref_fast_stereo(ReferencePredictors& p, ReferenceWords& w, ReferenceBits& s, int64_t l, int64_t r) {
  int64_t el = ref_fast_residual(p.fast[0], l);
  int64_t er = ref_fast_residual(p.fast[1], r);
  int64_t side = ref_wrap(el - er);
  int64_t mid = ref_wrap(el + er) >> 1;
  ref_send_fast(w, s, int32_t(side), 0);
  int64_t second = mid;
  if (p.avg_mid > p.avg_right || p.avg_mid > p.avg_left) second = p.avg_left > p.avg_right ? er : el;
  ref_send_fast(w, s, int32_t(second), 1);
  p.avg_mid = ref_average_step(p.avg_mid, mid);
  p.avg_left = ref_average_step(p.avg_left, el);
  p.avg_right = ref_average_step(p.avg_right, er);
  ref_fast_history(p.fast[0], l);
  ref_fast_history(p.fast[1], r);
}

// --- cascade (default mode) ---

constexpr int64_t REF_CASCADE_MIN = -256, REF_CASCADE_MAX = 256;

// One first-order stage: output = input - prediction from h; the weight
// moves with h and the output.
inline int64_t ref_stage(int64_t in, int64_t h, int64_t& w) {
  int64_t out = ref_wrap(in - ref_pred8(w, h));
  ref_adapt(w, h, out, REF_CASCADE_MIN, REF_CASCADE_MAX);
  return out;
}

inline int64_t ref_cascade_s1_s3(RefCascadeChannel& c, int64_t x) {
  int64_t x1 = ref_stage(x, c.h1, c.w1);
  c.h1 = x;
  int64_t x2 = ref_stage(x1, c.h2, c.w2);
  c.h2 = x1;
  int64_t x3 = ref_stage(x2, c.h3, c.w3);
  c.h3 = x2;
  return x3;
}

inline int64_t ref_cascade_s4(RefCascadeChannel& c, int64_t x) {
  int64_t out = ref_stage(x, c.h4, c.w4);
  c.h4 = c.d4;
  c.d4 = x;
  return out;
}

inline int64_t ref_cascade_s5(RefCascadeChannel& c, int64_t x) {
  int64_t out = ref_stage(x, c.h5, c.w5);
  c.h5 = x;
  return out;
}

inline void ref_cascade_mono(ReferencePredictors& p, ReferenceWords& w, ReferenceBits& s, int64_t x) {
  RefCascadeChannel& c = p.cascade.c[0];
  int64_t e = ref_cascade_s5(c, ref_cascade_s4(c, ref_cascade_s1_s3(c, x)));
  ref_send_lossless(w, s, int32_t(e), 0);
}

inline void ref_cascade_stereo(ReferencePredictors& p, ReferenceWords& w, ReferenceBits& s, int64_t a, int64_t b) {
  RefCascade& k = p.cascade;
  int64_t a3 = ref_cascade_s1_s3(k.c[0], a);
  int64_t b3 = ref_cascade_s1_s3(k.c[1], b);
  // X1: left from the previous frame's right S3 output, right from this
  // frame's left S3 output.
  int64_t a4 = ref_stage(a3, k.x1_hist, k.x1_wa);
  k.x1_hist = b3;
  int64_t b4 = ref_stage(b3, a3, k.x1_wb);
  int64_t a5 = ref_cascade_s4(k.c[0], a4);
  int64_t b5 = ref_cascade_s4(k.c[1], b4);
  int64_t a6 = ref_cascade_s5(k.c[0], a5);
  int64_t b6 = ref_cascade_s5(k.c[1], b5);
  // X2: right from the previous frame's left S5 output, left from this
  // frame's right S5 output.
  int64_t b7 = ref_stage(b6, k.x2_hist, k.x2_wb);
  k.x2_hist = a6;
  int64_t a7 = ref_stage(a6, b6, k.x2_wa);
  ref_send_lossless(w, s, int32_t(a7), 0);
  ref_send_lossless(w, s, int32_t(b7), 1);
}

// --- lossless passes (high mode) ---

constexpr int REF_TERMS_18[18] = {1, 1, 1, 2, 4, -1, 1, 2, 3, 6, -2, 8, 5, 7, 4, 1, 2, 3};
constexpr int REF_TERMS_7[7] = {1, 1, 1, -1, 2, 1, -2};
constexpr int64_t REF_PASS_MIN = -512, REF_PASS_MAX = 512;

inline void ref_install_passes(ReferencePredictors& p, bool terms_18, bool cross) {
  p.passes.clear();
  const int* table = terms_18 ? REF_TERMS_18 : REF_TERMS_7;
  const int n = terms_18 ? 18 : 7;
  for (int i = 0; i < n; ++i) {
    if (table[i] < 0 && !cross) continue;
    RefPass pass;
    pass.term = table[i];
    p.passes.push_back(pass);
  }
}

// One channel of a pass with a delay term; a negative term in mono acts as
// a delay of 8 + term frames.
inline int64_t ref_pass_delay(int64_t x, int term, int ring, int64_t (&hist)[8], int64_t& w) {
  int64_t h = hist[ring];
  hist[((ring + term) % 8 + 8) % 8] = x;
  int64_t e = ref_wrap(x - ref_pred9(w, h));
  ref_adapt(w, h, e, REF_PASS_MIN, REF_PASS_MAX);
  return e;
}

inline void ref_passes_mono(ReferencePredictors& p, ReferenceWords& w, ReferenceBits& s, int64_t x) {
  for (RefPass& pass : p.passes) x = ref_pass_delay(x, pass.term, p.ring_pos, pass.ha, pass.wa);
  p.ring_pos = (p.ring_pos + 1) % 8;
  ref_send_lossless(w, s, int32_t(x), 0);
}

inline void ref_passes_stereo(ReferencePredictors& p, ReferenceWords& w, ReferenceBits& s, int64_t a, int64_t b) {
  for (RefPass& pass : p.passes) {
    if (pass.term > 0) {
      a = ref_pass_delay(a, pass.term, p.ring_pos, pass.ha, pass.wa);
      b = ref_pass_delay(b, pass.term, p.ring_pos, pass.hb, pass.wb);
    } else if (pass.term == -1) {
      // b from a's current input (weight b), a from b's previous input kept
      // in ha[0] (weight a); ha[0] then keeps b's current input.
      int64_t eb = ref_wrap(b - ref_pred9(pass.wb, a));
      ref_adapt(pass.wb, a, eb, REF_PASS_MIN, REF_PASS_MAX);
      int64_t ea = ref_wrap(a - ref_pred9(pass.wa, pass.ha[0]));
      ref_adapt(pass.wa, pass.ha[0], ea, REF_PASS_MIN, REF_PASS_MAX);
      pass.ha[0] = b;
      a = ea;
      b = eb;
    } else {
      // a from b's current input (weight b), b from a's previous input kept
      // in ha[0] (weight a); ha[0] then keeps a's current input.
      int64_t ea = ref_wrap(a - ref_pred9(pass.wb, b));
      ref_adapt(pass.wb, b, ea, REF_PASS_MIN, REF_PASS_MAX);
      int64_t eb = ref_wrap(b - ref_pred9(pass.wa, pass.ha[0]));
      ref_adapt(pass.wa, pass.ha[0], eb, REF_PASS_MIN, REF_PASS_MAX);
      pass.ha[0] = a;
      a = ea;
      b = eb;
    }
  }
  p.ring_pos = (p.ring_pos + 1) % 8;
  ref_send_lossless(w, s, int32_t(a), 0);
  ref_send_lossless(w, s, int32_t(b), 1);
}
