// One frame through the lossless decorrelation passes, both directions
// (decorr_passes.h describes the passes), walking whatever list is
// installed: the decoder of the older layouts, and lists the high mode's
// unrolled loops are not built for. Weights are in 1/512; the
// compressor's lower limit is PASS_MIN, the decompressor's `lo`
// (the plan's weight_min, which is PASS_MIN for every stream of the current
// layout). `pos` is the context's ring_pos for the frame.
#pragma once

#include <cstdint>

#include "coding/adaptive_weight.h"
#include "coding/stream_context.h"

constexpr int32_t PASS_MAX = 512;
constexpr int32_t PASS_MIN = -512;

// One channel of a same-channel pass, compressor side.
inline int32_t pass_pack(DecorrPass& p, int32_t* hist, int32_t& w, int32_t x, int32_t pos) {
  const int32_t h = hist[pos];
  hist[(pos + p.term) & 7] = x;
  const int32_t e = wrap_sub(x, predict_512(w, h));
  w = weight_step(w, h, e, PASS_MIN, PASS_MAX);
  return e;
}

inline int32_t pass_unpack(DecorrPass& p, int32_t* hist, int32_t& w, int32_t e, int32_t pos, int32_t lo) {
  const int32_t h = hist[pos];
  const int32_t x = wrap_add(e, predict_512(w, h));
  w = weight_step(w, h, e, lo, PASS_MAX);
  hist[(pos + p.term) & 7] = x;
  return x;
}

// Runs the compressor's passes on one frame (a, b: stereo channel values).
template <bool Stereo>
inline void passes_pack_frame(DecorrPass* p, int32_t& a, int32_t& b, int32_t pos) {
  for (; p->term != 0; ++p) {
    if (!Stereo) {
      a = pass_pack(*p, p->hist_a, p->weight_a, a, pos);
    } else if (p->term > 0) {
      a = pass_pack(*p, p->hist_a, p->weight_a, a, pos);
      b = pass_pack(*p, p->hist_b, p->weight_b, b, pos);
    } else if (p->term == -1) {
      // b from this frame's a, a from the previous b.
      const int32_t eb = wrap_sub(b, predict_512(p->weight_b, a));
      p->weight_b = weight_step(p->weight_b, a, eb, PASS_MIN, PASS_MAX);
      const int32_t h = p->hist_a[0];
      const int32_t ea = wrap_sub(a, predict_512(p->weight_a, h));
      p->weight_a = weight_step(p->weight_a, h, ea, PASS_MIN, PASS_MAX);
      p->hist_a[0] = b;
      a = ea, b = eb;
    } else {
      // a from this frame's b, b from the previous a.
      const int32_t ea = wrap_sub(a, predict_512(p->weight_b, b));
      p->weight_b = weight_step(p->weight_b, b, ea, PASS_MIN, PASS_MAX);
      const int32_t h = p->hist_a[0];
      const int32_t eb = wrap_sub(b, predict_512(p->weight_a, h));
      p->weight_a = weight_step(p->weight_a, h, eb, PASS_MIN, PASS_MAX);
      p->hist_a[0] = a;
      a = ea, b = eb;
    }
  }
}

template <bool Stereo>
inline void passes_unpack_frame(DecorrPass* p, int32_t& a, int32_t& b, int32_t pos, int32_t lo) {
  for (; p->term != 0; ++p) {
    if (!Stereo) {
      a = pass_unpack(*p, p->hist_a, p->weight_a, a, pos, lo);
    } else if (p->term > 0) {
      a = pass_unpack(*p, p->hist_a, p->weight_a, a, pos, lo);
      b = pass_unpack(*p, p->hist_b, p->weight_b, b, pos, lo);
    } else if (p->term == -1) {
      const int32_t h = p->hist_a[0];
      const int32_t xa = wrap_add(a, predict_512(p->weight_a, h));
      p->weight_a = weight_step(p->weight_a, h, a, lo, PASS_MAX);
      const int32_t xb = wrap_add(b, predict_512(p->weight_b, xa));
      p->weight_b = weight_step(p->weight_b, xa, b, lo, PASS_MAX);
      p->hist_a[0] = xb;
      a = xa, b = xb;
    } else {
      const int32_t h = p->hist_a[0];
      const int32_t xb = wrap_add(b, predict_512(p->weight_a, h));
      p->weight_a = weight_step(p->weight_a, h, b, lo, PASS_MAX);
      const int32_t xa = wrap_add(a, predict_512(p->weight_b, xb));
      p->weight_b = weight_step(p->weight_b, xb, a, lo, PASS_MAX);
      p->hist_a[0] = xa;
      a = xa, b = xb;
    }
  }
}
