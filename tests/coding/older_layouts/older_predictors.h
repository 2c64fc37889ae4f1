// Test-side compressors for the older prediction layouts that the
// decompressor still reads but the compressor no longer writes. Each is
// written plainly from the description of the stream, stage by stage and
// step by step, and yields the residual words (channel 0, channel 1 per
// frame) that an older compressor sent.
#pragma once

#include <cstdint>
#include <vector>

// Wrapping 32-bit arithmetic, as both programs use it.
inline int32_t w32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// A weight moves one step towards agreement of the signs of its history h
// and the stage output e, within [lo, hi]; no step when either is 0.
inline void older_weight_step(int32_t& w, int32_t h, int32_t e, int32_t lo, int32_t hi) {
  if (h == 0 || e == 0) return;
  const bool opposite = (h < 0) != (e < 0);
  if (opposite && w != lo) w -= 1;
  if (!opposite && w != hi) w += 1;
}

// ---- the cascade --------------------------------------------------------

struct OlderCascade {
  bool stereo;
  bool s4;     // FLAG_TERMS_7
  bool cross;  // X1 (with S4 only) and X2: FLAG_CROSS_DECORR
  bool joint;
  int32_t lo;  // lower weight limit of the stream
};

// Residual words of the cascade: per channel the stages S1 to S5 (history h
// and weight w each, S4 with its delay d), and in stereo X1 and X2.
inline std::vector<int32_t> older_cascade_words(const OlderCascade& v, const std::vector<int32_t>& values) {
  struct Stage {
    int32_t h = 0, w = 0;
  };
  struct Channel {
    Stage s1, s2, s3, s4, s5;
    int32_t d4 = 0;
  };
  Channel left, right;
  int32_t x1_history = 0, x1_weight_left = 0, x1_weight_right = 0;
  int32_t x2_history = 0, x2_weight_left = 0, x2_weight_right = 0;
  const int32_t hi = 256;
  auto pred = [](int32_t w, int32_t h) { return w32((int64_t(w) * h + 128)) >> 8; };
  // One frame back.
  auto stage = [&](int32_t x, Stage& st) {
    const int32_t e = w32(int64_t(x) - pred(st.w, st.h));
    older_weight_step(st.w, st.h, e, v.lo, hi);
    st.h = x;
    return e;
  };
  // Two frames back, through the delay.
  auto stage_s4 = [&](int32_t x, Channel& ch) {
    const int32_t e = w32(int64_t(x) - pred(ch.s4.w, ch.s4.h));
    older_weight_step(ch.s4.w, ch.s4.h, e, v.lo, hi);
    ch.s4.h = ch.d4;
    ch.d4 = x;
    return e;
  };

  std::vector<int32_t> words;
  const size_t channels = v.stereo ? 2 : 1;
  for (size_t f = 0; f < values.size() / channels; ++f) {
    if (!v.stereo) {
      int32_t x = values[f];
      x = stage(x, left.s1);
      x = stage(x, left.s2);
      x = stage(x, left.s3);
      if (v.s4) x = stage_s4(x, left);
      x = stage(x, left.s5);
      words.push_back(x);
      continue;
    }
    int32_t a = values[2 * f], b = values[2 * f + 1];
    if (v.joint) {
      const int32_t l = a, r = b;
      a = w32(int64_t(l) - r);
      b = w32(int64_t(l) + r) >> 1;
    }
    a = stage(a, left.s1), b = stage(b, right.s1);
    a = stage(a, left.s2), b = stage(b, right.s2);
    a = stage(a, left.s3), b = stage(b, right.s3);
    if (v.s4 && v.cross) {
      const int32_t a4 = w32(int64_t(a) - pred(x1_weight_left, x1_history));
      older_weight_step(x1_weight_left, x1_history, a4, v.lo, hi);
      x1_history = b;
      const int32_t b4 = w32(int64_t(b) - pred(x1_weight_right, a));
      older_weight_step(x1_weight_right, a, b4, v.lo, hi);
      a = a4, b = b4;
    }
    if (v.s4) a = stage_s4(a, left), b = stage_s4(b, right);
    a = stage(a, left.s5), b = stage(b, right.s5);
    if (v.cross) {
      const int32_t b7 = w32(int64_t(b) - pred(x2_weight_right, x2_history));
      older_weight_step(x2_weight_right, x2_history, b7, v.lo, hi);
      x2_history = a;
      const int32_t a7 = w32(int64_t(a) - pred(x2_weight_left, b));
      older_weight_step(x2_weight_left, b, a7, v.lo, hi);
      a = a7, b = b7;
    }
    words.push_back(a);
    words.push_back(b);
  }
  return words;
}

// ---- term-table passes ----------------------------------------------------

struct OlderPasses {
  bool stereo;
  bool joint;
  std::vector<int> terms;  // in the compressor's order, as installed
  int32_t lo;
};

