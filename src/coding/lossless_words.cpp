/*
 * Instantiates the block word loop for every mix of stereo, raw bits and zero runs, once in plain
 * form and, where the build allows, once for BMI2. A caller gets one instance from the selector at
 * the end and runs it on a chunk; reader, averages and raw repeat state go in by reference and
 * come back advanced, so the next chunk continues from them.
 */
#include "coding/lossless_words.h"

#include <cstring>

#include "coding/loop_table.h"

// With every average 0, k0, k1 and k2 all come out 0, so the first word's fields have no bits.
void lossless_words_reset(StreamContext& ctx) {
  std::memset(&ctx.words.lossless, 0, sizeof ctx.words.lossless);
}

namespace {

// The loop on copies of its state, for the entry points below.
template <bool Stereo, bool Raw, bool ZeroRuns>
LOSSLESS_INLINE uint32_t frame_words_on_copies(LosslessLoopState& ws, BitUnpacker& bb, int32_t* values,
                                               uint8_t* raw, uint32_t frames, int32_t& raw_last,
                                               int32_t& raw_repeats) {
  LosslessLoopState s = ws;
  BitUnpacker b = bb;
  int32_t last = raw_last, repeats = raw_repeats;
  const uint32_t done = frame_words_lossless_loop<Stereo, Raw, ZeroRuns>(s, b, values, raw, frames, last, repeats);
  // Copied back even when the loop stops early, so the caller's reader stands where decoding
  // ended.
  ws = s;
  bb = b;
  raw_last = last, raw_repeats = repeats;
  return done;
}

template <bool Stereo, bool Raw, bool ZeroRuns>
uint32_t frame_words_plain(LosslessLoopState& ws, BitUnpacker& bb, int32_t* values, uint8_t* raw, uint32_t frames,
                           int32_t& raw_last, int32_t& raw_repeats) {
  return frame_words_on_copies<Stereo, Raw, ZeroRuns>(ws, bb, values, raw, frames, raw_last, raw_repeats);
}

template <bool Stereo, bool Raw, bool ZeroRuns>
struct PlainWords {
  static constexpr FrameWordsLossless run = &frame_words_plain<Stereo, Raw, ZeroRuns>;
};

#if TARSEL_HAVE_BMI2_PATH
// The loop is force-inlined into this function, which is what lets the target attribute reach its
// bit scans and shifts. Run it only on a CPU with these instructions.
template <bool Stereo, bool Raw, bool ZeroRuns>
[[gnu::target("bmi,bmi2,lzcnt")]] uint32_t frame_words_bmi2(LosslessLoopState& ws, BitUnpacker& bb,
                                                             int32_t* values, uint8_t* raw, uint32_t frames,
                                                             int32_t& raw_last, int32_t& raw_repeats) {
  return frame_words_on_copies<Stereo, Raw, ZeroRuns>(ws, bb, values, raw, frames, raw_last, raw_repeats);
}

template <bool Stereo, bool Raw, bool ZeroRuns>
struct Bmi2Words {
  static constexpr FrameWordsLossless run = &frame_words_bmi2<Stereo, Raw, ZeroRuns>;
};
#endif

}  // namespace

// The argument order must match the template parameters: stereo and zero runs without raw give
// index 1 + 4 = 5, the instance <true, false, true>.
FrameWordsLossless frame_words_lossless(WordPath path, bool stereo, bool raw, bool zero_runs) {
#if TARSEL_HAVE_BMI2_PATH
  if (path == WordPath::bmi2) return loop_for<Bmi2Words>(stereo, raw, zero_runs);
#else
  (void)path;
#endif
  return loop_for<PlainWords>(stereo, raw, zero_runs);
}
