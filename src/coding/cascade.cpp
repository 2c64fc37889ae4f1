#include "coding/cascade.h"

#include <cassert>
#include <cstring>
#include <type_traits>

#include "coding/adaptive_weight.h"
#include "coding/cascade_stages.h"
#include "coding/coding_mode.h"
#include "coding/joint_stereo.h"
#include "coding/lane_pair.h"
#include "coding/lossless_words.h"
#include "coding/loop_table.h"
#include "coding/raw_bits.h"

namespace {

using CascadeState = PredictorState::Cascade;

// The stages on lane pairs (lane_pair.h), both directions. Compressor: the
// residual of x against its history h; decompressor: x restored from its
// residual e. The weight steps on h and the residual.
template <class L>
LANE_INLINE typename L::Pair pair_residual(typename L::Pair x, typename L::Pair h, typename L::Pair& w) {
  const typename L::Pair e = L::sub(x, L::template predict<8>(w, h));
  w = L::weight_step(w, h, e, CASCADE_MIN, CASCADE_MAX);
  return e;
}

template <class L>
LANE_INLINE typename L::Pair pair_restore(typename L::Pair e, typename L::Pair h, typename L::Pair& w) {
  const typename L::Pair x = L::add(e, L::template predict<8>(w, h));
  w = L::weight_step(w, h, e, CASCADE_MIN, CASCADE_MAX);
  return x;
}

template <class L>
LANE_INLINE typename L::Pair stage_pack(typename L::Pair x, typename L::Pair& h, typename L::Pair& w) {
  const typename L::Pair e = pair_residual<L>(x, h, w);
  h = x;
  return e;
}

// S4 of both channels.
template <class L>
LANE_INLINE typename L::Pair stage2_pack(typename L::Pair x, typename L::Pair& h, typename L::Pair& d,
                                         typename L::Pair& w) {
  const typename L::Pair e = stage_pack<L>(x, h, w);
  h = d;
  d = x;
  return e;
}

template <class L>
LANE_INLINE typename L::Pair stage_unpack(typename L::Pair e, typename L::Pair& h, typename L::Pair& w) {
  h = pair_restore<L>(e, h, w);
  return h;
}

// The stages of one channel, or both, as lane pairs for the length of a
// call.
template <class L>
struct ChannelPairs {
  using Pair = typename L::Pair;
  Pair h1, w1, h2, w2, h3, w3, h4, d4, w4, h5, w5;

  static ChannelPairs load(const CascadeState& c) {
    const auto& l = c.left;
    const auto& r = c.right;
    return {L::make(l.h1, r.h1), L::make(l.w1, r.w1), L::make(l.h2, r.h2), L::make(l.w2, r.w2),
            L::make(l.h3, r.h3), L::make(l.w3, r.w3), L::make(l.h4, r.h4), L::make(l.d4, r.d4),
            L::make(l.w4, r.w4), L::make(l.h5, r.h5), L::make(l.w5, r.w5)};
  }
  void store(CascadeState& c) const {
    const Pair* p[] = {&h1, &w1, &h2, &w2, &h3, &w3, &h4, &d4, &w4, &h5, &w5};
    int32_t* l[] = {&c.left.h1, &c.left.w1, &c.left.h2, &c.left.w2, &c.left.h3, &c.left.w3,
                    &c.left.h4, &c.left.d4, &c.left.w4, &c.left.h5, &c.left.w5};
    int32_t* r[] = {&c.right.h1, &c.right.w1, &c.right.h2, &c.right.w2, &c.right.h3, &c.right.w3,
                    &c.right.h4, &c.right.d4, &c.right.w4, &c.right.h5, &c.right.w5};
    for (int i = 0; i < 11; ++i) *l[i] = L::first(*p[i]), *r[i] = L::second(*p[i]);
  }
};

// The encoder runs a block in chunks: the stages over a chunk's frames,
// then the word coder over their residuals, so that neither loop shares
// its registers with the other. In stereo the stages go in two passes over
// the chunk with only some of them in each: every stage still sees its
// values in frame order, so the results are those of running the whole
// cascade frame by frame, but the state of a pass fits in registers. A
// chunk's residuals stay in the first-level cache. The decoder does the
// same in reverse once a chunk's words are read.
constexpr uint32_t CHUNK = 512;

// Mono: one frame at a time through all five stages, the state in locals
// for the length of a chunk. The stages of a frame do hang on each other,
// but only through one addition each (a prediction needs the histories
// alone), so the frames overlap well in the CPU as they are; pairing
// stages of neighbouring frames in lanes went through memory between the
// loops and waited on its own stores.
struct MonoStages {
  int32_t h1, w1, h2, w2, h3, w3, h4, d4, w4, h5, w5;

