#include "coding/decorr_passes.h"

#include <cassert>
#include <cstring>
#include <type_traits>
#include <utility>

#include "coding/adaptive_weight.h"
#include "coding/coding_mode.h"
#include "coding/decorr_frame.h"
#include "coding/joint_stereo.h"
#include "coding/lane_pair.h"
#include "coding/lossless_words.h"
#include "coding/loop_table.h"
#include "coding/older_layouts/older_passes.h"
#include "coding/raw_bits.h"

namespace {

constexpr int8_t terms_18[18] = {1, 1, 1, 2, 4, -1, 1, 2, 3, 6, -2, 8, 5, 7, 4, 1, 2, 3};
constexpr int8_t terms_7[7] = {1, 1, 1, -1, 2, 1, -2};

// An installed pass list: a table walked in order (compressor) or reversed
// (decompressor), the negative terms left out without FLAG_CROSS_DECORR.
struct PassTerms {
  int8_t term[MAX_PASSES];
  int count;
};

template <size_t N>
constexpr PassTerms installed_terms(const int8_t (&table)[N], bool cross, bool decoder) {
  static_assert(N <= MAX_PASSES);
  PassTerms t{};
  for (size_t i = 0; i < N; ++i) {
    const int8_t term = table[decoder ? N - 1 - i : i];
    if (term < 0 && !cross) continue;
    t.term[t.count++] = term;
  }
  return t;
}

// The block loops run the high mode's list (terms_18) with its terms as
// constants: one loop body per list, no test of a term at run time. They
// work on a copy of the passes in the layout below for the length of a
// call. Whether the context holds the list a loop was built for:
bool passes_installed(const StreamContext& ctx, const PassTerms& t) {
  for (int i = 0; i < t.count; ++i) {
    if (ctx.passes[i].term != t.term[i]) return false;
  }
  return ctx.passes[t.count].term == 0;
}

// Stereo passes: per pass the two weights and the history ring with both
// channels of a frame side by side, ready to be loaded as a lane pair. A
// cross-channel pass keeps its one value (hist_a[0]) in hist[0][0]. Term
// -2 predicts the first channel with weight_b and the second with
// weight_a, so it holds them swapped: each weight sits in the lane of the
// channel it predicts.
template <int N>
struct StereoPasses {
  int32_t weight[N][2];
  int32_t hist[N][8][2];

  void load(const DecorrPass* p) {
    for (int i = 0; i < N; ++i) {
      const bool swap = p[i].term == -2;
      weight[i][0] = swap ? p[i].weight_b : p[i].weight_a;
      weight[i][1] = swap ? p[i].weight_a : p[i].weight_b;
      for (int r = 0; r < 8; ++r) hist[i][r][0] = p[i].hist_a[r], hist[i][r][1] = p[i].hist_b[r];
    }
  }
  void store(DecorrPass* p) const {
    for (int i = 0; i < N; ++i) {
      const bool swap = p[i].term == -2;
      p[i].weight_a = swap ? weight[i][1] : weight[i][0];
      p[i].weight_b = swap ? weight[i][0] : weight[i][1];
      if (p[i].term < 0) {
        p[i].hist_a[0] = hist[i][0][0];
        continue;
      }
      for (int r = 0; r < 8; ++r) p[i].hist_a[r] = hist[i][r][0], p[i].hist_b[r] = hist[i][r][1];
    }
  }
};

template <int N>
struct MonoPasses {
  int32_t weight[N];
  int32_t hist[N][8];

