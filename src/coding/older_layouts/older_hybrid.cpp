#include "coding/older_layouts/older_hybrid.h"

#include "coding/adaptive_weight.h"
#include "coding/fast_prediction.h"
#include "coding/fast_words.h"
#include "coding/sample_format.h"

namespace {

// The frame's words, channel 0 first; false when channel 0 ends the data
// (the channel 1 word is not tested, as in every mode).
bool get_frame_words(StreamContext& ctx, uint32_t channels, int32_t words[2]) {
  const int32_t keep = ctx.header->hybrid_bits;
  words[0] = get_word_fast(ctx.main, ctx.words.fast.fast_avg[0], keep);
  if (words[0] == WORD_END) return false;
  if (channels == 2) words[1] = get_word_fast(ctx.main, ctx.words.fast.fast_avg[1], keep);
  return true;
}

}  // namespace

uint32_t unpack_hybrid_very_fast(StreamContext& ctx, int32_t* values, uint8_t*, uint32_t frames) {
  const uint32_t channels = stream_channels(*ctx.header);
  uint32_t f = 0;
  for (int32_t words[2]; f < frames && get_frame_words(ctx, channels, words); ++f) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      PredictorState::VeryFast& c = ctx.pred_state.very_fast[ch];
      c.delta = wrap_add(c.delta, words[ch]);
      c.last = wrap_add(c.last, c.delta);
      values[f * channels + ch] = c.last;
    }
  }
  return f;
}

uint32_t unpack_hybrid_fast(StreamContext& ctx, int32_t* values, uint8_t*, uint32_t frames) {
  const uint32_t channels = stream_channels(*ctx.header);
  uint32_t f = 0;
  for (int32_t words[2]; f < frames && get_frame_words(ctx, channels, words); ++f) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      PredictorState::Fast& c = ctx.pred_state.fast[ch];
      const int32_t x = wrap_add(words[ch], fast_channel_predict(c));
      fast_channel_update(c, x, words[ch]);
      values[f * channels + ch] = x;
    }
  }
  return f;
}