  explicit MonoStages(const CascadeState::Channel& c)
      : h1(c.h1), w1(c.w1), h2(c.h2), w2(c.w2), h3(c.h3), w3(c.w3), h4(c.h4), d4(c.d4), w4(c.w4), h5(c.h5),
        w5(c.w5) {}
  void store(CascadeState::Channel& c) const { c = {h1, w1, h2, w2, h3, w3, h4, d4, w4, h5, w5}; }
};

#if TARSEL_HAVE_SSE41_PATH
// The compressor on the SSE4.1 path: the five stages of a frame four to a
// register (StageRows, lane_pair.h), all five predictions at once and the
// chain through the stages as a running sum; the rows keep each stage's
// input, S4 looking two rows back. (The decompressor stays in plain code
// on every path: there the rows measured slower.)
using PackRows = StageRows<8, 1, 1, 1, 2, 1>;

SSE41_LANE void pack_chunk_rows(CascadeState::Channel& c, const int32_t* v, int32_t* e, uint32_t n) {
  alignas(16) int32_t buffer[PackRows::BUFFER] = {};
  PackRows rows(buffer);
  int32_t* last = rows.row(7);
  last[0] = c.h1, last[1] = c.h2, last[2] = c.h3, last[3] = c.d4, last[4] = c.h5;
  rows.row(6)[3] = c.h4;
  const int32_t w[5] = {c.w1, c.w2, c.w3, c.w4, c.w5}, p[5] = {};
  rows.begin(w, p);
  const __m128i lo = _mm_set1_epi32(CASCADE_MIN), hi = _mm_set1_epi32(CASCADE_MAX);
  for (uint32_t f = 0; f < n; ++f) e[f] = rows.residual(v[f], lo, hi);
  rows.finish();
  int32_t w_out[5], p_out[5];
  rows.end(w_out, p_out);
  c.h1 = last[0], c.h2 = last[1], c.h3 = last[2], c.d4 = last[3], c.h5 = last[4], c.h4 = rows.row(6)[3];
  c.w1 = w_out[0], c.w2 = w_out[1], c.w3 = w_out[2], c.w4 = w_out[3], c.w5 = w_out[4];
}

#endif

template <class L>
LANE_INLINE void pack_chunk_mono(CascadeState::Channel& c, const int32_t* v, int32_t* e, uint32_t n) {
#if TARSEL_HAVE_SSE41_PATH
  if constexpr (std::is_same_v<L, Sse41Lanes>) {
    pack_chunk_rows(c, v, e, n);
    return;
  }
#endif
  MonoStages s(c);
  for (uint32_t f = 0; f < n; ++f) {
    int32_t x = ::stage_pack(v[f], s.h1, s.w1);
    x = ::stage_pack(x, s.h2, s.w2);
    x = ::stage_pack(x, s.h3, s.w3);
    x = ::stage2_pack(x, s.h4, s.d4, s.w4);
    e[f] = ::stage_pack(x, s.h5, s.w5);
  }
  s.store(c);
}

// The inverse, in place: S5 to S1.
LANE_INLINE void unpack_chunk_mono(CascadeState::Channel& c, int32_t* x, uint32_t n) {
  constexpr int32_t lo = CASCADE_MIN;
  MonoStages s(c);
  for (uint32_t f = 0; f < n; ++f) {
    int32_t y = ::stage_unpack(x[f], s.h5, s.w5, lo);
    y = ::stage2_unpack(y, s.h4, s.d4, s.w4, lo);
    y = ::stage_unpack(y, s.h3, s.w3, lo);
    y = ::stage_unpack(y, s.h2, s.w2, lo);
    x[f] = ::stage_unpack(y, s.h1, s.w1, lo);
  }
  s.store(c);
}

template <class L, bool Raw>
void pack_loop_mono(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  CascadeState::Channel c = ctx.pred_state.cascade.left;
  WordState::Lossless ws = ctx.words.lossless;
  int32_t raw_last = ctx.raw_last, raw_repeats = ctx.raw_repeats;
  BitPacker bw = bit_packer_begin(ctx.main);
  int32_t e[CHUNK];

  for (uint32_t done = 0; done < frames; done += CHUNK) {
    const uint32_t n = frames - done < CHUNK ? frames - done : CHUNK;
    pack_chunk_mono<L>(c, values + done, e, n);
    for (uint32_t f = 0; f < n; ++f) {
      send_word_lossless<false>(ws, bw, e[f], 0);
      if constexpr (Raw) send_raw_repeat(bw, raw[done + f], 4, raw_last, raw_repeats);
    }
  }

  ctx.pred_state.cascade.left = c;
  bit_packer_end(bw);
  ctx.words.lossless = ws;
  ctx.raw_last = raw_last;
  ctx.raw_repeats = raw_repeats;
}

template <class L, bool Raw, bool Joint>
void pack_loop_stereo(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  using Pair = typename L::Pair;
  CascadeState& state = ctx.pred_state.cascade;
  ChannelPairs<L> c = ChannelPairs<L>::load(state);
  Pair x1_last = L::make(0, state.x1_history), wx1 = L::make(state.x1_weight_left, state.x1_weight_right);
  Pair x2_last = L::make(state.x2_history, 0), wx2 = L::make(state.x2_weight_left, state.x2_weight_right);
  WordState::Lossless ws = ctx.words.lossless;
  int32_t raw_last = ctx.raw_last, raw_repeats = ctx.raw_repeats;
  BitPacker bw = bit_packer_begin(ctx.main);
  int32_t e[2 * CHUNK];

  for (uint32_t done = 0; done < frames; done += CHUNK) {
    const uint32_t n = frames - done < CHUNK ? frames - done : CHUNK;
    const int32_t* v = values + 2 * done;
    // S1 to S3 of both channels.
    for (uint32_t f = 0; f < n; ++f) {
      Pair x = stage_pack<L>(load_frame<L, Joint>(v + 2 * f), c.h1, c.w1);
      x = stage_pack<L>(x, c.h2, c.w2);
      L::store(e + 2 * f, stage_pack<L>(x, c.h3, c.w3));
    }
    // X1, S4, S5 and X2. X1 predicts left from the previous right, right
    // from this left; X2 right from the previous left, left from this
    // right.
    for (uint32_t f = 0; f < n; ++f) {
      const Pair x3 = L::load(e + 2 * f);
      Pair x = pair_residual<L>(x3, L::second_first(x1_last, x3), wx1);
      x1_last = x3;
      x = stage2_pack<L>(x, c.h4, c.d4, c.w4);
      const Pair x5 = stage_pack<L>(x, c.h5, c.w5);
      L::store(e + 2 * f, pair_residual<L>(x5, L::second_first(x5, x2_last), wx2));
      x2_last = x5;
    }
    for (uint32_t f = 0; f < n; ++f) {
      send_word_lossless<false>(ws, bw, e[2 * f], 0);
      send_word_lossless<false>(ws, bw, e[2 * f + 1], 1);
      if constexpr (Raw) send_raw_repeat(bw, raw[done + f], 8, raw_last, raw_repeats);
    }
  }

  c.store(state);
  state.x1_history = L::second(x1_last), state.x1_weight_left = L::first(wx1), state.x1_weight_right = L::second(wx1);
  state.x2_history = L::first(x2_last), state.x2_weight_left = L::first(wx2), state.x2_weight_right = L::second(wx2);
  bit_packer_end(bw);
  ctx.words.lossless = ws;
  ctx.raw_last = raw_last;
  ctx.raw_repeats = raw_repeats;
}

// The decoder of the current layout: every stage present, adaptive words,
// plain stereo words; the inverse of the stages above. A chunk's words are
// read first, into `values` (the word code does not depend on the
// samples), then the stages restore the frames whose words were all read,
// in place. (older_layouts/older_cascade.h reads the other layouts.)
template <class L, bool Stereo, bool Raw, bool Joint>
uint32_t unpack_loop(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  using Pair = typename L::Pair;
  constexpr int32_t lo = CASCADE_MIN;
  CascadeState state = ctx.pred_state.cascade;
  CascadeState::Channel mono = state.left;
  ChannelPairs<L> c = ChannelPairs<L>::load(state);
  LosslessLoopState ws = lossless_loop_begin(ctx.words.lossless);
  int32_t raw_last = ctx.raw_last, raw_repeats = ctx.raw_repeats;
  BitUnpacker bb = bit_unpacker_begin(ctx.main);

  uint32_t done = 0;
  while (done < frames) {
    const uint32_t want = frames - done < CHUNK ? frames - done : CHUNK;
    int32_t* const x = values + (Stereo ? 2 * done : done);
    uint8_t* const r = Raw ? raw + done : nullptr;
    const uint32_t n = get_frame_words_lossless<Stereo, Raw, false>(ws, bb, x, r, want, raw_last, raw_repeats);
    if constexpr (!Stereo) {
      unpack_chunk_mono(mono, x, n);
    } else {
      // S5 and S4, and S3 and S2, as quads: the predictions of both
      // stages at once (they hang on histories alone), then the two sums,
      // then both weight steps at once. The loop is skewed: each round
      // restores X2 to S4 of one frame and X1 to S1 of the frame before,
      // two chains that do not wait on each other.
      using Quad = typename L::Quad;
      Quad h54 = L::join(c.h5, c.h4), w54 = L::join(c.w5, c.w4);
      Quad h32 = L::join(c.h3, c.h2), w32 = L::join(c.w3, c.w2);
      Pair d4 = c.d4;
      // Two stages in a row as a quad; returns the outputs of both.
      const auto two_stages = [&](Pair e, Quad h, Quad& w) {
        const Quad p = L::template predict<8>(w, h);
        const Pair first = L::add(e, L::low(p));
        w = L::weight_step(w, h, L::join(e, first), lo, CASCADE_MAX);
        return L::join(first, L::add(first, L::high(p)));
      };
      const auto x2_to_s4 = [&](uint32_t f) {
        int32_t a = x[2 * f], b = x[2 * f + 1];
        x2_unpack(state, a, b, lo);
        const Quad y = two_stages(L::make(a, b), h54, w54);
        h54 = L::join(L::low(y), d4);  // S4's history comes through its delay
        d4 = L::high(y);
        return d4;
      };
      const auto x1_to_s1 = [&](uint32_t f, Pair y4) {
        int32_t a = L::first(y4), b = L::second(y4);
        x1_unpack(state, a, b, lo);
        h32 = two_stages(L::make(a, b), h32, w32);
        store_frame<L, Joint>(x + 2 * f, stage_unpack<L>(L::high(h32), c.h1, c.w1));
      };
      if (n != 0) {
        Pair y4 = x2_to_s4(0);
        for (uint32_t f = 1; f < n; ++f) {
          const Pair next = x2_to_s4(f);
          x1_to_s1(f - 1, y4);
          y4 = next;
        }
        x1_to_s1(n - 1, y4);
      }
      c.h5 = L::low(h54), c.h4 = L::high(h54), c.w5 = L::low(w54), c.w4 = L::high(w54), c.d4 = d4;
      c.h3 = L::low(h32), c.h2 = L::high(h32), c.w3 = L::low(w32), c.w2 = L::high(w32);
    }
    done += n;
    if (n < want) break;
  }

  bit_unpacker_end(bb);
  if constexpr (Stereo) {
    c.store(state);
  } else {
    state.left = mono;
  }
  ctx.pred_state.cascade = state;
  lossless_loop_end(ctx.words.lossless, ws);
  ctx.raw_last = raw_last;
  ctx.raw_repeats = raw_repeats;
  return done;
}

// The loops by lane set and stream shape, for lane_pair.h.
template <class L, bool Stereo, bool Raw, bool Joint>
struct PackCascade {
  static constexpr auto run = Stereo ? &pack_loop_stereo<L, Raw, Joint> : &pack_loop_mono<L, Raw>;
};
template <class L, bool Stereo, bool Raw, bool Joint>
struct UnpackCascade {
  static constexpr auto run = &unpack_loop<L, Stereo, Raw, Stereo && Joint>;
};

}  // namespace

void pack_cascade(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  const CodingPlan& s = ctx.plan;
  assert(!s.raw_bits || raw != nullptr);
  lane_loop_for<PackCascade>(s.stereo, s.raw_bits, s.joint)(ctx, values, raw, frames);
}

uint32_t unpack_cascade(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  const CodingPlan& s = ctx.plan;
  assert(!s.raw_bits || raw != nullptr);
  assert(s.weight_min == CASCADE_MIN);
  return lane_loop_for<UnpackCascade>(s.stereo, s.raw_bits, s.joint)(ctx, values, raw, frames);
}