  void load(const DecorrPass* p) {
    for (int i = 0; i < N; ++i) {
      weight[i] = p[i].weight_a;
      std::memcpy(hist[i], p[i].hist_a, sizeof hist[i]);
    }
  }
  void store(DecorrPass* p) const {
    for (int i = 0; i < N; ++i) {
      p[i].weight_a = weight[i];
      std::memcpy(p[i].hist_a, hist[i], sizeof hist[i]);
    }
  }
};

#if TARSEL_HAVE_SSE41_PATH
// Mono passes, four to a register (SSE4.1): the 16 passes of the mono list
// in four vectors of four, all their predictions at once. A pass's
// prediction hangs on its history alone, so a frame's 16 products are
// independent; what links the passes within a frame is a running sum (in
// the decompressor each pass adds its prediction to its input, in the
// compressor each subtracts it), taken as a prefix sum across the lanes.
//
// The rings are held by frame instead of by pass: a row of 16 values per
// frame, each pass's value in its own lane (the decompressor keeps each
// pass's output, the compressor each pass's input, as the rings do). A
// pass of term t reads lane k of the row t frames back, so a history vector
// is one load of a row per distinct term in its four lanes, blended; term 1
// reads the vector of the frame before, still in a register. Rows are
// written whole, so each load finds one store of its own size to read
// from. The rows live in a window of the frames of a stretch and the eight
// before them; the window slides on at the end of each stretch.
template <PassTerms T>
struct MonoVectorPasses {
  static_assert(T.count == 16);
  static constexpr uint32_t STRETCH = 64;
  static constexpr int ROW = 16;

  alignas(16) int32_t rows[(STRETCH + 8) * ROW];
  __m128i weight[4];
  // The ring position of the frame after the eight held in rows 0 to 7.
  int32_t pos;

  // Row i (0..7) holds the frame 8 - i before the next one, whose ring
  // position was pos + i - 8: a ring stores a pass's value of that frame t
  // frames on, at pos + i - 8 + t.
  SSE41_LANE void load(const DecorrPass* p, int32_t ring_pos) {
    pos = ring_pos;
    alignas(16) int32_t w[16];
    for (int k = 0; k < 16; ++k) {
      w[k] = p[k].weight_a;
      for (int i = 0; i < 8; ++i) rows[i * ROW + k] = p[k].hist_a[(ring_pos + i + T.term[k]) & 7];
    }
    for (int v = 0; v < 4; ++v) weight[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(w + 4 * v));
  }
  SSE41_LANE void store(DecorrPass* p) const {
    alignas(16) int32_t w[16];
    for (int v = 0; v < 4; ++v) _mm_store_si128(reinterpret_cast<__m128i*>(w + 4 * v), weight[v]);
    for (int k = 0; k < 16; ++k) {
      p[k].weight_a = w[k];
      for (int i = 0; i < 8; ++i) p[k].hist_a[(pos + i + T.term[k]) & 7] = rows[i * ROW + k];
    }
  }

