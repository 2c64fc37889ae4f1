#include "coding/block_pipeline.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

#include "coding/cascade.h"
#include "coding/coding_mode.h"
#include "coding/decorr_passes.h"
#include "coding/fast_prediction.h"
#include "coding/fast_words.h"
#include "coding/hybrid_passes.h"
#include "coding/hybrid_words.h"
#include "coding/legacy/legacy_samples.h"
#include "coding/legacy/legacy_words.h"
#include "coding/lossless_words.h"
#include "coding/older_layouts/older_cascade.h"
#include "coding/older_layouts/older_hybrid.h"
#include "coding/older_layouts/older_passes.h"
#include "coding/sample_format.h"

namespace {

using PackMode = void (*)(StreamContext&, const int32_t*, const uint8_t*, uint32_t);
using PackPcmMode = void (*)(StreamContext&, const uint8_t*, uint32_t);
using UnpackMode = uint32_t (*)(StreamContext&, int32_t*, uint8_t*, uint32_t);
using FinishMode = void (*)(StreamContext&);
using UnpackBlock = uint32_t (*)(StreamContext&, uint8_t*, uint32_t);

void finish_lossless_words(StreamContext& ctx) {
  BitPacker w = bit_packer_begin(ctx.main);
  flush_word_lossless(ctx.words.lossless, w);
  bit_packer_end(w);
}

// What each coding mode runs: one row per mode, in the order of CodingMode.
// A null coder is a mode this build does not code or decode; a null finish
// is a word coder that holds nothing back. A mode with `pack_pcm` codes the
// PCM itself instead of sample values (the hybrid path, whose noise figures
// need the samples as read, and whose checksums it keeps itself). The older
// stream versions, kept apart from the current coders, decode whole blocks
// into PCM themselves (unpack_block, in place of unpack and the shared
// sample writer).
struct ModeCoders {
  CodingMode mode;
  PackMode pack;
  UnpackMode unpack;
  FinishMode finish;
  PackPcmMode pack_pcm = nullptr;
  UnpackBlock unpack_block = nullptr;
};

constexpr ModeCoders mode_coders[] = {
    {CodingMode::very_fast, pack_very_fast, unpack_very_fast, nullptr},
    {CodingMode::fast, pack_fast, unpack_fast, nullptr},
    {CodingMode::cascade, pack_cascade, unpack_cascade, finish_lossless_words},
    {CodingMode::passes, pack_passes_lossless, unpack_passes_lossless, finish_lossless_words},
    // The compressor writes the current layout whatever older-layout flags
    // a header holds.
    {CodingMode::older_cascade, pack_cascade, unpack_older_cascade, finish_lossless_words},
    {CodingMode::older_passes, pack_passes_lossless, unpack_older_passes, finish_lossless_words},
    // Every hybrid stream is coded with the hybrid passes.
    {CodingMode::hybrid_very_fast, nullptr, unpack_hybrid_very_fast, nullptr, pack_hybrid},
    {CodingMode::hybrid_fast, nullptr, unpack_hybrid_fast, nullptr, pack_hybrid},
    {CodingMode::hybrid_passes, nullptr, unpack_hybrid, nullptr, pack_hybrid},
    {CodingMode::legacy, nullptr, nullptr, nullptr, nullptr, unpack_legacy_samples},
    {CodingMode::none, nullptr, nullptr, nullptr},
};
static_assert(std::size(mode_coders) == CODING_MODE_COUNT);

constexpr bool rows_in_mode_order() {
  for (size_t i = 0; i < CODING_MODE_COUNT; ++i) {
    if (size_t(mode_coders[i].mode) != i) return false;
  }
  return true;
}
static_assert(rows_in_mode_order());

const ModeCoders& coders_of(CodingMode mode) { return mode_coders[size_t(mode)]; }

// Everything from the noise statistics through the fixed-form predictor
// state starts at zero; the passes are installed afresh.
void clear_coding_state(StreamContext& ctx) {
  for (DecorrPass& p : ctx.passes) p = DecorrPass{};
  ctx.noise_total = ctx.noise_level = ctx.noise_peak = 0.0;
  ctx.averages = PairAverages{};
  ctx.raw_last = 0;
  ctx.raw_repeats = 0;
  ctx.ring_pos = 0;
  ctx.shape_error[0] = ctx.shape_error[1] = 0;
  ctx.checksum = 0;
  ctx.pred_state = PredictorState{};
}

}  // namespace

