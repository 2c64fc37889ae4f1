#include "coding/cascade.h"

#include <cassert>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "coding/adaptive_weight.h"
#include "coding/cascade_stages.h"
#include "coding/coding_mode.h"
#include "coding/joint_stereo.h"
#include "coding/lossless_words.h"
#include "coding/loop_table.h"
#include "coding/raw_bits.h"

namespace {

// The scalar stages beside the pair forms below.
using ::stage2_pack;
using ::stage_pack;

using CascadeState = PredictorState::Cascade;

// Both channels of a stereo frame pass S1 to S5 with the same operations,
// so the encoder runs them as a pair: in SSE2 (every x86-64) the two values
// sit in the low halves of two 64-bit lanes, where one unsigned multiply
// gives both 32-bit products. The upper halves carry values that are never
// used. Elsewhere a pair is two plain values.
#if defined(__SSE2__)
struct StagePair {
  __m128i v;
};

inline StagePair pair_make(int32_t a, int32_t b) { return {_mm_set_epi32(0, b, 0, a)}; }
inline int32_t pair_first(StagePair p) { return _mm_cvtsi128_si32(p.v); }
inline int32_t pair_second(StagePair p) { return _mm_cvtsi128_si32(_mm_srli_si128(p.v, 8)); }
inline StagePair pair_load(const int32_t* ab) {
  return {_mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ab)), _mm_setzero_si128())};
}
inline void pair_store(int32_t* ab, StagePair p) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(ab), _mm_shuffle_epi32(p.v, _MM_SHUFFLE(3, 1, 2, 0)));
}

// The residual of each channel against its history h, as stage_pack
// computes it; the weight step is the sign of e times that of h, and the
// limits apply to the low 16 bits and the sign extension above them
// separately, which for weights within one step of them is the same as
// limiting the whole value.
inline StagePair pair_residual(StagePair x, StagePair h, StagePair& w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i product = _mm_mul_epu32(w.v, h.v);
  const __m128i prediction = _mm_srai_epi32(_mm_add_epi32(product, _mm_set1_epi32(128)), 8);
  const __m128i e = _mm_sub_epi32(x.v, prediction);
  const __m128i sign_e = _mm_sub_epi32(_mm_srai_epi32(e, 31), _mm_cmpgt_epi32(e, zero));
  const __m128i h_negative = _mm_srai_epi32(h.v, 31);
  __m128i step = _mm_sub_epi32(_mm_xor_si128(sign_e, h_negative), h_negative);
  step = _mm_andnot_si128(_mm_cmpeq_epi32(h.v, zero), step);
  const __m128i moved = _mm_add_epi32(w.v, step);
  w.v = _mm_max_epi16(_mm_min_epi16(moved, _mm_set1_epi32(CASCADE_MAX)), _mm_set1_epi32(CASCADE_MIN));
  return {e};
}

// Histories of the cross stages from this frame's pair x and the previous
// one: X1 predicts left from the previous right, right from this left; X2
// right from the previous left, left from this right.
inline StagePair pair_x1_history(StagePair previous, StagePair x) {
  return {_mm_unpacklo_epi64(_mm_srli_si128(previous.v, 8), x.v)};
}
inline StagePair pair_x2_history(StagePair previous, StagePair x) {
  return {_mm_unpacklo_epi64(_mm_srli_si128(x.v, 8), previous.v)};
}
static_assert(CASCADE_MAX == 256 && CASCADE_MIN == -256, "the 16-bit limits need weights within 16 bits");
#else
struct StagePair {
  int32_t a, b;
};

inline StagePair pair_make(int32_t a, int32_t b) { return {a, b}; }
inline int32_t pair_first(StagePair p) { return p.a; }
inline int32_t pair_second(StagePair p) { return p.b; }
inline StagePair pair_load(const int32_t* ab) { return {ab[0], ab[1]}; }
inline void pair_store(int32_t* ab, StagePair p) { ab[0] = p.a, ab[1] = p.b; }

inline StagePair pair_residual(StagePair x, StagePair h, StagePair& w) {
  const int32_t a = wrap_sub(x.a, predict_256(w.a, h.a));
  w.a = weight_step(w.a, h.a, a, CASCADE_MIN, CASCADE_MAX);
  const int32_t b = wrap_sub(x.b, predict_256(w.b, h.b));
  w.b = weight_step(w.b, h.b, b, CASCADE_MIN, CASCADE_MAX);
  return {a, b};
}

