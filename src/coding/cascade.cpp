#include "coding/cascade.h"

#include <cassert>

#include "coding/adaptive_weight.h"
#include "coding/channel_pairing.h"
#include "coding/decorr_passes.h"
#include "coding/joint_stereo.h"
#include "coding/lossless_words.h"
#include "coding/raw_bits.h"

namespace {

constexpr int32_t CASCADE_MAX = 256;
constexpr int32_t CASCADE_MIN = -256;

// A first-order stage, compressor side: the output is the input less the
// prediction from the stage's previous input.
inline int32_t stage_pack(int32_t x, int32_t& h, int32_t& w) {
  const int32_t e = wrap_sub(x, predict_256(w, h));
  w = weight_step(w, h, e, CASCADE_MIN, CASCADE_MAX);
  h = x;
  return e;
}

inline int32_t stage_unpack(int32_t e, int32_t& h, int32_t& w, int32_t lo) {
  const int32_t x = wrap_add(e, predict_256(w, h));
  w = weight_step(w, h, e, lo, CASCADE_MAX);
  h = x;
  return x;
}

// S4: the history is the input of two frames back, passed through a delay.
inline int32_t stage2_pack(int32_t x, int32_t& h, int32_t& d, int32_t& w) {
  const int32_t e = wrap_sub(x, predict_256(w, h));
  w = weight_step(w, h, e, CASCADE_MIN, CASCADE_MAX);
  h = d;
  d = x;
  return e;
}

inline int32_t stage2_unpack(int32_t e, int32_t& h, int32_t& d, int32_t& w, int32_t lo) {
  const int32_t x = wrap_add(e, predict_256(w, h));
  w = weight_step(w, h, e, lo, CASCADE_MAX);
  h = d;
  d = x;
  return x;
}

// The cascade state of pred_state, named; loaded at the start of a call and
// stored back at its end so that the loop works on locals.
struct CascadeState {
  int32_t h5a, h4a, h3a, h2a, h1a;
  int32_t h5b, h4b, h3b, h2b, h1b;
  int32_t d4a, d4b, hx2, hx1;
  int32_t w5a, w4a, w3a, w2a, w1a;
  int32_t w5b, w4b, w3b, w2b, w1b;
  int32_t wx2b, wx2a, wx1a, wx1b;
};
static_assert(sizeof(CascadeState) == sizeof(StreamContext::pred_state));

inline CascadeState load_state(const StreamContext& ctx) {
  const int32_t* s = ctx.pred_state;
  return CascadeState{s[0],  s[1],  s[2],  s[3],  s[4],  s[5],  s[6],  s[7],  s[8],  s[9],
                      s[10], s[11], s[12], s[13], s[14], s[15], s[16], s[17], s[18], s[19],
                      s[20], s[21], s[22], s[23], s[24], s[25], s[26], s[27]};
}

inline void store_state(StreamContext& ctx, const CascadeState& c) {
  const int32_t v[28] = {c.h5a, c.h4a, c.h3a, c.h2a, c.h1a, c.h5b, c.h4b, c.h3b, c.h2b, c.h1b,
                         c.d4a, c.d4b, c.hx2, c.hx1, c.w5a, c.w4a, c.w3a, c.w2a, c.w1a, c.w5b,
                         c.w4b, c.w3b, c.w2b, c.w1b, c.wx2b, c.wx2a, c.wx1a, c.wx1b};
  for (int i = 0; i < 28; ++i) ctx.pred_state[i] = v[i];
}

template <bool Stereo, bool Raw, bool Joint>
void pack_loop(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  CascadeState c = load_state(ctx);
  WordState::Lossless ws = ctx.words.lossless;
  int32_t raw_last = ctx.raw_last, raw_repeats = ctx.raw_repeats;
  BitPacker bw = bit_packer_begin(ctx.main);

  for (uint32_t f = 0; f < frames; ++f) {
    if constexpr (!Stereo) {
      int32_t x = values[f];
      x = stage_pack(x, c.h1a, c.w1a);
      x = stage_pack(x, c.h2a, c.w2a);
      x = stage_pack(x, c.h3a, c.w3a);
      x = stage2_pack(x, c.h4a, c.d4a, c.w4a);
      x = stage_pack(x, c.h5a, c.w5a);
      send_word_lossless<false>(ws, bw, x, 0);
      if constexpr (Raw) send_raw_repeat(bw, raw[f], 4, raw_last, raw_repeats);
    } else {
      int32_t a = values[2 * f], b = values[2 * f + 1];
      if constexpr (Joint) joint_stereo_forward(a, b, a, b);
      a = stage_pack(a, c.h1a, c.w1a);
      b = stage_pack(b, c.h1b, c.w1b);
      a = stage_pack(a, c.h2a, c.w2a);
      b = stage_pack(b, c.h2b, c.w2b);
      a = stage_pack(a, c.h3a, c.w3a);
      b = stage_pack(b, c.h3b, c.w3b);
      // X1: left from the previous right S3 output, right from this left.
      const int32_t a4 = wrap_sub(a, predict_256(c.wx1a, c.hx1));
      c.wx1a = weight_step(c.wx1a, c.hx1, a4, CASCADE_MIN, CASCADE_MAX);
      c.hx1 = b;
      const int32_t b4 = wrap_sub(b, predict_256(c.wx1b, a));
      c.wx1b = weight_step(c.wx1b, a, b4, CASCADE_MIN, CASCADE_MAX);
      a = stage2_pack(a4, c.h4a, c.d4a, c.w4a);
      b = stage2_pack(b4, c.h4b, c.d4b, c.w4b);
      a = stage_pack(a, c.h5a, c.w5a);
      b = stage_pack(b, c.h5b, c.w5b);
      // X2: right from the previous left S5 output, left from this right.
      const int32_t b7 = wrap_sub(b, predict_256(c.wx2b, c.hx2));
      c.wx2b = weight_step(c.wx2b, c.hx2, b7, CASCADE_MIN, CASCADE_MAX);
      c.hx2 = a;
      const int32_t a7 = wrap_sub(a, predict_256(c.wx2a, b));
      c.wx2a = weight_step(c.wx2a, b, a7, CASCADE_MIN, CASCADE_MAX);
      send_word_lossless<false>(ws, bw, a7, 0);
      send_word_lossless<false>(ws, bw, b7, 1);
      if constexpr (Raw) send_raw_repeat(bw, raw[f], 8, raw_last, raw_repeats);
    }
  }

  store_state(ctx, c);
  bit_packer_end(bw);
  ctx.words.lossless = ws;
  ctx.raw_last = raw_last;
  ctx.raw_repeats = raw_repeats;
}

// Current = the stream is one this compressor writes (FLAG_NEW_CODING,
// FLAG_TERMS_7 and, in stereo, FLAG_CROSS_DECORR): every stage present, no
// test left in the loop. Otherwise the older variants are chosen per frame
// from loop-invariant flags.
template <bool Stereo, bool Raw, bool Joint, bool Current>
uint32_t unpack_loop(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  const uint32_t flags = ctx.header->flags;
  const int32_t lo = decoder_weight_min(*ctx.header);
  const bool terms_7 = Current || (flags & FLAG_TERMS_7);
  const bool cross = Stereo && (Current || (flags & FLAG_CROSS_DECORR));
  const bool adaptive = Current || (flags & FLAG_NEW_CODING);

  CascadeState c = load_state(ctx);
  WordState::Lossless ws = ctx.words.lossless;
  PairAverages avg{ctx.avg_mid, ctx.avg_left, ctx.avg_right, ctx.avg_side};
  int32_t raw_last = ctx.raw_last, raw_repeats = ctx.raw_repeats;
  BitUnpacker bb = bit_unpacker_begin(ctx.main);

  uint32_t f = 0;
  for (; f < frames; ++f) {
    if constexpr (!Stereo) {
      int32_t x = Current ? get_word_lossless<false>(ws, bb, 0) : get_word_either(ws, bb, 0, adaptive, false);
      if (x == WORD_END) break;
      x = stage_unpack(x, c.h5a, c.w5a, lo);
      if (terms_7) x = stage2_unpack(x, c.h4a, c.d4a, c.w4a, lo);
      x = stage_unpack(x, c.h3a, c.w3a, lo);
      x = stage_unpack(x, c.h2a, c.w2a, lo);
      x = stage_unpack(x, c.h1a, c.w1a, lo);
      values[f] = x;
      if constexpr (Raw) raw[f] = uint8_t(get_raw_repeat(bb, 4, raw_last, raw_repeats));
    } else {
      int32_t a, b;
      if (Current) {
        a = get_word_lossless<false>(ws, bb, 0);
        if (a == WORD_END) break;
        b = get_word_lossless<false>(ws, bb, 1);
      } else if (cross) {
        a = get_word_either(ws, bb, 0, adaptive, false);
        if (a == WORD_END) break;
        b = get_word_either(ws, bb, 1, adaptive, false);
      } else if (!get_older_pair(ws, bb, avg, adaptive, false, Joint, a, b)) {
        break;
      }
      if (cross) {
        const int32_t b6 = wrap_add(b, predict_256(c.wx2b, c.hx2));
        c.wx2b = weight_step(c.wx2b, c.hx2, b, lo, CASCADE_MAX);
        const int32_t a6 = wrap_add(a, predict_256(c.wx2a, b6));
        c.wx2a = weight_step(c.wx2a, b6, a, lo, CASCADE_MAX);
        c.hx2 = a6;
        a = a6, b = b6;
      }
      a = stage_unpack(a, c.h5a, c.w5a, lo);
      b = stage_unpack(b, c.h5b, c.w5b, lo);
      if (terms_7) {
        a = stage2_unpack(a, c.h4a, c.d4a, c.w4a, lo);
        b = stage2_unpack(b, c.h4b, c.d4b, c.w4b, lo);
        if (cross) {
          const int32_t a3 = wrap_add(a, predict_256(c.wx1a, c.hx1));
          c.wx1a = weight_step(c.wx1a, c.hx1, a, lo, CASCADE_MAX);
          const int32_t b3 = wrap_add(b, predict_256(c.wx1b, a3));
          c.wx1b = weight_step(c.wx1b, a3, b, lo, CASCADE_MAX);
          c.hx1 = b3;
          a = a3, b = b3;
        }
      }
      a = stage_unpack(a, c.h3a, c.w3a, lo);
      b = stage_unpack(b, c.h3b, c.w3b, lo);
      a = stage_unpack(a, c.h2a, c.w2a, lo);
      b = stage_unpack(b, c.h2b, c.w2b, lo);
      a = stage_unpack(a, c.h1a, c.w1a, lo);
      b = stage_unpack(b, c.h1b, c.w1b, lo);
      if constexpr (Joint) joint_stereo_inverse(a, b, a, b);
      values[2 * f] = a;
      values[2 * f + 1] = b;
      if constexpr (Raw) raw[f] = uint8_t(get_raw_repeat(bb, 8, raw_last, raw_repeats));
    }
  }

  bit_unpacker_end(bb);
  store_state(ctx, c);
  ctx.words.lossless = ws;
  ctx.avg_mid = avg.mid, ctx.avg_left = avg.left, ctx.avg_right = avg.right, ctx.avg_side = avg.side;
  ctx.raw_last = raw_last;
  ctx.raw_repeats = raw_repeats;
  return f;
}

template <bool Stereo, bool Raw>
uint32_t unpack_choose(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames, bool joint,
                       bool current) {
  if (joint) {
    return current ? unpack_loop<Stereo, Raw, true, true>(ctx, values, raw, frames)
                   : unpack_loop<Stereo, Raw, true, false>(ctx, values, raw, frames);
  }
  return current ? unpack_loop<Stereo, Raw, false, true>(ctx, values, raw, frames)
                 : unpack_loop<Stereo, Raw, false, false>(ctx, values, raw, frames);
}

}  // namespace

