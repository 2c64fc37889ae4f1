#include "coding/older_layouts/older_hybrid.h"

#include "coding/adaptive_weight.h"
#include "coding/fast_prediction.h"
#include "coding/fast_words.h"
#include "coding/sample_format.h"

namespace {

// Decodes frame after frame, each channel's word through `restore(ch, word)`,
// which returns the channel's value; stops before a frame whose channel 0
// word ends the data (the channel 1 word is not tested, as in every mode).
template <class Restore>
uint32_t unpack_per_channel(StreamContext& ctx, int32_t* values, uint32_t frames, Restore restore) {
  const uint32_t channels = ctx.plan.stereo ? 2 : 1;
  const int32_t keep = ctx.header->hybrid_bits;
  uint32_t f = 0;
  for (; f < frames; ++f) {
    const int32_t first = get_word_fast(ctx.main, ctx.words.fast.fast_avg[0], keep);
    if (first == WORD_END) break;
    values[f * channels] = restore(0, first);
    if (channels == 2) values[f * channels + 1] = restore(1, get_word_fast(ctx.main, ctx.words.fast.fast_avg[1], keep));
  }
  return f;
}

}  // namespace

uint32_t unpack_hybrid_very_fast(StreamContext& ctx, int32_t* values, uint8_t*, uint32_t frames) {
  return unpack_per_channel(ctx, values, frames, [&ctx](uint32_t ch, int32_t word) {
    PredictorState::VeryFast& c = ctx.pred_state.very_fast[ch];
    c.delta = wrap_add(c.delta, word);
    c.last = wrap_add(c.last, c.delta);
    return c.last;
  });
}

uint32_t unpack_hybrid_fast(StreamContext& ctx, int32_t* values, uint8_t*, uint32_t frames) {
  return unpack_per_channel(ctx, values, frames, [&ctx](uint32_t ch, int32_t word) {
    PredictorState::Fast& c = ctx.pred_state.fast[ch];
    const int32_t x = wrap_add(word, fast_channel_predict(c));
    fast_channel_update(c, x, word);
    return x;
  });
}
