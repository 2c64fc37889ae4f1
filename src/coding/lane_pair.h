// Both channels of a stereo frame side by side. The stereo loops of the
// pass-based modes put the two channels through the same stage operations
// (prediction, residual, weight step) at once, one channel per lane. A lane
// set is a class of static operations on its Pair type; every lane set
// gives, lane by lane, exactly the results of the scalar rule in
// adaptive_weight.h:
//   PlainLanes  two plain values (every target)
//   Sse41Lanes  the low two 32-bit lanes of an SSE register: one pmulld
//               for both products, psignd for the sign step, pminsd and
//               pmaxsd for the limits (x86-64 CPUs with SSE4.1)
// The upper two lanes of an Sse41Lanes pair carry values that are never
// used. StageRows (SSE4.1) puts the stages of one channel side by side
// instead, four to a register.
//
// A block loop is written once as a template over the lane set, in a class
// template `Loop<Lanes, bool...>` whose static `run` is the loop function;
// lane_loop_for then picks the instantiation for the path the CPU runs
// (simd_path.h) and the stream's shape (loop_table.h). The SSE4.1 loops are
// compiled for SSE4.1 through their entry point alone (Sse41Entry), into
// which the whole loop is inlined; nothing else in the program uses those
// instructions.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "coding/adaptive_weight.h"
#include "coding/joint_stereo.h"
#include "coding/loop_table.h"
#include "coding/simd_path.h"

#if TARSEL_HAVE_SSE41_PATH
#include <smmintrin.h>
#endif

#define LANE_INLINE inline __attribute__((always_inline))

struct PlainLanes {
  struct Pair {
    int32_t a, b;
  };

  static LANE_INLINE Pair make(int32_t a, int32_t b) { return {a, b}; }
  static LANE_INLINE int32_t first(Pair p) { return p.a; }
  static LANE_INLINE int32_t second(Pair p) { return p.b; }
  // Two adjacent values, first channel at the lower address.
  static LANE_INLINE Pair load(const int32_t* ab) { return {ab[0], ab[1]}; }
  static LANE_INLINE void store(int32_t* ab, Pair p) { ab[0] = p.a, ab[1] = p.b; }

  static LANE_INLINE Pair add(Pair x, Pair y) { return {wrap_add(x.a, y.a), wrap_add(x.b, y.b)}; }
  static LANE_INLINE Pair sub(Pair x, Pair y) { return {wrap_sub(x.a, y.a), wrap_sub(x.b, y.b)}; }

  // (w * h + 2^(Shift-1)) >> Shift per lane, in 32 bits.
  template <int Shift>
  static LANE_INLINE Pair predict(Pair w, Pair h) {
    return {predict_shift<Shift>(w.a, h.a), predict_shift<Shift>(w.b, h.b)};
  }
  // weight_step per lane.
  static LANE_INLINE Pair weight_step(Pair w, Pair h, Pair e, int32_t lo, int32_t hi) {
    return {::weight_step(w.a, h.a, e.a, lo, hi), ::weight_step(w.b, h.b, e.b, lo, hi)};
  }

  // (p's first, q's first) and (p's second, q's first): the histories of
  // the cross-channel stages.
  static LANE_INLINE Pair firsts(Pair p, Pair q) { return {p.a, q.a}; }
  static LANE_INLINE Pair second_first(Pair p, Pair q) { return {p.b, q.a}; }

  // Two stages' pairs side by side, for the same operations on both.
  struct Quad {
    Pair lo, hi;
  };
  static LANE_INLINE Quad join(Pair lo, Pair hi) { return {lo, hi}; }
  // Four adjacent values, the low pair first.
  static LANE_INLINE Quad load_quad(const int32_t* v) { return {load(v), load(v + 2)}; }
  static LANE_INLINE void store_quad(int32_t* v, Quad q) { store(v, q.lo), store(v + 2, q.hi); }
  static LANE_INLINE Pair low(Quad q) { return q.lo; }
  static LANE_INLINE Pair high(Quad q) { return q.hi; }
  template <int Shift>
  static LANE_INLINE Quad predict(Quad w, Quad h) {
    return {predict<Shift>(w.lo, h.lo), predict<Shift>(w.hi, h.hi)};
  }
  static LANE_INLINE Quad weight_step(Quad w, Quad h, Quad e, int32_t lo, int32_t hi) {
    return {weight_step(w.lo, h.lo, e.lo, lo, hi), weight_step(w.hi, h.hi, e.hi, lo, hi)};
  }

