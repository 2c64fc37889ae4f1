#include "coding/decorr_passes.h"

#include <cassert>
#include <cstring>

#include "coding/adaptive_weight.h"
#include "coding/channel_pairing.h"
#include "coding/joint_stereo.h"
#include "coding/lossless_words.h"
#include "coding/raw_bits.h"

namespace {

const int8_t terms_18[18] = {1, 1, 1, 2, 4, -1, 1, 2, 3, 6, -2, 8, 5, 7, 4, 1, 2, 3};
const int8_t terms_7[7] = {1, 1, 1, -1, 2, 1, -2};
const int8_t terms_4[4] = {1, 1, 1, 1};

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

template <bool Stereo, bool Raw, bool Joint, bool ZeroRuns>
void pack_loop(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  WordState::Lossless ws = ctx.words.lossless;
  int32_t raw_last = ctx.raw_last, raw_repeats = ctx.raw_repeats;
  int32_t pos = ctx.ring_pos;
  BitPacker bw = bit_packer_begin(ctx.main);
  DecorrPass* const passes = ctx.passes;

  for (uint32_t f = 0; f < frames; ++f) {
    if constexpr (!Stereo) {
      int32_t a = values[f], unused = 0;
      passes_pack_frame<false>(passes, a, unused, pos);
      pos = (pos + 1) & 7;
      send_word_lossless<ZeroRuns>(ws, bw, a, 0);
      if constexpr (Raw) send_raw_repeat(bw, raw[f], 4, raw_last, raw_repeats);
    } else {
      int32_t a = values[2 * f], b = values[2 * f + 1];
      if constexpr (Joint) joint_stereo_forward(a, b, a, b);
      passes_pack_frame<true>(passes, a, b, pos);
      pos = (pos + 1) & 7;
      send_word_lossless<ZeroRuns>(ws, bw, a, 0);
      send_word_lossless<ZeroRuns>(ws, bw, b, 1);
      if constexpr (Raw) send_raw_repeat(bw, raw[f], 8, raw_last, raw_repeats);
    }
  }

  bit_packer_end(bw);
  ctx.words.lossless = ws;
  ctx.raw_last = raw_last;
  ctx.raw_repeats = raw_repeats;
  ctx.ring_pos = pos;
}

// Current = adaptive words and, in stereo, plain channel words
// (FLAG_CROSS_DECORR): the streams this compressor writes. Otherwise the
// word source is chosen per frame from loop-invariant flags.
template <bool Stereo, bool Raw, bool Joint, bool ZeroRuns, bool Current>
uint32_t unpack_loop(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  const uint32_t flags = ctx.header->flags;
  const int32_t lo = decoder_weight_min(*ctx.header);
  const bool adaptive = Current || (flags & FLAG_NEW_CODING);
  const bool cross = Current || (flags & FLAG_CROSS_DECORR);

  WordState::Lossless ws = ctx.words.lossless;
  PairAverages avg = ctx.averages;
  int32_t raw_last = ctx.raw_last, raw_repeats = ctx.raw_repeats;
  int32_t pos = ctx.ring_pos;
  BitUnpacker bb = bit_unpacker_begin(ctx.main);
  DecorrPass* const passes = ctx.passes;

  uint32_t f = 0;
  for (; f < frames; ++f) {
    if constexpr (!Stereo) {
      int32_t a = Current ? get_word_lossless<ZeroRuns>(ws, bb, 0) : get_word_either(ws, bb, 0, adaptive, ZeroRuns);
      if (a == WORD_END) break;
      int32_t unused = 0;
      passes_unpack_frame<false>(passes, a, unused, pos, lo);
      pos = (pos + 1) & 7;
      values[f] = a;
      if constexpr (Raw) raw[f] = uint8_t(get_raw_repeat(bb, 4, raw_last, raw_repeats));
    } else {
      int32_t a, b;
      if (Current) {
        a = get_word_lossless<ZeroRuns>(ws, bb, 0);
        if (a == WORD_END) break;
        b = get_word_lossless<ZeroRuns>(ws, bb, 1);
      } else if (cross) {
        a = get_word_either(ws, bb, 0, adaptive, ZeroRuns);
        if (a == WORD_END) break;
        b = get_word_either(ws, bb, 1, adaptive, ZeroRuns);
      } else if (!get_older_pair(ws, bb, avg, adaptive, ZeroRuns, Joint, a, b)) {
        break;
      }
      passes_unpack_frame<true>(passes, a, b, pos, lo);
      pos = (pos + 1) & 7;
      if constexpr (Joint) joint_stereo_inverse(a, b, a, b);
      values[2 * f] = a;
      values[2 * f + 1] = b;
      if constexpr (Raw) raw[f] = uint8_t(get_raw_repeat(bb, 8, raw_last, raw_repeats));
    }
  }

  bit_unpacker_end(bb);
  ctx.words.lossless = ws;
  ctx.averages = avg;
  ctx.raw_last = raw_last;
  ctx.raw_repeats = raw_repeats;
  ctx.ring_pos = pos;
  return f;
}

// Shape of a stream as the loops are specialised on it.
struct LoopShape {
  bool stereo, raw, joint, zero_runs;
};

LoopShape loop_shape(const StreamHeader& header) {
  const uint32_t flags = header.flags;
  LoopShape s;
  s.stereo = !(flags & FLAG_MONO);
  s.raw = flags & FLAG_OVER_20;
  s.joint = s.stereo && (flags & FLAG_JOINT_STEREO);
  s.zero_runs = lossless_zero_runs(header);
  return s;
}

template <bool Stereo, bool Raw, bool Joint>
void pack_zero(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames, bool zero_runs) {
  if (zero_runs) {
    pack_loop<Stereo, Raw, Joint, true>(ctx, values, raw, frames);
  } else {
    pack_loop<Stereo, Raw, Joint, false>(ctx, values, raw, frames);
  }
}

template <bool Stereo, bool Raw, bool Joint>
uint32_t unpack_zero(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames, bool zero_runs,
                     bool current) {
  if (zero_runs) {
    return current ? unpack_loop<Stereo, Raw, Joint, true, true>(ctx, values, raw, frames)
                   : unpack_loop<Stereo, Raw, Joint, true, false>(ctx, values, raw, frames);
  }
  return current ? unpack_loop<Stereo, Raw, Joint, false, true>(ctx, values, raw, frames)
                 : unpack_loop<Stereo, Raw, Joint, false, false>(ctx, values, raw, frames);
}

}  // namespace