  // Lanes 4v..4v+3 of the row `back` frames before `row`.
  template <int V>
  static SSE41_LANE __m128i row_lanes(const int32_t* row, int back) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(row - back * ROW + 4 * V));
  }
  // The mask of _mm_blend_epi16 for the lanes of vector V whose term is t.
  static constexpr int lanes_of(int v, int t) {
    int m = 0;
    for (int j = 0; j < 4; ++j) m |= T.term[4 * v + j] == t ? 3 << (2 * j) : 0;
    return m;
  }
  static constexpr bool first_of_term(int v, int j) {
    for (int i = 0; i < j; ++i)
      if (T.term[4 * v + i] == T.term[4 * v + j]) return false;
    return true;
  }
  // Lane J's term brought into h, once per distinct term.
  template <int V, int J>
  static SSE41_LANE void blend_term(__m128i& h, const int32_t* row, __m128i last) {
    constexpr int t = T.term[4 * V + J];
    if constexpr (first_of_term(V, J)) {
      __m128i x;
      if constexpr (t == 1) {
        x = last;
      } else {
        x = row_lanes<V>(row, t);
      }
      if constexpr (J == 0) {
        h = x;
      } else {
        constexpr int lanes = lanes_of(V, t);
        h = _mm_blend_epi16(h, x, lanes);
      }
    }
  }
  // The histories of passes 4V..4V+3 for the frame of `row`; `last` is
  // vector V of the frame before.
  template <int V>
  static SSE41_LANE __m128i histories(const int32_t* row, __m128i last) {
    __m128i h;
    blend_term<V, 0>(h, row, last);
    blend_term<V, 1>(h, row, last);
    blend_term<V, 2>(h, row, last);
    blend_term<V, 3>(h, row, last);
    return h;
  }

  // (w h + 256) >> 9 per lane, summed across the lanes: lane j holds the
  // sum of the predictions of lanes 0..j.
  static SSE41_LANE __m128i prediction_sums(__m128i w, __m128i h) {
    __m128i p = _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(w, h), _mm_set1_epi32(256)), 9);
    p = _mm_add_epi32(p, _mm_slli_si128(p, 4));
    return _mm_add_epi32(p, _mm_slli_si128(p, 8));
  }
  // weight_step per lane, as Sse41Lanes::weight_step.
  static SSE41_LANE __m128i step(__m128i w, __m128i h, __m128i e) {
    const __m128i s = _mm_sign_epi32(_mm_sign_epi32(_mm_set1_epi32(1), h), e);
    const __m128i moved = _mm_add_epi32(w, s);
    return _mm_max_epi32(_mm_min_epi32(moved, _mm_set1_epi32(PASS_MAX)), _mm_set1_epi32(PASS_MIN));
  }

  // Slides the window on by the n frames just done.
  SSE41_LANE void slide(uint32_t n) {
    std::memmove(rows, rows + n * ROW, 8 * ROW * sizeof(int32_t));
    pos = int32_t((uint32_t(pos) + n) & 7);
  }

  // Decompressor, in place: residuals in, values out. Each pass's input
  // is the output of the one before (the first's, the residual); its output
  // is its input plus its prediction, so the outputs are the residual plus
  // the running sum of the predictions, and the weights step on the inputs.
  template <int V>
  static SSE41_LANE void restore_vector(__m128i& w, const int32_t* row, __m128i& out, __m128i& carry) {
    const __m128i h = histories<V>(row, out);
    const __m128i x = _mm_add_epi32(prediction_sums(w, h), carry);
    w = step(w, h, _mm_alignr_epi8(x, carry, 12));
    carry = _mm_shuffle_epi32(x, 0xFF);
    out = x;
  }
  SSE41_LANE void unpack(int32_t* x, uint32_t frames) {
    const __m128i* last_row = reinterpret_cast<const __m128i*>(rows + 7 * ROW);
    __m128i o0 = last_row[0], o1 = last_row[1], o2 = last_row[2], o3 = last_row[3];
    while (frames != 0) {
      const uint32_t n = frames < STRETCH ? frames : STRETCH;
      for (uint32_t f = 0; f < n; ++f) {
        int32_t* row = rows + (f + 8) * ROW;
        __m128i carry = _mm_set1_epi32(x[f]);
        restore_vector<0>(weight[0], row, o0, carry);
        restore_vector<1>(weight[1], row, o1, carry);
        restore_vector<2>(weight[2], row, o2, carry);
        restore_vector<3>(weight[3], row, o3, carry);
        __m128i* r = reinterpret_cast<__m128i*>(row);
        r[0] = o0, r[1] = o1, r[2] = o2, r[3] = o3;
        x[f] = _mm_extract_epi32(o3, 3);
      }
      slide(n);
      x += n, frames -= n;
    }
  }

  // Compressor: values in, residuals out. Each pass's output is its input
  // less its prediction; the rows keep the inputs, the weights step on the
  // outputs.
  template <int V>
  static SSE41_LANE void residual_vector(__m128i& w, const int32_t* row, __m128i& in, __m128i& carry) {
    const __m128i h = histories<V>(row, in);
    const __m128i e = _mm_sub_epi32(carry, prediction_sums(w, h));
    w = step(w, h, e);
    in = _mm_alignr_epi8(e, carry, 12);
    carry = _mm_shuffle_epi32(e, 0xFF);
  }
  SSE41_LANE void pack(const int32_t* v, int32_t* e, uint32_t frames) {
    const __m128i* last_row = reinterpret_cast<const __m128i*>(rows + 7 * ROW);
    __m128i i0 = last_row[0], i1 = last_row[1], i2 = last_row[2], i3 = last_row[3];
    while (frames != 0) {
      const uint32_t n = frames < STRETCH ? frames : STRETCH;
      for (uint32_t f = 0; f < n; ++f) {
        int32_t* row = rows + (f + 8) * ROW;
        __m128i carry = _mm_set1_epi32(v[f]);
        residual_vector<0>(weight[0], row, i0, carry);
        residual_vector<1>(weight[1], row, i1, carry);
        residual_vector<2>(weight[2], row, i2, carry);
        residual_vector<3>(weight[3], row, i3, carry);
        __m128i* r = reinterpret_cast<__m128i*>(row);
        r[0] = i0, r[1] = i1, r[2] = i2, r[3] = i3;
        e[f] = _mm_cvtsi128_si32(carry);
      }
      slide(n);
      v += n, e += n, frames -= n;
    }
  }
};
#endif