 private:
  template <int Shift>
  static LANE_INLINE int32_t predict_shift(int32_t w, int32_t h) {
    return int32_t(uint32_t(w) * uint32_t(h) + (uint32_t(1) << (Shift - 1))) >> Shift;
  }
};

#if TARSEL_HAVE_SSE41_PATH
// Not always_inline: the loops that use these are templates compiled for
// every path, and only their SSE4.1 entry points inline them (Sse41Entry).
#define SSE41_LANE inline __attribute__((target("sse4.1")))

struct Sse41Lanes {
  struct Pair {
    __m128i v;
  };

  static SSE41_LANE Pair make(int32_t a, int32_t b) { return {_mm_insert_epi32(_mm_cvtsi32_si128(a), b, 1)}; }
  static SSE41_LANE int32_t first(Pair p) { return _mm_cvtsi128_si32(p.v); }
  static SSE41_LANE int32_t second(Pair p) { return _mm_extract_epi32(p.v, 1); }
  static SSE41_LANE Pair load(const int32_t* ab) { return {_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ab))}; }
  static SSE41_LANE void store(int32_t* ab, Pair p) { _mm_storel_epi64(reinterpret_cast<__m128i*>(ab), p.v); }

  static SSE41_LANE Pair add(Pair x, Pair y) { return {_mm_add_epi32(x.v, y.v)}; }
  static SSE41_LANE Pair sub(Pair x, Pair y) { return {_mm_sub_epi32(x.v, y.v)}; }

  // The low 32 bits of a product are the same signed or unsigned, so
  // pmulld gives the wrapped product of adaptive_weight.h.
  template <int Shift>
  static SSE41_LANE Pair predict(Pair w, Pair h) {
    const __m128i product = _mm_mullo_epi32(w.v, h.v);
    return {_mm_srai_epi32(_mm_add_epi32(product, _mm_set1_epi32(1 << (Shift - 1))), Shift)};
  }
  // The sign of h * e as the sign of h (psignd of 1 by h) applied to e's
  // (psignd by e): 0 when either is 0.
  static SSE41_LANE Pair weight_step(Pair w, Pair h, Pair e, int32_t lo, int32_t hi) {
    const __m128i step = _mm_sign_epi32(_mm_sign_epi32(_mm_set1_epi32(1), h.v), e.v);
    const __m128i moved = _mm_add_epi32(w.v, step);
    return {_mm_max_epi32(_mm_min_epi32(moved, _mm_set1_epi32(hi)), _mm_set1_epi32(lo))};
  }

  static SSE41_LANE Pair firsts(Pair p, Pair q) { return {_mm_unpacklo_epi32(p.v, q.v)}; }
  static SSE41_LANE Pair second_first(Pair p, Pair q) { return {_mm_unpacklo_epi32(_mm_srli_si128(p.v, 4), q.v)}; }

  // All four lanes: two pairs.
  struct Quad {
    __m128i v;
  };
  static SSE41_LANE Quad join(Pair lo, Pair hi) { return {_mm_unpacklo_epi64(lo.v, hi.v)}; }
  static SSE41_LANE Quad load_quad(const int32_t* v) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(v))}; }
  static SSE41_LANE void store_quad(int32_t* v, Quad q) { _mm_storeu_si128(reinterpret_cast<__m128i*>(v), q.v); }
  static SSE41_LANE Pair low(Quad q) { return {q.v}; }
  static SSE41_LANE Pair high(Quad q) { return {_mm_unpackhi_epi64(q.v, q.v)}; }
  template <int Shift>
  static SSE41_LANE Quad predict(Quad w, Quad h) {
    return {predict<Shift>(Pair{w.v}, Pair{h.v}).v};
  }
  static SSE41_LANE Quad weight_step(Quad w, Quad h, Quad e, int32_t lo, int32_t hi) {
    return {weight_step(Pair{w.v}, Pair{h.v}, Pair{e.v}, lo, hi).v};
  }
};