inline StagePair pair_x1_history(StagePair previous, StagePair x) { return {previous.b, x.a}; }
inline StagePair pair_x2_history(StagePair previous, StagePair x) { return {x.b, previous.a}; }
#endif

inline StagePair stage_pack(StagePair x, StagePair& h, StagePair& w) {
  const StagePair e = pair_residual(x, h, w);
  h = x;
  return e;
}

// S4 of both channels.
inline StagePair stage2_pack(StagePair x, StagePair& h, StagePair& d, StagePair& w) {
  const StagePair e = stage_pack(x, h, w);
  h = d;
  d = x;
  return e;
}

// The encoder runs a block in chunks, each in a few passes over the chunk
// with only some of the stages in each: every stage still sees its values
// in frame order, so the results are those of running the whole cascade
// frame by frame, but the state of a pass fits in registers. A chunk's
// residuals stay in the first-level cache.
constexpr uint32_t PACK_CHUNK = 512;

// Flattened: the raw-bit sender is expanded into the word loop.
template <bool Raw>
[[gnu::flatten]] void pack_loop_mono(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  CascadeState c = ctx.pred_state.cascade;
  WordState::Lossless ws = ctx.words.lossless;
  int32_t raw_last = ctx.raw_last, raw_repeats = ctx.raw_repeats;
  BitPacker bw = bit_packer_begin(ctx.main);
  int32_t e[PACK_CHUNK];

  for (uint32_t done = 0; done < frames; done += PACK_CHUNK) {
    const uint32_t n = frames - done < PACK_CHUNK ? frames - done : PACK_CHUNK;
    const int32_t* v = values + done;
    // A mono frame's stages follow each other, so pairs are formed across
    // frames: S2 of one frame beside S1 of the next (and S4 beside S3),
    // with the first stage alone on the chunk's first frame and the second
    // alone on its last.
    e[0] = stage_pack(v[0], c.left.h1, c.left.w1);
    {
      StagePair h = pair_make(c.left.h2, c.left.h1), w = pair_make(c.left.w2, c.left.w1);
      for (uint32_t f = 1; f < n; ++f) pair_store(e + f - 1, stage_pack(pair_make(e[f - 1], v[f]), h, w));
      c.left.h2 = pair_first(h), c.left.h1 = pair_second(h), c.left.w2 = pair_first(w), c.left.w1 = pair_second(w);
    }
    e[n - 1] = stage_pack(e[n - 1], c.left.h2, c.left.w2);
    e[0] = stage_pack(e[0], c.left.h3, c.left.w3);
    {
      StagePair h = pair_make(c.left.h4, c.left.h3), w = pair_make(c.left.w4, c.left.w3);
      int32_t d4 = c.left.d4;
      for (uint32_t f = 1; f < n; ++f) {
        const int32_t x4 = e[f - 1], x3 = e[f];
        const StagePair out = stage_pack(pair_make(x4, x3), h, w);
        // S4's history comes through its delay.
        h = pair_make(d4, x3);
        d4 = x4;
        pair_store(e + f - 1, out);
      }
      c.left.h4 = pair_first(h), c.left.h3 = pair_second(h), c.left.w4 = pair_first(w), c.left.w3 = pair_second(w);
      c.left.d4 = d4;
    }
    e[n - 1] = stage2_pack(e[n - 1], c.left.h4, c.left.d4, c.left.w4);
    int32_t h5 = c.left.h5, w5 = c.left.w5;
    for (uint32_t f = 0; f < n; ++f) {
      send_word_lossless<false>(ws, bw, stage_pack(e[f], h5, w5), 0);
      if constexpr (Raw) send_raw_repeat(bw, raw[done + f], 4, raw_last, raw_repeats);
    }
    c.left.h5 = h5, c.left.w5 = w5;
  }

  ctx.pred_state.cascade = c;
  bit_packer_end(bw);
  ctx.words.lossless = ws;
  ctx.raw_last = raw_last;
  ctx.raw_repeats = raw_repeats;
}

