#include "coding/decorr_passes.h"

#include <cassert>
#include <cstring>

#include "coding/adaptive_weight.h"
#include "coding/coding_mode.h"
#include "coding/decorr_frame.h"
#include "coding/joint_stereo.h"
#include "coding/lossless_words.h"
#include "coding/loop_table.h"
#include "coding/older_layouts/older_passes.h"
#include "coding/raw_bits.h"

namespace {

const int8_t terms_18[18] = {1, 1, 1, 2, 4, -1, 1, 2, 3, 6, -2, 8, 5, 7, 4, 1, 2, 3};
const int8_t terms_7[7] = {1, 1, 1, -1, 2, 1, -2};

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

// The decoder of the current layout: adaptive words and, in stereo, plain
// channel words (FLAG_CROSS_DECORR), with the compressor's weight limits;
// the mirror of pack_loop. (older_layouts/older_passes.h reads the others.)
template <bool Stereo, bool Raw, bool Joint, bool ZeroRuns>
uint32_t unpack_loop(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  WordState::Lossless ws = ctx.words.lossless;
  int32_t raw_last = ctx.raw_last, raw_repeats = ctx.raw_repeats;
  int32_t pos = ctx.ring_pos;
  BitUnpacker bb = bit_unpacker_begin(ctx.main);
  DecorrPass* const passes = ctx.passes;

  uint32_t f = 0;
  for (; f < frames; ++f) {
    if constexpr (!Stereo) {
      int32_t a = get_word_lossless<ZeroRuns>(ws, bb, 0);
      if (a == WORD_END) break;
      int32_t unused = 0;
      passes_unpack_frame<false>(passes, a, unused, pos, PASS_MIN);
      pos = (pos + 1) & 7;
      values[f] = a;
      if constexpr (Raw) raw[f] = uint8_t(get_raw_repeat(bb, 4, raw_last, raw_repeats));
    } else {
      int32_t a = get_word_lossless<ZeroRuns>(ws, bb, 0);
      if (a == WORD_END) break;
      int32_t b = get_word_lossless<ZeroRuns>(ws, bb, 1);
      passes_unpack_frame<true>(passes, a, b, pos, PASS_MIN);
      pos = (pos + 1) & 7;
      if constexpr (Joint) joint_stereo_inverse(a, b, a, b);
      values[2 * f] = a;
      values[2 * f + 1] = b;
      if constexpr (Raw) raw[f] = uint8_t(get_raw_repeat(bb, 8, raw_last, raw_repeats));
    }
  }

  bit_unpacker_end(bb);
  ctx.words.lossless = ws;
  ctx.raw_last = raw_last;
  ctx.raw_repeats = raw_repeats;
  ctx.ring_pos = pos;
  return f;
}

// The loops by stream shape, for loop_table.h.
template <bool Stereo, bool Raw, bool Joint, bool ZeroRuns>
struct PackPasses {
  static constexpr auto run = &pack_loop<Stereo, Raw, Stereo && Joint, ZeroRuns>;
};
template <bool Stereo, bool Raw, bool Joint, bool ZeroRuns>
struct UnpackPasses {
  static constexpr auto run = &unpack_loop<Stereo, Raw, Stereo && Joint, ZeroRuns>;
};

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
    table = older_pass_terms, count = OLDER_PASS_TERMS;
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

void pack_passes_lossless(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  const LoopShape s = loop_shape(*ctx.header);
  assert(!s.raw || raw != nullptr);
  loop_for<PackPasses>(s.stereo, s.raw, s.joint, lossless_zero_runs(*ctx.header))(ctx, values, raw, frames);
}

uint32_t unpack_passes_lossless(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  const LoopShape s = loop_shape(*ctx.header);
  assert(!s.raw || raw != nullptr);
  assert(decoder_weight_min(*ctx.header) == PASS_MIN);
  return loop_for<UnpackPasses>(s.stereo, s.raw, s.joint, lossless_zero_runs(*ctx.header))(ctx, values, raw, frames);
}