// ---- one channel's stages four to a register ---------------------------------
//
// A chain of first-order stages on one channel, each predicting from its
// own value of `term` frames back (the stages of a mono frame, which
// otherwise follow each other), with all of a frame's predictions formed at
// once: a prediction hangs on its history alone, so what links the stages
// within a frame is a running sum of the predictions across the lanes (a
// prefix sum). The histories are held by frame: a row per frame with each
// stage's kept value in its own lane, so that a history vector is one load
// per distinct term among its lanes, blended (term 1: the row of the frame
// before, still in a register); a row is written whole, so each load finds
// one store of its own size. Lanes past the last stage have no history and
// weight 0, and predict 0. The rows are a window of a stretch of frames and
// the eight before them (rows 0 to 7 before the first frame), slid on at
// the end of each stretch.
//
// Predictions are (w h + 2^(Shift-1)) >> Shift, weights in [lo, hi]. The
// directions:
//   restore   each stage adds its prediction to its input: the outputs are
//             the residual plus the running sums; the rows keep the
//             outputs and each weight steps on its stage's input;
//   residual  each stage subtracts its prediction from its input: the rows
//             keep the inputs and each weight steps on its stage's output;
//   forward and backward (the hybrid encoder): forward gives the residual,
//             the aim less all predictions; backward, given the
//             reconstructed r, keeps for stage k r plus the predictions of
//             stages k onwards and steps its weight on r plus those after
//             k: the forward running values moved by r - residual.
template <int Shift, int... Terms>
struct StageRows {
  static constexpr int count = sizeof...(Terms);
  static constexpr int term_list[count] = {Terms...};
  static constexpr int N = (count + 3) / 4;
  static constexpr int LANES = 4 * N;
  static constexpr uint32_t STRETCH = 64;

  // The rows live outside the object, so that nothing takes its address
  // and its vectors can stay in registers: `buffer` is BUFFER values,
  // aligned to 16 bytes.
  static constexpr uint32_t BUFFER = (STRETCH + 8) * LANES;
  int32_t* const rows;
  explicit StageRows(int32_t* buffer) : rows(buffer), at(buffer + 8 * LANES) {}

  int32_t* at;          // the row of the frame in hand
  uint32_t frames = 0;  // frames slid past
  __m128i weight[N], last[N];
  // From forward to backward: histories, predictions, and the running
  // values after (out) and before (in) each stage.
  __m128i hist[N], pred[N], out[N], in[N];
  int32_t residual_kept = 0;

  static constexpr int lane_term(int lane) { return lane < count ? term_list[lane] : 0; }

  // Setting up: rows 0 to 7 (lanes past the stages zero), then begin with
  // the weights and the kept predictions (forward's, or zeros).
  int32_t* row(int i) const { return rows + i * LANES; }
  SSE41_LANE void begin(const int32_t* w, const int32_t* p) {
    alignas(16) int32_t lw[LANES] = {}, lp[LANES] = {};
    for (int k = 0; k < count; ++k) lw[k] = w[k], lp[k] = p[k];
    for (int v = 0; v < N; ++v) {
      weight[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(lw + 4 * v));
      pred[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(lp + 4 * v));
      last[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(rows + 7 * LANES + 4 * v));
    }
  }
  // Ending: the last eight frames slid into rows 0 to 7 (`frames` counts
  // every frame done), then the weights and predictions out.
  SSE41_LANE void finish() {
    std::memmove(rows, at - 8 * LANES, 8 * LANES * sizeof(int32_t));
    frames += uint32_t(at - rows) / LANES - 8;
    at = rows + 8 * LANES;
  }
  SSE41_LANE void end(int32_t* w, int32_t* p) const {
    alignas(16) int32_t lw[LANES], lp[LANES];
    for (int v = 0; v < N; ++v) {
      _mm_store_si128(reinterpret_cast<__m128i*>(lw + 4 * v), weight[v]);
      _mm_store_si128(reinterpret_cast<__m128i*>(lp + 4 * v), pred[v]);
    }
    for (int k = 0; k < count; ++k) w[k] = lw[k], p[k] = lp[k];
  }

  static constexpr int lanes_of(int v, int t) {
    int m = 0;
    for (int j = 0; j < 4; ++j) m |= lane_term(4 * v + j) == t ? 3 << (2 * j) : 0;
    return m;
  }
  static constexpr bool first_of_term(int v, int j) {
    for (int i = 0; i < j; ++i)
      if (lane_term(4 * v + i) == lane_term(4 * v + j)) return false;
    return true;
  }
  template <int V, int J>
  SSE41_LANE void blend_term(__m128i& h) const {
    constexpr int t = lane_term(4 * V + J);
    if constexpr (t != 0 && first_of_term(V, J)) {
      __m128i x;
      if constexpr (t == 1) {
        x = last[V];
      } else {
        x = _mm_load_si128(reinterpret_cast<const __m128i*>(at - t * LANES + 4 * V));
      }
      constexpr int lanes = lanes_of(V, t);
      if constexpr (lanes == 0xFF) {
        h = x;
      } else {
        h = _mm_blend_epi16(h, x, lanes);
      }
    }
  }
  template <int V>
  SSE41_LANE __m128i histories() const {
    __m128i h = _mm_setzero_si128();
    blend_term<V, 0>(h);
    blend_term<V, 1>(h);
    blend_term<V, 2>(h);
    blend_term<V, 3>(h);
    return h;
  }