template <bool Raw, bool Joint>
[[gnu::flatten]] void pack_loop_stereo(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  CascadeState c = ctx.pred_state.cascade;
  WordState::Lossless ws = ctx.words.lossless;
  int32_t raw_last = ctx.raw_last, raw_repeats = ctx.raw_repeats;
  BitPacker bw = bit_packer_begin(ctx.main);
  int32_t e[2 * PACK_CHUNK];

  for (uint32_t done = 0; done < frames; done += PACK_CHUNK) {
    const uint32_t n = frames - done < PACK_CHUNK ? frames - done : PACK_CHUNK;
    const int32_t* v = values + 2 * done;
    // S1 to S3 of both channels.
    {
      StagePair h1 = pair_make(c.left.h1, c.right.h1), w1 = pair_make(c.left.w1, c.right.w1);
      StagePair h2 = pair_make(c.left.h2, c.right.h2), w2 = pair_make(c.left.w2, c.right.w2);
      StagePair h3 = pair_make(c.left.h3, c.right.h3), w3 = pair_make(c.left.w3, c.right.w3);
      for (uint32_t f = 0; f < n; ++f) {
        StagePair x;
        if constexpr (Joint) {
          int32_t side, mid;
          joint_stereo_forward(v[2 * f], v[2 * f + 1], side, mid);
          x = pair_make(side, mid);
        } else {
          x = pair_load(v + 2 * f);
        }
        x = stage_pack(x, h1, w1);
        x = stage_pack(x, h2, w2);
        pair_store(e + 2 * f, stage_pack(x, h3, w3));
      }
      c.left.h1 = pair_first(h1), c.right.h1 = pair_second(h1), c.left.w1 = pair_first(w1), c.right.w1 = pair_second(w1);
      c.left.h2 = pair_first(h2), c.right.h2 = pair_second(h2), c.left.w2 = pair_first(w2), c.right.w2 = pair_second(w2);
      c.left.h3 = pair_first(h3), c.right.h3 = pair_second(h3), c.left.w3 = pair_first(w3), c.right.w3 = pair_second(w3);
    }
    // X1, S4, S5 and X2.
    {
      StagePair x1_last = pair_make(0, c.x1_history), wx1 = pair_make(c.x1_weight_left, c.x1_weight_right);
      StagePair h4 = pair_make(c.left.h4, c.right.h4), d4 = pair_make(c.left.d4, c.right.d4), w4 = pair_make(c.left.w4, c.right.w4);
      StagePair h5 = pair_make(c.left.h5, c.right.h5), w5 = pair_make(c.left.w5, c.right.w5);
      StagePair x2_last = pair_make(c.x2_history, 0), wx2 = pair_make(c.x2_weight_left, c.x2_weight_right);
      for (uint32_t f = 0; f < n; ++f) {
        const StagePair x3 = pair_load(e + 2 * f);
        StagePair x = pair_residual(x3, pair_x1_history(x1_last, x3), wx1);
        x1_last = x3;
        x = stage2_pack(x, h4, d4, w4);
        const StagePair x5 = stage_pack(x, h5, w5);
        pair_store(e + 2 * f, pair_residual(x5, pair_x2_history(x2_last, x5), wx2));
        x2_last = x5;
      }
      c.x1_history = pair_second(x1_last), c.x1_weight_left = pair_first(wx1), c.x1_weight_right = pair_second(wx1);
      c.left.h4 = pair_first(h4), c.right.h4 = pair_second(h4), c.left.d4 = pair_first(d4), c.right.d4 = pair_second(d4);
      c.left.w4 = pair_first(w4), c.right.w4 = pair_second(w4);
      c.left.h5 = pair_first(h5), c.right.h5 = pair_second(h5), c.left.w5 = pair_first(w5), c.right.w5 = pair_second(w5);
      c.x2_history = pair_first(x2_last), c.x2_weight_left = pair_first(wx2), c.x2_weight_right = pair_second(wx2);
    }
    for (uint32_t f = 0; f < n; ++f) {
      send_word_lossless<false>(ws, bw, e[2 * f], 0);
      send_word_lossless<false>(ws, bw, e[2 * f + 1], 1);
      if constexpr (Raw) send_raw_repeat(bw, raw[done + f], 8, raw_last, raw_repeats);
    }
  }

  ctx.pred_state.cascade = c;
  bit_packer_end(bw);
  ctx.words.lossless = ws;
  ctx.raw_last = raw_last;
  ctx.raw_repeats = raw_repeats;
}

