/*
 * Decodes older lossless streams one frame at a time: it reads the frame's words, runs them
 * through the decorrelation passes, undoes joint stereo and stores the samples. Word, pass, ring
 * and raw-repeat state all live in the context, so calls must follow stream order. An unreadable
 * word ends the loop before its frame is stored, and the count of whole frames is returned.
 */
#include "coding/older_layouts/older_passes.h"

#include <cassert>

#include "coding/adaptive_weight.h"
#include "coding/coding_mode.h"
#include "coding/decorr_frame.h"
#include "coding/joint_stereo.h"
#include "coding/older_layouts/channel_pairing.h"
#include "coding/older_layouts/older_words.h"
#include "coding/raw_bits.h"

uint32_t unpack_older_passes(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  const CodingPlan& s = ctx.plan;
  assert(!s.raw_bits || raw != nullptr);
  const bool adaptive = s.words == WordCode::adaptive;  // else block Rice words
  const bool plain_words = s.cross_channel;            // else the older pairs
  const bool zero_runs = s.zero_runs;
  const int32_t lo = s.weight_min;
  WordState::Lossless& ws = ctx.words.lossless;
  BitBuffer& bb = ctx.main;

  uint32_t f = 0;
  for (; f < frames; ++f) {
    if (!s.stereo) {
      int32_t a = get_older_word(ws, bb, 0, adaptive, zero_runs);
      if (a == WORD_END) break;
      int32_t unused = 0;
      passes_unpack_frame<false>(ctx.passes, a, unused, ctx.ring_pos, lo);
      // The position wraps from 7 to 0 and moves only once the passes have used it.
      ctx.ring_pos = (ctx.ring_pos + 1) & 7;
      values[f] = a;
      if (s.raw_bits) raw[f] = uint8_t(get_raw_repeat(bb, 4, ctx.raw_last, ctx.raw_repeats));
      continue;
    }
    int32_t a, b;
    if (!get_older_stereo_words(ws, bb, ctx.averages, adaptive, zero_runs, plain_words, s.joint, a, b)) break;
    passes_unpack_frame<true>(ctx.passes, a, b, ctx.ring_pos, lo);
    ctx.ring_pos = (ctx.ring_pos + 1) & 7;
    if (s.joint) joint_stereo_inverse(a, b, a, b);
    values[2 * f] = a;
    values[2 * f + 1] = b;
    // Read last, since the raw value follows the frame's words in the same bit buffer.
    if (s.raw_bits) raw[f] = uint8_t(get_raw_repeat(bb, 8, ctx.raw_last, ctx.raw_repeats));
  }
  return f;
}
