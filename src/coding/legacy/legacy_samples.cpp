/*
 * Turns a block of legacy words into 16-bit PCM. The entry function picks one of four loop
 * instantiations by channel count and lossiness, then alternates between decoding a batch into a
 * stack buffer and passing that batch to the shared output writer. Word and predictor state go
 * back into the context after every batch, so neither batch nor block boundaries disturb the
 * prediction.
 */
#include "coding/legacy/legacy_samples.h"

#include <algorithm>

#include "coding/legacy/legacy_words.h"
#include "coding/sample_format.h"

namespace {

// Sums go through uint32_t because signed overflow is undefined, and damaged input can push these
// accumulators past 32 bits.
inline int32_t add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

struct SampleRange {
  int32_t low, high;
  int32_t clamp(int32_t v) const { return v < low ? low : v > high ? high : v; }
};

template <bool STEREO, bool CLAMP>
uint32_t unpack_legacy_loop(StreamContext& ctx, int32_t* values, uint32_t frames, uint32_t kept,
                            SampleRange range) {
  // Reader, word state and predictors are worked on as locals; the write-back after the loop must
  // also run on an early stop.
  BitUnpacker bb = bit_unpacker_begin(ctx.main);
  WordState::Legacy ws = ctx.words.legacy;
  // The fixed predictor keeps each channel's last value and delta where
  // the very fast mode keeps them.
  PredictorState::VeryFast p[2] = {ctx.pred_state.very_fast[0], ctx.pred_state.very_fast[1]};
  uint32_t i = 0;
  for (; i < frames; ++i) {
    const int32_t w0 = get_word_legacy(ws, bb, kept, 0);
    // Leaving before channel 1 is read or a predictor moves keeps i a count of whole frames.
    if (w0 == WORD_END) break;
    if constexpr (STEREO) {
      const int32_t w1 = get_word_legacy(ws, bb, kept, 1);
      // t and w1 share their low bit, so both halvings below are exact: w0 = 3, w1 = -5 give t =
      // 7, left change 1, right change 6.
      const int32_t t = add(int32_t(uint32_t(w0) << 1), w1 & 1);
      p[0].delta = add(p[0].delta, add(t, w1) >> 1);
      p[1].delta = add(p[1].delta, sub(t, w1) >> 1);
      p[0].last = add(p[0].last, p[0].delta);
      p[1].last = add(p[1].last, p[1].delta);
      // Only last is limited; delta keeps its value. With a high limit of 2047, last 2040 and
      // delta 20 give 2047, and delta stays 20.
      if constexpr (CLAMP) {
        p[0].last = range.clamp(p[0].last);
        p[1].last = range.clamp(p[1].last);
      }
      values[2 * i] = p[0].last;
      values[2 * i + 1] = p[1].last;
    } else {
      p[0].delta = add(p[0].delta, w0);
      p[0].last = add(p[0].last, p[0].delta);
      if constexpr (CLAMP) p[0].last = range.clamp(p[0].last);
      values[i] = p[0].last;
    }
  }
  bit_unpacker_end(bb);
  ctx.words.legacy = ws;
  ctx.pred_state.very_fast[0] = p[0];
  ctx.pred_state.very_fast[1] = p[1];
  return i;
}

using LegacyLoop = uint32_t (*)(StreamContext&, int32_t*, uint32_t, uint32_t, SampleRange);

}  // namespace

uint32_t unpack_legacy_samples(StreamContext& ctx, uint8_t* pcm, uint32_t frames) {
  const StreamHeader& h = *ctx.header;
  // Must precede the range computation, which shifts by h.shift.
  if (!stream_shift_valid(h)) return 0;
  const bool stereo = ctx.plan.stereo;
  const bool lossy = ctx.plan.hybrid;
  const LegacyLoop loop = stereo ? (lossy ? unpack_legacy_loop<true, true> : unpack_legacy_loop<true, false>)
                                 : (lossy ? unpack_legacy_loop<false, true> : unpack_legacy_loop<false, false>);
  const uint32_t kept = legacy_kept_bits(h.hybrid_bits);
  // For shift 4 this is -2048..2047.
  const SampleRange range{-32768 >> h.shift, 32767 >> h.shift};
  const uint32_t channels = stereo ? 2 : 1;
  // The shared output writer, told 16-bit samples without raw bits: the
  // older streams know no other form.
  CodingPlan out = ctx.plan;
  out.three_bytes = false;
  out.raw_bits = false;
  out.limits = {range.low, range.high};
  int32_t values[BLOCK_VALUES_MAX];
  uint32_t done = 0;
  while (done < frames) {
    // A stereo frame takes two slots, so the batch is halved to fit the buffer.
    const uint32_t n = std::min(frames - done, BLOCK_VALUES_MAX / channels);
    const uint32_t got = loop(ctx, values, n, kept, range);
    ctx.checksum = values_to_pcm(out, values, nullptr, got, pcm, ctx.checksum);
    pcm += size_t(got) * channels * 2;
    done += got;
    // A short batch means WORD_END; its complete frames are already written and counted.
    if (got < n) break;
  }
  return done;
}