void pack_cascade(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  const uint32_t flags = ctx.header->flags;
  const bool has_raw = flags & FLAG_OVER_20;
  assert(!has_raw || raw != nullptr);
  if (flags & FLAG_MONO) {
    if (has_raw) {
      pack_loop<false, true, false>(ctx, values, raw, frames);
    } else {
      pack_loop<false, false, false>(ctx, values, raw, frames);
    }
  } else if (flags & FLAG_JOINT_STEREO) {
    if (has_raw) {
      pack_loop<true, true, true>(ctx, values, raw, frames);
    } else {
      pack_loop<true, false, true>(ctx, values, raw, frames);
    }
  } else {
    if (has_raw) {
      pack_loop<true, true, false>(ctx, values, raw, frames);
    } else {
      pack_loop<true, false, false>(ctx, values, raw, frames);
    }
  }
}

uint32_t unpack_cascade(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  const uint32_t flags = ctx.header->flags;
  const bool has_raw = flags & FLAG_OVER_20;
  assert(!has_raw || raw != nullptr);
  const bool modern = (flags & FLAG_NEW_CODING) && (flags & FLAG_TERMS_7);
  if (flags & FLAG_MONO) {
    return has_raw ? unpack_choose<false, true>(ctx, values, raw, frames, false, modern)
                   : unpack_choose<false, false>(ctx, values, raw, frames, false, modern);
  }
  const bool joint = flags & FLAG_JOINT_STEREO;
  const bool current = modern && (flags & FLAG_CROSS_DECORR);
  return has_raw ? unpack_choose<true, true>(ctx, values, raw, frames, joint, current)
                 : unpack_choose<true, false>(ctx, values, raw, frames, joint, current);
}