// ---- one pass, both directions ----------------------------------------------

// Compressor, stereo: x is the pass's input pair, then its output. Term -1
// predicts a from the previous b and b from this a; term -2 a from this b
// and b from the previous a.
template <class L, int Term, int N>
LANE_INLINE void pack_pass(StereoPasses<N>& s, int i, typename L::Pair& x, int32_t pos) {
  using Pair = typename L::Pair;
  Pair h;
  if constexpr (Term > 0) {
    h = L::load(s.hist[i][pos]);
    L::store(s.hist[i][(pos + Term) & 7], x);
  } else if constexpr (Term == -1) {
    h = L::firsts(L::load(s.hist[i][0]), x);
    L::store(s.hist[i][0], L::second_first(x, x));
  } else {
    static_assert(Term == -2);
    h = L::second_first(x, L::load(s.hist[i][0]));
    L::store(s.hist[i][0], x);
  }
  const Pair w = L::load(s.weight[i]);
  const Pair e = L::sub(x, L::template predict<9>(w, h));
  L::store(s.weight[i], L::weight_step(w, h, e, PASS_MIN, PASS_MAX));
  x = e;
}

// Decompressor, stereo: x is the residual pair, then the restored input.
// The cross-channel terms restore one channel from the other, first a
// (term -1) or first b (term -2, weights held swapped as in the
// compressor).
template <class L, int Term, int N>
LANE_INLINE void unpack_pass(StereoPasses<N>& s, int i, typename L::Pair& x, int32_t pos) {
  using Pair = typename L::Pair;
  Pair w = L::load(s.weight[i]);
  if constexpr (Term > 0) {
    const Pair h = L::load(s.hist[i][pos]);
    const Pair y = L::add(x, L::template predict<9>(w, h));
    L::store(s.weight[i], L::weight_step(w, h, x, PASS_MIN, PASS_MAX));
    L::store(s.hist[i][(pos + Term) & 7], y);
    x = y;
  } else {
    Pair history = L::load(s.hist[i][0]);
    if constexpr (Term == -1) {
      x = restore_cross_a_first<L, 9>(x, w, history, PASS_MIN, PASS_MAX);
    } else {
      static_assert(Term == -2);
      x = restore_cross_b_first<L, 9>(x, w, history, PASS_MIN, PASS_MAX);
    }
    L::store(s.weight[i], w);
    L::store(s.hist[i][0], history);
  }
}

// Mono: a negative term is a delay of 8 + term frames (the store index
// wraps like any other).
template <int Term, int N>
LANE_INLINE int32_t pack_pass_mono(MonoPasses<N>& s, int i, int32_t x, int32_t pos) {
  const int32_t h = s.hist[i][pos];
  s.hist[i][(pos + Term) & 7] = x;
  const int32_t e = wrap_sub(x, predict_512(s.weight[i], h));
  s.weight[i] = weight_step(s.weight[i], h, e, PASS_MIN, PASS_MAX);
  return e;
}