  static SSE41_LANE __m128i predictions(__m128i w, __m128i h) {
    return _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(w, h), _mm_set1_epi32(1 << (Shift - 1))), Shift);
  }
  // Lane j: the sum of lanes 0..j.
  static SSE41_LANE __m128i running(__m128i p) {
    p = _mm_add_epi32(p, _mm_slli_si128(p, 4));
    return _mm_add_epi32(p, _mm_slli_si128(p, 8));
  }
  // weight_step per lane, as Sse41Lanes::weight_step.
  static SSE41_LANE __m128i step(__m128i w, __m128i h, __m128i e, __m128i lo, __m128i hi) {
    const __m128i s = _mm_sign_epi32(_mm_sign_epi32(_mm_set1_epi32(1), h), e);
    return _mm_max_epi32(_mm_min_epi32(_mm_add_epi32(w, s), hi), lo);
  }
  SSE41_LANE void keep_row(const __m128i* v) {
    __m128i* r = reinterpret_cast<__m128i*>(at);
    for (int i = 0; i < N; ++i) r[i] = last[i] = v[i];
    at += LANES;
    if (at == rows + BUFFER) [[unlikely]] slide_within();
  }
  SSE41_LANE void slide_within() {
    std::memmove(rows, rows + STRETCH * LANES, 8 * LANES * sizeof(int32_t));
    at = rows + 8 * LANES;
    frames += STRETCH;
  }

  template <int V>
  SSE41_LANE void restore_vector(__m128i& carry, __m128i* x, __m128i lo, __m128i hi) {
    const __m128i h = histories<V>();
    x[V] = _mm_add_epi32(running(predictions(weight[V], h)), carry);
    weight[V] = step(weight[V], h, _mm_alignr_epi8(x[V], carry, 12), lo, hi);
    carry = _mm_shuffle_epi32(x[V], 0xFF);
  }
  template <int V>
  SSE41_LANE void residual_vector(__m128i& carry, __m128i* x, __m128i lo, __m128i hi) {
    const __m128i h = histories<V>();
    const __m128i e = _mm_sub_epi32(carry, running(predictions(weight[V], h)));
    weight[V] = step(weight[V], h, e, lo, hi);
    x[V] = _mm_alignr_epi8(e, carry, 12);
    carry = _mm_shuffle_epi32(e, 0xFF);
  }
  template <int V>
  SSE41_LANE void forward_vector(__m128i& carry) {
    hist[V] = histories<V>();
    pred[V] = predictions(weight[V], hist[V]);
    out[V] = _mm_sub_epi32(carry, running(pred[V]));
    in[V] = _mm_alignr_epi8(out[V], carry, 12);
    carry = _mm_shuffle_epi32(out[V], 0xFF);
  }
  template <bool Restore, int... V>
  SSE41_LANE void each(__m128i& carry, __m128i* x, __m128i lo, __m128i hi, std::integer_sequence<int, V...>) {
    if constexpr (Restore) {
      (restore_vector<V>(carry, x, lo, hi), ...);
    } else {
      (residual_vector<V>(carry, x, lo, hi), ...);
    }
  }
  template <int... V>
  SSE41_LANE void each_forward(__m128i& carry, std::integer_sequence<int, V...>) {
    (forward_vector<V>(carry), ...);
  }

  // One frame: its residual in, its value out.
  SSE41_LANE int32_t restore(int32_t e, __m128i lo, __m128i hi) {
    __m128i carry = _mm_set1_epi32(e), x[N];
    each<true>(carry, x, lo, hi, std::make_integer_sequence<int, N>{});
    keep_row(x);
    return _mm_cvtsi128_si32(carry);
  }
  // One frame: its value in, its residual out.
  SSE41_LANE int32_t residual(int32_t v, __m128i lo, __m128i hi) {
    __m128i carry = _mm_set1_epi32(v), x[N];
    each<false>(carry, x, lo, hi, std::make_integer_sequence<int, N>{});
    keep_row(x);
    return _mm_cvtsi128_si32(carry);
  }
  SSE41_LANE int32_t forward(int32_t aim) {
    __m128i carry = _mm_set1_epi32(aim);
    each_forward(carry, std::make_integer_sequence<int, N>{});
    return residual_kept = _mm_cvtsi128_si32(carry);
  }
  // Returns r plus every prediction (the first stage's kept value).
  SSE41_LANE int32_t backward(int32_t r, __m128i lo, __m128i hi) {
    const __m128i moved = _mm_set1_epi32(int32_t(uint32_t(r) - uint32_t(residual_kept)));
    __m128i kept[N];
    for (int v = 0; v < N; ++v) {
      weight[v] = step(weight[v], hist[v], _mm_add_epi32(out[v], moved), lo, hi);
      kept[v] = _mm_add_epi32(in[v], moved);
    }
    keep_row(kept);
    return _mm_cvtsi128_si32(kept[0]);
  }
};
#endif

