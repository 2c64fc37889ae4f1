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
// used.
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