template <int Term, int N>
LANE_INLINE int32_t unpack_pass_mono(MonoPasses<N>& s, int i, int32_t e, int32_t pos) {
  const int32_t h = s.hist[i][pos];
  const int32_t x = wrap_add(e, predict_512(s.weight[i], h));
  s.weight[i] = weight_step(s.weight[i], h, e, PASS_MIN, PASS_MAX);
  s.hist[i][(pos + Term) & 7] = x;
  return x;
}

// ---- one frame through the whole list ----------------------------------------

// Two same-channel passes in a row, i and i + 1, as a quad: both
// predictions at once (they hang on histories alone), the two sums, then
// both weight steps at once. Their weights are adjacent in StereoPasses.
template <class L, int Term1, int Term2, int N>
LANE_INLINE void pack_two_passes(StereoPasses<N>& s, int i, typename L::Pair& x, int32_t pos) {
  using Quad = typename L::Quad;
  const Quad h = L::join(L::load(s.hist[i][pos]), L::load(s.hist[i + 1][pos]));
  const Quad w = L::load_quad(s.weight[i]);
  const Quad p = L::template predict<9>(w, h);
  const typename L::Pair e1 = L::sub(x, L::low(p));
  const typename L::Pair e2 = L::sub(e1, L::high(p));
  L::store_quad(s.weight[i], L::weight_step(w, h, L::join(e1, e2), PASS_MIN, PASS_MAX));
  L::store(s.hist[i][(pos + Term1) & 7], x);
  L::store(s.hist[i + 1][(pos + Term2) & 7], e1);
  x = e2;
}

template <class L, int Term1, int Term2, int N>
LANE_INLINE void unpack_two_passes(StereoPasses<N>& s, int i, typename L::Pair& x, int32_t pos) {
  using Quad = typename L::Quad;
  const Quad h = L::join(L::load(s.hist[i][pos]), L::load(s.hist[i + 1][pos]));
  const Quad w = L::load_quad(s.weight[i]);
  const Quad p = L::template predict<9>(w, h);
  const typename L::Pair y1 = L::add(x, L::low(p));
  const typename L::Pair y2 = L::add(y1, L::high(p));
  L::store_quad(s.weight[i], L::weight_step(w, h, L::join(x, y1), PASS_MIN, PASS_MAX));
  L::store(s.hist[i][(pos + Term1) & 7], y1);
  L::store(s.hist[i + 1][(pos + Term2) & 7], y2);
  x = y2;
}

// The stereo list from pass I on: two same-channel passes in a row go as a
// quad, any other pass alone.
template <class L, PassTerms T, int I>
LANE_INLINE void pack_from(StereoPasses<T.count>& s, typename L::Pair& x, int32_t pos) {
  if constexpr (I < T.count) {
    if constexpr (I + 1 < T.count && T.term[I] > 0 && T.term[I + 1] > 0) {
      pack_two_passes<L, T.term[I], T.term[I + 1]>(s, I, x, pos);
      pack_from<L, T, I + 2>(s, x, pos);
    } else {
      pack_pass<L, T.term[I]>(s, I, x, pos);
      pack_from<L, T, I + 1>(s, x, pos);
    }
  }
}
template <class L, PassTerms T, int I>
LANE_INLINE void unpack_from(StereoPasses<T.count>& s, typename L::Pair& x, int32_t pos) {
  if constexpr (I < T.count) {
    if constexpr (I + 1 < T.count && T.term[I] > 0 && T.term[I + 1] > 0) {
      unpack_two_passes<L, T.term[I], T.term[I + 1]>(s, I, x, pos);
      unpack_from<L, T, I + 2>(s, x, pos);
    } else {
      unpack_pass<L, T.term[I]>(s, I, x, pos);
      unpack_from<L, T, I + 1>(s, x, pos);
    }
  }
}