// ---- stages on a pair, for any lane set --------------------------------------

// A stereo frame's two values as a pair, side and mid under joint stereo
// (joint_stereo.h), and back.
template <class L, bool Joint>
LANE_INLINE typename L::Pair load_frame(const int32_t* lr) {
  if constexpr (Joint) {
    int32_t side, mid;
    joint_stereo_forward(lr[0], lr[1], side, mid);
    return L::make(side, mid);
  } else {
    return L::load(lr);
  }
}

template <class L, bool Joint>
LANE_INLINE void store_frame(int32_t* lr, typename L::Pair x) {
  if constexpr (Joint) {
    joint_stereo_inverse(L::first(x), L::second(x), lr[0], lr[1]);
  } else {
    L::store(lr, x);
  }
}

// The inverse of a cross-channel stage, which predicts one channel from the
// stage's history (the other channel's value of a frame before) and the
// other from this frame's first one: the first is restored, then the second
// from it. `e` holds both residuals, `w` both weights in the lane of the
// channel each predicts, `history` the history in lane 0; afterwards
// `history` holds the restored second in lane 0. Shift and limits as
// predict and weight_step take them.
//
// a first (lane 0 from the history, lane 1 from the restored lane 0):
template <class L, int Shift>
LANE_INLINE typename L::Pair restore_cross_a_first(typename L::Pair e, typename L::Pair& w, typename L::Pair& history,
                                                   int32_t lo, int32_t hi) {
  const typename L::Pair first = L::add(e, L::template predict<Shift>(w, history));
  const typename L::Pair h = L::firsts(history, first);
  const typename L::Pair x = L::add(e, L::template predict<Shift>(w, h));
  w = L::weight_step(w, h, e, lo, hi);
  history = L::second_first(x, x);
  return x;
}

// b first (lane 1 from the history, lane 0 from the restored lane 1):
template <class L, int Shift>
LANE_INLINE typename L::Pair restore_cross_b_first(typename L::Pair e, typename L::Pair& w, typename L::Pair& history,
                                                   int32_t lo, int32_t hi) {
  const typename L::Pair first = L::add(e, L::template predict<Shift>(w, L::firsts(history, history)));
  const typename L::Pair h = L::second_first(first, history);
  const typename L::Pair x = L::add(e, L::template predict<Shift>(w, h));
  w = L::weight_step(w, h, e, lo, hi);
  history = x;
  return x;
}

#if TARSEL_HAVE_SSE41_PATH
// The SSE4.1 entry point of a loop function: compiled for SSE4.1, with the
// loop and everything it calls inlined into it.
template <auto Fn>
struct Sse41Entry;
template <class R, class... A, R (*Fn)(A...)>
struct Sse41Entry<Fn> {
  [[gnu::target("sse4.1"), gnu::flatten]] static R run(A... a) { return Fn(a...); }
};
#endif

// The plain entry point, inlined the same way.
template <auto Fn>
struct PlainEntry;
template <class R, class... A, R (*Fn)(A...)>
struct PlainEntry<Fn> {
  [[gnu::flatten]] static R run(A... a) { return Fn(a...); }
};

// A lane loop's instantiations as loop_table.h takes them, one per path.
template <template <class, bool...> class Loop>
struct LaneLoops {
  template <bool... P>
  struct plain {
    static constexpr auto run = &PlainEntry<Loop<PlainLanes, P...>::run>::run;
  };
#if TARSEL_HAVE_SSE41_PATH
  template <bool... P>
  struct sse41 {
    static constexpr auto run = &Sse41Entry<Loop<Sse41Lanes, P...>::run>::run;
  };
#endif
};

// The loop for the current path and the given shape properties.
template <template <class, bool...> class Loop, class... Property>
inline auto lane_loop_for(Property... properties) {
#if TARSEL_HAVE_SSE41_PATH
  if (simd_path() == SimdPath::sse41) return loop_for<LaneLoops<Loop>::template sse41>(properties...);
#endif
  return loop_for<LaneLoops<Loop>::template plain>(properties...);
}