// The decoder of the current layout: every stage present, adaptive words,
// plain stereo words; the inverse of the stages above, frame by frame in
// reverse order. (older_layouts/older_cascade.h reads the others.)
template <bool Stereo, bool Raw, bool Joint>
uint32_t unpack_loop(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  constexpr int32_t lo = CASCADE_MIN;
  CascadeState c = ctx.pred_state.cascade;
  WordState::Lossless ws = ctx.words.lossless;
  int32_t raw_last = ctx.raw_last, raw_repeats = ctx.raw_repeats;
  BitUnpacker bb = bit_unpacker_begin(ctx.main);

  uint32_t f = 0;
  for (; f < frames; ++f) {
    if constexpr (!Stereo) {
      int32_t x = get_word_lossless<false>(ws, bb, 0);
      if (x == WORD_END) break;
      x = stage_unpack(x, c.left.h5, c.left.w5, lo);
      x = stage2_unpack(x, c.left.h4, c.left.d4, c.left.w4, lo);
      x = stage_unpack(x, c.left.h3, c.left.w3, lo);
      x = stage_unpack(x, c.left.h2, c.left.w2, lo);
      x = stage_unpack(x, c.left.h1, c.left.w1, lo);
      values[f] = x;
      if constexpr (Raw) raw[f] = uint8_t(get_raw_repeat(bb, 4, raw_last, raw_repeats));
    } else {
      int32_t a = get_word_lossless<false>(ws, bb, 0);
      if (a == WORD_END) break;
      int32_t b = get_word_lossless<false>(ws, bb, 1);
      x2_unpack(c, a, b, lo);
      a = stage_unpack(a, c.left.h5, c.left.w5, lo);
      b = stage_unpack(b, c.right.h5, c.right.w5, lo);
      a = stage2_unpack(a, c.left.h4, c.left.d4, c.left.w4, lo);
      b = stage2_unpack(b, c.right.h4, c.right.d4, c.right.w4, lo);
      x1_unpack(c, a, b, lo);
      a = stage_unpack(a, c.left.h3, c.left.w3, lo);
      b = stage_unpack(b, c.right.h3, c.right.w3, lo);
      a = stage_unpack(a, c.left.h2, c.left.w2, lo);
      b = stage_unpack(b, c.right.h2, c.right.w2, lo);
      a = stage_unpack(a, c.left.h1, c.left.w1, lo);
      b = stage_unpack(b, c.right.h1, c.right.w1, lo);
      if constexpr (Joint) joint_stereo_inverse(a, b, a, b);
      values[2 * f] = a;
      values[2 * f + 1] = b;
      if constexpr (Raw) raw[f] = uint8_t(get_raw_repeat(bb, 8, raw_last, raw_repeats));
    }
  }

  bit_unpacker_end(bb);
  ctx.pred_state.cascade = c;
  ctx.words.lossless = ws;
  ctx.raw_last = raw_last;
  ctx.raw_repeats = raw_repeats;
  return f;
}

// The loops by stream shape, for loop_table.h.
template <bool Stereo, bool Raw, bool Joint>
struct PackCascade {
  static constexpr auto run = Stereo ? &pack_loop_stereo<Raw, Joint> : &pack_loop_mono<Raw>;
};
template <bool Stereo, bool Raw, bool Joint>
struct UnpackCascade {
  static constexpr auto run = &unpack_loop<Stereo, Raw, Stereo && Joint>;
};

}  // namespace

void pack_cascade(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  const LoopShape s = loop_shape(*ctx.header);
  assert(!s.raw || raw != nullptr);
  loop_for<PackCascade>(s.stereo, s.raw, s.joint)(ctx, values, raw, frames);
}

uint32_t unpack_cascade(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  const LoopShape s = loop_shape(*ctx.header);
  assert(!s.raw || raw != nullptr);
  assert(decoder_weight_min(*ctx.header) == CASCADE_MIN);
  return loop_for<UnpackCascade>(s.stereo, s.raw, s.joint)(ctx, values, raw, frames);
}