template <class L, PassTerms T, size_t... I>
LANE_INLINE void pack_frame(StereoPasses<T.count>& s, typename L::Pair& x, int32_t pos, std::index_sequence<I...>) {
  pack_from<L, T, 0>(s, x, pos);
}
template <class L, PassTerms T, size_t... I>
LANE_INLINE void unpack_frame(StereoPasses<T.count>& s, typename L::Pair& x, int32_t pos, std::index_sequence<I...>) {
  unpack_from<L, T, 0>(s, x, pos);
}
template <PassTerms T, size_t... I>
LANE_INLINE int32_t pack_frame_mono(MonoPasses<T.count>& s, int32_t x, int32_t pos, std::index_sequence<I...>) {
  ((x = pack_pass_mono<T.term[I]>(s, int(I), x, pos)), ...);
  return x;
}
template <PassTerms T, size_t... I>
LANE_INLINE int32_t unpack_frame_mono(MonoPasses<T.count>& s, int32_t x, int32_t pos, std::index_sequence<I...>) {
  ((x = unpack_pass_mono<T.term[I]>(s, int(I), x, pos)), ...);
  return x;
}

// ---- block loops ---------------------------------------------------------------

// The compressor runs a block in chunks: the passes over a chunk's frames,
// then the word coder over their residuals, so that neither loop shares
// its registers with the other. A chunk's residuals stay in the
// first-level cache.
constexpr uint32_t PACK_CHUNK = 512;

// Zero runs go with the 18-term list exactly when no raw bits do
// (the plan's zero_runs).
template <class L, bool Stereo, bool Raw, bool Joint>
void pack_loop(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  constexpr PassTerms T = installed_terms(terms_18, Stereo, false);
  constexpr bool ZeroRuns = !Raw;
  constexpr auto pass_index = std::make_index_sequence<size_t(T.count)>{};
  assert(ctx.plan.zero_runs == ZeroRuns);
  using Pair = typename L::Pair;
  using Passes = std::conditional_t<Stereo, StereoPasses<T.count>, MonoPasses<T.count>>;

  WordState::Lossless ws = ctx.words.lossless;
  int32_t raw_last = ctx.raw_last, raw_repeats = ctx.raw_repeats;
  int32_t pos = ctx.ring_pos;
  BitPacker bw = bit_packer_begin(ctx.main);
  Passes s;
  s.load(ctx.passes);
#if TARSEL_HAVE_SSE41_PATH
  constexpr bool Vector = !Stereo && std::is_same_v<L, Sse41Lanes>;
  std::conditional_t<Vector, MonoVectorPasses<T>, char> vs;
  if constexpr (Vector) vs.load(ctx.passes, pos);
#else
  constexpr bool Vector = false;
#endif
  int32_t e[2 * PACK_CHUNK];

  for (uint32_t done = 0; done < frames; done += PACK_CHUNK) {
    const uint32_t n = frames - done < PACK_CHUNK ? frames - done : PACK_CHUNK;
    if constexpr (!Stereo) {
      const int32_t* v = values + done;
      if constexpr (Vector) {
        vs.pack(v, e, n);
      } else {
        for (uint32_t f = 0; f < n; ++f) {
          e[f] = pack_frame_mono<T>(s, v[f], pos, pass_index);
          pos = (pos + 1) & 7;
        }
      }
      for (uint32_t f = 0; f < n; ++f) {
        send_word_lossless<ZeroRuns>(ws, bw, e[f], 0);
        if constexpr (Raw) send_raw_repeat(bw, raw[done + f], 4, raw_last, raw_repeats);
      }
    } else {
      const int32_t* v = values + 2 * done;
      for (uint32_t f = 0; f < n; ++f) {
        Pair x = load_frame<L, Joint>(v + 2 * f);
        pack_frame<L, T>(s, x, pos, pass_index);
        pos = (pos + 1) & 7;
        L::store(e + 2 * f, x);
      }
      for (uint32_t f = 0; f < n; ++f) {
        send_word_lossless<ZeroRuns>(ws, bw, e[2 * f], 0);
        send_word_lossless<ZeroRuns>(ws, bw, e[2 * f + 1], 1);
        if constexpr (Raw) send_raw_repeat(bw, raw[done + f], 8, raw_last, raw_repeats);
      }
    }
  }

  s.store(ctx.passes);
#if TARSEL_HAVE_SSE41_PATH
  if constexpr (Vector) {
    vs.store(ctx.passes);
    pos = vs.pos;
  }
#endif
  bit_packer_end(bw);
  ctx.words.lossless = ws;
  ctx.raw_last = raw_last;
  ctx.raw_repeats = raw_repeats;
  ctx.ring_pos = pos;
}