void pack_init(StreamContext& ctx, PackChoices choices) {
  ctx.plan = pack_plan(*ctx.header, choices);
  clear_coding_state(ctx);
  install_passes(ctx, false);
  lossless_words_reset(ctx);
  fast_words_reset(ctx);
  hybrid_words_reset(ctx);
}

void unpack_init(StreamContext& ctx, bool with_correction) {
  ctx.plan = unpack_plan(*ctx.header, with_correction);
  clear_coding_state(ctx);
  install_passes(ctx, true);
  hybrid_words_reset(ctx);
  fast_words_reset(ctx);
  lossless_words_reset(ctx);
  legacy_words_reset(ctx);
}

bool pack_mode_supported(const StreamHeader& header) {
  const ModeCoders& coders = coders_of(coding_mode(header));
  return coders.pack != nullptr || coders.pack_pcm != nullptr;
}

bool unpack_mode_supported(const StreamHeader& header) {
  const ModeCoders& coders = coders_of(coding_mode(header));
  return coders.unpack != nullptr || coders.unpack_block != nullptr;
}

void pack_samples(StreamContext& ctx, const uint8_t* pcm, uint32_t frames) {
  StreamHeader& h = *ctx.header;
  const CodingPlan& plan = ctx.plan;
  const ModeCoders& coders = coders_of(plan.mode);
  assert(plan.shift >= 0 && plan.shift < 32);
  if (coders.pack_pcm != nullptr) {
    coders.pack_pcm(ctx, pcm, frames);
    return;
  }
  const PackMode mode = coders.pack;
  assert(mode != nullptr);
  if (mode == nullptr) return;
  const uint32_t channels = plan.stereo ? 2 : 1;
  const uint32_t frame_bytes = channels * (plan.three_bytes ? 3 : 2);
  // Raw low bits travel whenever the flag says so, whatever the sample width,
  // so that every mode reads the same bits from a header no encoder writes
  // (FLAG_OVER_20 on 2-byte samples: the raw values are then carried but unused).
  const bool with_raw = plan.raw_bits;
  int32_t values[BLOCK_VALUES_MAX];
  uint8_t raw[BLOCK_VALUES_MAX];
  while (frames != 0) {
    const uint32_t n = std::min(frames, BLOCK_VALUES_MAX / channels);
    if (with_raw && !plan.three_bytes) std::memset(raw, 0, n);
    h.crc = pcm_to_values(plan, pcm, n, values, raw, h.crc);
    mode(ctx, values, with_raw ? raw : nullptr, n);
    pcm += size_t(n) * frame_bytes;
    frames -= n;
  }
}

uint32_t unpack_samples(StreamContext& ctx, uint8_t* pcm, uint32_t frames) {
  const CodingPlan& plan = ctx.plan;
  const ModeCoders& coders = coders_of(plan.mode);
  if (coders.unpack_block != nullptr) return coders.unpack_block(ctx, pcm, frames);
  const UnpackMode mode = coders.unpack;
  if (mode == nullptr) return 0;
  assert(plan.shift >= 0 && plan.shift < 32);
  const uint32_t channels = plan.stereo ? 2 : 1;
  const uint32_t frame_bytes = channels * (plan.three_bytes ? 3 : 2);
  const bool with_raw = plan.raw_bits;
  int32_t values[BLOCK_VALUES_MAX];
  uint8_t raw[BLOCK_VALUES_MAX];
  uint32_t done = 0;
  while (done < frames) {
    const uint32_t n = std::min(frames - done, BLOCK_VALUES_MAX / channels);
    const uint32_t got = mode(ctx, values, with_raw ? raw : nullptr, n);
    ctx.checksum = values_to_pcm(plan, values, raw, got, pcm, ctx.checksum);
    pcm += size_t(got) * frame_bytes;
    done += got;
    if (got < n) break;
  }
  return done;
}

void pack_finish(StreamContext& ctx) {
  const FinishMode finish = coders_of(ctx.plan.mode).finish;
  if (finish != nullptr) finish(ctx);
}

uint32_t unpack_checksum(const StreamContext& ctx) { return ctx.checksum; }

double pack_noise_stats(const StreamContext& ctx, double& peak) {
  peak = ctx.noise_peak;
  return ctx.noise_total;
}
