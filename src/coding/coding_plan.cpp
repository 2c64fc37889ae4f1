/*
 * Builds the plan for each direction in two layers: stream_plan fills in what both read alike from
 * the header, then pack_plan or unpack_plan adds the pass table, word code, weight limit and
 * correction choice. Nothing is kept between calls, so a plan depends on its arguments alone. A
 * field that must agree in both directions belongs in the shared layer.
 */
#include "coding/coding_plan.h"

#include "coding/cascade_stages.h"
#include "coding/decorr_frame.h"

namespace {

constexpr int32_t HYBRID_PASS_MIN = -256;

// What both directions read alike from the flags.
CodingPlan stream_plan(const StreamHeader& h) {
  const uint32_t flags = h.flags;
  // Zeroing matters: fields a later branch skips keep zero or false, such as weight_min in the
  // fast modes and limit_output in the compressor.
  CodingPlan p{};
  p.mode = coding_mode(h);
  p.stereo = !(flags & FLAG_MONO);
  p.joint = p.stereo && (flags & FLAG_JOINT_STEREO);
  p.three_bytes = flags & FLAG_3_BYTES;
  p.hybrid = h.hybrid_bits != 0;
  p.shift = h.shift;
  p.raw_bits = (flags & FLAG_OVER_20) && !p.hybrid;
  // Never true together with raw_bits, but both can be false, as in a lossless stream with neither
  // flag.
  p.zero_runs = (flags & FLAG_TERMS_18) && !(flags & FLAG_OVER_20) && !p.hybrid;
  p.cross_channel = flags & FLAG_CROSS_DECORR;
  p.cascade_s4 = flags & FLAG_TERMS_7;
  p.shape_noise = flags & FLAG_SHAPE_NOISE;
  p.wide_products = p.three_bytes && h.shift < 4;
  return p;
}

}  // namespace

CodingPlan pack_plan(const StreamHeader& h, PackChoices choices) {
  CodingPlan p = stream_plan(h);
  p.passes = (h.flags & FLAG_TERMS_18) ? PassTable::terms_18 : PassTable::terms_7;
  switch (p.mode) {
    case CodingMode::very_fast:
    case CodingMode::fast:
      p.words = WordCode::fast;
      break;
    case CodingMode::passes:
    case CodingMode::older_passes:
      p.words = WordCode::adaptive;
      p.weight_min = PASS_MIN;
      break;
    case CodingMode::cascade:
    case CodingMode::older_cascade:
      p.words = WordCode::adaptive;
      p.weight_min = CASCADE_MIN;
      break;
    case CodingMode::hybrid_very_fast:
    case CodingMode::hybrid_fast:
    case CodingMode::hybrid_passes:
      p.words = WordCode::hybrid;
      p.weight_min = HYBRID_PASS_MIN;
      break;
    case CodingMode::legacy:
    case CodingMode::none:
      p.words = WordCode::none;
      break;
  }
  p.correction = choices.correction && p.hybrid;
  p.measure_noise = choices.measure_noise && p.hybrid;
  return p;
}

CodingPlan unpack_plan(const StreamHeader& h, bool with_correction) {
  CodingPlan p = stream_plan(h);
  const uint32_t flags = h.flags;
  p.passes = (flags & FLAG_TERMS_18) ? PassTable::terms_18
             : (flags & FLAG_TERMS_7) ? PassTable::terms_7
                                      : PassTable::terms_4;
  if (p.hybrid) {
    p.weight_min = (flags & (FLAG_TERMS_18 | FLAG_TERMS_7)) ? HYBRID_PASS_MIN : 0;
  } else if (flags & FLAG_TERMS_7) {
    // FLAG_TERMS_18 without FLAG_TERMS_7 does not get here and keeps the lower limit 0.
    p.weight_min = (flags & FLAG_TERMS_18) ? PASS_MIN : CASCADE_MIN;
  }
  const bool new_coding = flags & FLAG_NEW_CODING;
  switch (p.mode) {
    case CodingMode::very_fast:
    case CodingMode::fast:
      p.words = WordCode::fast;
      break;
    case CodingMode::cascade:
    case CodingMode::passes:
      p.words = WordCode::adaptive;
      break;
    case CodingMode::older_cascade:
    case CodingMode::older_passes:
      p.words = new_coding ? WordCode::adaptive : WordCode::block_rice;
      break;
    case CodingMode::hybrid_passes:
      p.words = new_coding ? WordCode::hybrid : WordCode::fast_truncated;
      break;
    case CodingMode::hybrid_very_fast:
    case CodingMode::hybrid_fast:
      p.words = WordCode::fast_truncated;
      break;
    case CodingMode::legacy:
      p.words = WordCode::legacy;
      break;
    case CodingMode::none:
      p.words = WordCode::none;
      break;
  }
  p.correction = with_correction && reads_correction(h);
  // Depends on the line above: a hybrid stream whose caller offers a correction stream is still
  // limited if reads_correction refuses it.
  p.limit_output = p.hybrid && !p.correction;
  // Shifting a 32-bit value by a negative count or by 32 or more is undefined, so such a header
  // leaves the limits at zero.
  if (p.limit_output && h.shift >= 0 && h.shift < 32) p.limits = output_limits(h);
  return p;
}

OutputLimits output_limits(const StreamHeader& h) {
  const int shift = h.shift;
  if (h.flags & FLAG_3_BYTES) return {-8388608 >> shift, 8388607 >> shift};
  // With shift 3 the range is -4096 to 4095; the right shift of the negative bound keeps its sign.
  return {-32768 >> shift, 32767 >> shift};
}