// The decoder of the current layout: adaptive words and, in stereo, plain
// channel words (FLAG_CROSS_DECORR, so the full list), with the
// compressor's weight limits; the mirror of pack_loop. (older_passes.h
// reads the others.) The words of a call come first, into `values`; the
// word code does not depend on the samples. Then the passes restore the
// frames whose words were all read, in place.
template <class L, bool Stereo, bool Raw, bool Joint>
uint32_t unpack_loop(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  constexpr PassTerms T = installed_terms(terms_18, Stereo, true);
  constexpr bool ZeroRuns = !Raw;
  constexpr auto pass_index = std::make_index_sequence<size_t(T.count)>{};
  assert(ctx.plan.zero_runs == ZeroRuns);
  using Pair = typename L::Pair;

  LosslessLoopState ws = lossless_loop_begin(ctx.words.lossless);
  int32_t raw_last = ctx.raw_last, raw_repeats = ctx.raw_repeats;
  BitUnpacker bb = bit_unpacker_begin(ctx.main);
  const uint32_t done =
      get_frame_words_lossless<Stereo, Raw, ZeroRuns>(ws, bb, values, raw, frames, raw_last, raw_repeats);
  bit_unpacker_end(bb);
  lossless_loop_end(ctx.words.lossless, ws);
  ctx.raw_last = raw_last;
  ctx.raw_repeats = raw_repeats;

  int32_t pos = ctx.ring_pos;
#if TARSEL_HAVE_SSE41_PATH
  if constexpr (!Stereo && std::is_same_v<L, Sse41Lanes>) {
    MonoVectorPasses<T> s;
    s.load(ctx.passes, pos);
    s.unpack(values, done);
    s.store(ctx.passes);
    ctx.ring_pos = s.pos;
    return done;
  }
#endif
  if constexpr (!Stereo) {
    MonoPasses<T.count> s;
    s.load(ctx.passes);
    for (uint32_t f = 0; f < done; ++f) {
      values[f] = unpack_frame_mono<T>(s, values[f], pos, pass_index);
      pos = (pos + 1) & 7;
    }
    s.store(ctx.passes);
  } else {
    StereoPasses<T.count> s;
    s.load(ctx.passes);
    for (uint32_t f = 0; f < done; ++f) {
      Pair x = L::load(values + 2 * f);
      unpack_frame<L, T>(s, x, pos, pass_index);
      pos = (pos + 1) & 7;
      store_frame<L, Joint>(values + 2 * f, x);
    }
    s.store(ctx.passes);
  }
  ctx.ring_pos = pos;
  return done;
}