// Residual words of the lossless passes (weights in 1/512). In mono a
// negative term is a plain delay: the store goes to (pos + term) mod 8.
inline std::vector<int32_t> older_passes_words(const OlderPasses& v, const std::vector<int32_t>& values) {
  struct Pass {
    int term;
    int32_t wa = 0, wb = 0;
    int32_t ha[8] = {}, hb[8] = {};
  };
  std::vector<Pass> passes;
  for (int t : v.terms) passes.push_back(Pass{t});
  const int32_t hi = 512;
  auto pred = [](int32_t w, int32_t h) { return w32((int64_t(w) * h + 256)) >> 9; };
  auto ring = [](int pos, int t) { return ((pos + t) % 8 + 8) % 8; };
  int pos = 0;

  std::vector<int32_t> words;
  const size_t channels = v.stereo ? 2 : 1;
  for (size_t f = 0; f < values.size() / channels; ++f) {
    int32_t a = values[f * channels], b = v.stereo ? values[f * channels + 1] : 0;
    if (v.stereo && v.joint) {
      const int32_t l = a, r = b;
      a = w32(int64_t(l) - r);
      b = w32(int64_t(l) + r) >> 1;
    }
    for (Pass& p : passes) {
      if (!v.stereo || p.term > 0) {
        const int32_t h = p.ha[pos];
        p.ha[ring(pos, p.term)] = a;
        const int32_t e = w32(int64_t(a) - pred(p.wa, h));
        older_weight_step(p.wa, h, e, v.lo, hi);
        a = e;
        if (v.stereo) {
          const int32_t hb = p.hb[pos];
          p.hb[ring(pos, p.term)] = b;
          const int32_t eb = w32(int64_t(b) - pred(p.wb, hb));
          older_weight_step(p.wb, hb, eb, v.lo, hi);
          b = eb;
        }
      } else if (p.term == -1) {
        const int32_t ea = w32(int64_t(a) - pred(p.wa, p.ha[0]));
        older_weight_step(p.wa, p.ha[0], ea, v.lo, hi);
        const int32_t eb = w32(int64_t(b) - pred(p.wb, a));
        older_weight_step(p.wb, a, eb, v.lo, hi);
        p.ha[0] = b;
        a = ea, b = eb;
      } else {
        const int32_t ea = w32(int64_t(a) - pred(p.wb, b));
        older_weight_step(p.wb, b, ea, v.lo, hi);
        const int32_t eb = w32(int64_t(b) - pred(p.wa, p.ha[0]));
        older_weight_step(p.wa, p.ha[0], eb, v.lo, hi);
        p.ha[0] = a;
        a = ea, b = eb;
      }
    }
    pos = (pos + 1) % 8;
    words.push_back(a);
    if (v.stereo) words.push_back(b);
  }
  return words;
}

// ---- older channel pairing ----------------------------------------------

// Rewrites the per-channel residuals (first, second channel of each frame)
// as the word pairs of a stream without cross-channel prediction. With
// joint stereo the residuals are side and mid; the pair is formed from the
// left and right values they stand for. The choice depends on running
// averages of earlier frames' residual left, right, mid and side values.
inline std::vector<int32_t> older_pair_words(const std::vector<int32_t>& residuals, bool adaptive, bool joint) {
  int32_t al = 0, ar = 0, am = 0, as = 0;
  auto mag = [](int32_t x) { return x < 0 ? w32(-int64_t(x)) : x; };
  auto move = [&](int32_t& avg, int32_t x) { avg = w32(int64_t(avg) + mag(x) - (avg >> 8)); };
  std::vector<int32_t> words;
  for (size_t f = 0; f < residuals.size() / 2; ++f) {
    int32_t l = residuals[2 * f], r = residuals[2 * f + 1];
    if (joint) {
      const int32_t side = l, mid = r;
      const int32_t sum = w32(int64_t(mid) * 2 + (side & 1));
      l = w32(int64_t(sum) + side) >> 1;
      r = w32(int64_t(sum) - side) >> 1;
    }
    const int32_t side = w32(int64_t(l) - r);
    const int32_t mid = w32(int64_t(l) + r) >> 1;
    int32_t w0, w1;
    if (!adaptive) {
      w0 = side;
      w1 = (am <= ar && am <= al) ? mid : (al <= ar ? l : r);
    } else {
      const bool plain = w32(int64_t(al) + ar) < w32(int64_t(am) + as);
      // Rows in order: (right, left), (side, mid), (side, left) while
      // AR > AL; else (left, right), (side, mid), (side, right).
      if (ar > al && plain && ar < as) {
        w0 = r, w1 = l;
      } else if (ar > al && am < al) {
        w0 = side, w1 = mid;
      } else if (ar > al) {
        w0 = side, w1 = l;
      } else if (plain && al < as) {
        w0 = l, w1 = r;
      } else if (am < ar) {
        w0 = side, w1 = mid;
      } else {
        w0 = side, w1 = r;
      }
    }
    words.push_back(w0);
    words.push_back(w1);
    move(am, mid);
    move(al, l);
    move(ar, r);
    move(as, side);
  }
  return words;
}