void install_passes(StreamContext& ctx, bool decoder) {
  std::memset(ctx.passes, 0, sizeof ctx.passes);
  const uint32_t flags = ctx.header->flags;
  const int8_t* table;
  int count;
  if (flags & FLAG_TERMS_18) {
    table = terms_18, count = 18;
  } else if (!decoder || (flags & FLAG_TERMS_7)) {
    table = terms_7, count = 7;
  } else {
    table = terms_4, count = 4;
  }
  const bool cross = flags & FLAG_CROSS_DECORR;
  int slot = 0;
  for (int i = 0; i < count; ++i) {
    const int8_t term = table[decoder ? count - 1 - i : i];
    if (term < 0 && !cross) continue;
    ctx.passes[slot++].term = term;
  }
  assert(slot <= MAX_PASSES);
}

int32_t decoder_weight_min(const StreamHeader& header) {
  const uint32_t flags = header.flags;
  if (header.hybrid_bits != 0) return (flags & (FLAG_TERMS_18 | FLAG_TERMS_7)) ? -256 : 0;
  if (!(flags & FLAG_TERMS_7)) return 0;
  return (flags & FLAG_TERMS_18) ? -512 : -256;
}

void pack_passes_lossless(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  const LoopShape s = loop_shape(*ctx.header);
  assert(!s.raw || raw != nullptr);
  if (!s.stereo) {
    if (s.raw) {
      pack_zero<false, true, false>(ctx, values, raw, frames, s.zero_runs);
    } else {
      pack_zero<false, false, false>(ctx, values, raw, frames, s.zero_runs);
    }
  } else if (s.joint) {
    if (s.raw) {
      pack_zero<true, true, true>(ctx, values, raw, frames, s.zero_runs);
    } else {
      pack_zero<true, false, true>(ctx, values, raw, frames, s.zero_runs);
    }
  } else {
    if (s.raw) {
      pack_zero<true, true, false>(ctx, values, raw, frames, s.zero_runs);
    } else {
      pack_zero<true, false, false>(ctx, values, raw, frames, s.zero_runs);
    }
  }
}

uint32_t unpack_passes_lossless(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  const LoopShape s = loop_shape(*ctx.header);
  assert(!s.raw || raw != nullptr);
  const uint32_t flags = ctx.header->flags;
  const bool adaptive = flags & FLAG_NEW_CODING;
  if (!s.stereo) {
    return s.raw ? unpack_zero<false, true, false>(ctx, values, raw, frames, s.zero_runs, adaptive)
                 : unpack_zero<false, false, false>(ctx, values, raw, frames, s.zero_runs, adaptive);
  }
  const bool current = adaptive && (flags & FLAG_CROSS_DECORR);
  if (s.joint) {
    return s.raw ? unpack_zero<true, true, true>(ctx, values, raw, frames, s.zero_runs, current)
                 : unpack_zero<true, false, true>(ctx, values, raw, frames, s.zero_runs, current);
  }
  return s.raw ? unpack_zero<true, true, false>(ctx, values, raw, frames, s.zero_runs, current)
               : unpack_zero<true, false, false>(ctx, values, raw, frames, s.zero_runs, current);
}