// Any other pass list (a test's single pass, say) goes through the
// run-time walker of decorr_frame.h, frame by frame on the context's state:
// plain code for lists no compressor writes.
void pack_any_list(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  const CodingPlan& s = ctx.plan;
  for (uint32_t f = 0; f < frames; ++f) {
    int32_t a = values[s.stereo ? 2 * f : f], b = s.stereo ? values[2 * f + 1] : 0;
    if (s.joint) joint_stereo_forward(a, b, a, b);
    if (s.stereo) {
      passes_pack_frame<true>(ctx.passes, a, b, ctx.ring_pos);
    } else {
      passes_pack_frame<false>(ctx.passes, a, b, ctx.ring_pos);
    }
    ctx.ring_pos = (ctx.ring_pos + 1) & 7;
    send_word_lossless(ctx, a, 0);
    if (s.stereo) send_word_lossless(ctx, b, 1);
    if (s.raw_bits) send_raw_repeat(ctx.main, raw[f], s.stereo ? 8 : 4, ctx.raw_last, ctx.raw_repeats);
  }
}

uint32_t unpack_any_list(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  const CodingPlan& s = ctx.plan;
  uint32_t f = 0;
  for (; f < frames; ++f) {
    int32_t a = get_word_lossless(ctx, 0);
    if (a == WORD_END) break;
    int32_t b = s.stereo ? get_word_lossless(ctx, 1) : 0;
    if (s.stereo) {
      passes_unpack_frame<true>(ctx.passes, a, b, ctx.ring_pos, PASS_MIN);
    } else {
      passes_unpack_frame<false>(ctx.passes, a, b, ctx.ring_pos, PASS_MIN);
    }
    ctx.ring_pos = (ctx.ring_pos + 1) & 7;
    if (s.joint) joint_stereo_inverse(a, b, a, b);
    values[s.stereo ? 2 * f : f] = a;
    if (s.stereo) values[2 * f + 1] = b;
    if (s.raw_bits) raw[f] = uint8_t(get_raw_repeat(ctx.main, s.stereo ? 8 : 4, ctx.raw_last, ctx.raw_repeats));
  }
  return f;
}

// The loops by lane set and stream shape, for lane_pair.h. They are built
// for the lists the compressor writes, the cross-channel terms in stereo
// only. (The mono loops use no lane pairs; on the SSE4.1 path they run
// the passes four to a register, MonoVectorPasses.)
template <class L, bool Stereo, bool Raw, bool Joint>
struct PackPasses {
  static constexpr auto run = &pack_loop<L, Stereo, Raw, Stereo && Joint>;
};
template <class L, bool Stereo, bool Raw, bool Joint>
struct UnpackPasses {
  static constexpr auto run = &unpack_loop<L, Stereo, Raw, Stereo && Joint>;
};

}  // namespace

void install_passes(StreamContext& ctx, bool decoder) {
  std::memset(ctx.passes, 0, sizeof ctx.passes);
  const bool cross = ctx.plan.cross_channel;
  PassTerms t;
  switch (ctx.plan.passes) {
    case PassTable::terms_18:
      t = installed_terms(terms_18, cross, decoder);
      break;
    case PassTable::terms_7:
      t = installed_terms(terms_7, cross, decoder);
      break;
    case PassTable::terms_4:
      t = installed_terms(older_pass_terms, cross, decoder);
      break;
  }
  for (int i = 0; i < t.count; ++i) ctx.passes[i].term = t.term[i];
}

void pack_passes_lossless(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  const CodingPlan& s = ctx.plan;
  assert(!s.raw_bits || raw != nullptr);
  if (!passes_installed(ctx, installed_terms(terms_18, s.stereo, false)) || s.zero_runs == s.raw_bits) {
    pack_any_list(ctx, values, raw, frames);
    return;
  }
  lane_loop_for<PackPasses>(s.stereo, s.raw_bits, s.joint)(ctx, values, raw, frames);
}

uint32_t unpack_passes_lossless(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  const CodingPlan& s = ctx.plan;
  assert(!s.raw_bits || raw != nullptr);
  assert(s.weight_min == PASS_MIN);
  if (!passes_installed(ctx, installed_terms(terms_18, s.stereo, true)) || s.zero_runs == s.raw_bits) {
    return unpack_any_list(ctx, values, raw, frames);
  }
  return lane_loop_for<UnpackPasses>(s.stereo, s.raw_bits, s.joint)(ctx, values, raw, frames);
}
