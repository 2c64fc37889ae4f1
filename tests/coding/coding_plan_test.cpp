// The coding plan of every kind of header, for the compressor and the
// decompressor: what the flags, the shift, hybrid_bits and the caller's
// correction stream and noise measurement decide.
#include "coding/coding_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The base of the current lossless rows. Its FLAG_TERMS_7 selects the terms_7 table and, in those
// rows, a lowest weight of -256.
constexpr uint32_t CURRENT = FLAG_PASSES | FLAG_NEW_CODING | FLAG_TERMS_7;
// Keeps FLAG_TERMS_7 beside FLAG_TERMS_18. The 18-term table is chosen either way, but when
// decoding lossless streams the pair gives a lowest weight of -512, while FLAG_TERMS_18 without
// FLAG_TERMS_7 gives 0.
constexpr uint32_t HIGH = CURRENT | FLAG_TERMS_18 | FLAG_CROSS_DECORR;
// Has no FLAG_PASSES: with nonzero hybrid_bits, FLAG_NEW_CODING is enough to select the hybrid
// words and passes.
constexpr uint32_t HYBRID = FLAG_NEW_CODING | FLAG_TERMS_7;

// Chooses which plan function a row calls. The same header can give different plans: FLAG_PASSES
// alone is unpacked as block_rice with terms_4 and lowest weight 0, but packed as adaptive with
// terms_7 and -256.
enum class Side { pack, unpack };

// Filled by position in the table, so the order of the fields is part of each row. Swapping two
// neighbouring bools would still compile and quietly change what the rows expect.
struct Expected {
  WordCode words;
  // joint needs stereo: the mono row sets FLAG_JOINT_STEREO and still expects false. zero_runs
  // gives way to raw_bits, as the 24-bit high row shows.
  bool stereo, joint, raw_bits, zero_runs;
  PassTable passes;
  // Depends on more than the pass table: terms_18 goes with -512 in current lossless streams, -256
  // in hybrid ones, and 0 when an older stream lacks FLAG_TERMS_7.
  int32_t weight_min;
  // correction is the plan's decision, not the caller's request; it stays false for lossless and
  // fast_truncated rows that were offered a stream. limit_output is expected only when unpacking.
  bool correction, measure_noise, wide_products, limit_output;
  // The range is that of the sample width less the shift. Three bytes with shift 3 leave 21 bits,
  // -1048576 to 1048575; version 2 with two bytes and shift 4 leaves 12 bits, -2048 to 2047.
  OutputLimits limits;  // only when limit_output
};

// One header, what the caller offers, and the plan both must produce.
struct Row {
  const char* name;
  Side side;
  int16_t version, hybrid_bits;
  uint32_t flags;
  int16_t shift;
  // with_correction is passed on both sides, but measure_noise reaches the plan only when packing;
  // unpack_plan has no such argument.
  bool with_correction, measure_noise;
  Expected want;
};

using W = WordCode;
using P = PassTable;
// A filler for rows without output limits; its zeros are never compared.
constexpr OutputLimits NONE{0, 0};
// Both ends are values a 16-bit sample can hold, so high is 32767 and not one past it.
constexpr OutputLimits LIMITS_16{-32768, 32767};

const Row rows[] = {
    // Lossless streams the compressor writes, and their decoding.
    {"high, joint stereo", Side::unpack, 3, 0, HIGH | FLAG_JOINT_STEREO, 0, false, false,
     {W::adaptive, true, true, false, true, P::terms_18, -512, false, false, false, false, NONE}},
    {"high, 24 bits: raw bits, no zero runs", Side::unpack, 3, 0, HIGH | FLAG_3_BYTES | FLAG_OVER_20, 4, false, false,
     {W::adaptive, true, false, true, false, P::terms_18, -512, false, false, false, false, NONE}},
    {"default, mono: joint means nothing", Side::unpack, 3, 0, CURRENT | FLAG_MONO | FLAG_JOINT_STEREO, 0, false,
     false, {W::adaptive, false, false, false, false, P::terms_7, -256, false, false, false, false, NONE}},
    {"default, as coded", Side::pack, 3, 0, CURRENT | FLAG_CROSS_DECORR, 0, false, false,
     {W::adaptive, true, false, false, false, P::terms_7, -256, false, false, false, false, NONE}},
    {"very fast", Side::unpack, 3, 0, FLAG_FAST | FLAG_MONO, 0, false, false,
     {W::fast, false, false, false, false, P::terms_4, 0, false, false, false, false, NONE}},
    {"lossless: a correction stream and noise ask for nothing", Side::pack, 3, 0, HIGH, 0, true, true,
     {W::adaptive, true, false, false, true, P::terms_18, -512, false, false, false, false, NONE}},
    // Earlier compressors' layouts: read as their flags say, coded in the
    // current one.
    {"older cascade, decoded", Side::unpack, 3, 0, FLAG_PASSES, 0, false, false,
     {W::block_rice, true, false, false, false, P::terms_4, 0, false, false, false, false, NONE}},
    {"older cascade, coded", Side::pack, 3, 0, FLAG_PASSES, 0, false, false,
     {W::adaptive, true, false, false, false, P::terms_7, -256, false, false, false, false, NONE}},
    {"older passes, 18 terms alone", Side::unpack, 3, 0, FLAG_PASSES | FLAG_TERMS_18 | FLAG_NEW_CODING, 0, false,
     false, {W::adaptive, true, false, false, true, P::terms_18, 0, false, false, false, false, NONE}},
    {"older passes, 18 terms alone, coded", Side::pack, 3, 0, FLAG_PASSES | FLAG_TERMS_18 | FLAG_NEW_CODING, 0,
     false, false, {W::adaptive, true, false, false, true, P::terms_18, -512, false, false, false, false, NONE}},
    // Hybrid streams.
    {"hybrid with its correction stream", Side::unpack, 3, 1858, HYBRID, 0, true, false,
     {W::hybrid, true, false, false, false, P::terms_7, -256, true, false, false, false, NONE}},
    {"hybrid without it: limited", Side::unpack, 3, 1858, HYBRID | FLAG_JOINT_STEREO, 0, false, false,
     {W::hybrid, true, true, false, false, P::terms_7, -256, false, false, false, true, LIMITS_16}},
    {"hybrid high, 3 bytes shift 3: wide products", Side::unpack, 3, 1858, HYBRID | FLAG_TERMS_18 | FLAG_3_BYTES, 3,
     false, false, {W::hybrid, true, false, false, false, P::terms_18, -256, false, false, true, true,
                    {-1048576, 1048575}}},
    {"hybrid, 3 bytes shift 4, FLAG_OVER_20 ignored", Side::unpack, 3, 1858,
     HYBRID | FLAG_3_BYTES | FLAG_OVER_20 | FLAG_MONO, 4, false, false,
     {W::hybrid, false, false, false, false, P::terms_7, -256, false, false, false, true, {-524288, 524287}}},
    {"hybrid, four passes", Side::unpack, 3, 300, FLAG_NEW_CODING, 0, true, false,
     {W::hybrid, true, false, false, false, P::terms_4, 0, true, false, false, false, NONE}},
    {"hybrid passes on fast words: no correction", Side::unpack, 3, 12, FLAG_PASSES | FLAG_TERMS_7, 0, true, false,
     {W::fast_truncated, true, false, false, false, P::terms_7, -256, false, false, false, true, LIMITS_16}},
    {"older very fast hybrid", Side::unpack, 3, 12, FLAG_FAST | FLAG_MONO, 0, true, false,
     {W::fast_truncated, false, false, false, false, P::terms_4, 0, false, false, false, true, LIMITS_16}},
    {"hybrid, coded with both", Side::pack, 3, 1858, HYBRID | FLAG_SHAPE_NOISE, 0, true, true,
     {W::hybrid, true, false, false, false, P::terms_7, -256, true, true, false, false, NONE}},
    {"hybrid, coded with neither", Side::pack, 3, 1858, HYBRID | FLAG_TERMS_18 | FLAG_MONO, 0, false, false,
     {W::hybrid, false, false, false, false, P::terms_18, -256, false, false, false, false, NONE}},
    {"hybrid fast flags, coded with the hybrid passes", Side::pack, 3, 1858, FLAG_FAST, 0, true, false,
     {W::hybrid, true, false, false, false, P::terms_7, -256, true, false, false, false, NONE}},
    // Older versions.
    {"version 2, lossy mono", Side::unpack, 2, 100, FLAG_MONO, 4, true, false,
     {W::legacy, false, false, false, false, P::terms_4, 0, false, false, false, true, {-2048, 2047}}},
    {"version 1", Side::unpack, 1, 0, 0, 0, false, false,
     {W::legacy, true, false, false, false, P::terms_4, 0, false, false, false, false, NONE}},
    {"version 4", Side::unpack, 4, 0, HIGH, 0, false, false,
     {W::none, true, false, false, true, P::terms_18, -512, false, false, false, false, NONE}},
};

// Builds each header from the defaults, asks the row's side for a plan and compares it field by
// field, so a failure names the decision that changed.
TEST(CodingPlan, EveryKindOfHeader) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StreamHeader h = new_stream_header();
    h.version = r.version;
    h.hybrid_bits = r.hybrid_bits;
    h.flags = uint16_t(r.flags);
    h.shift = r.shift;
    // The noise choice is dropped on the unpack branch, so setting it in an unpack row would test
    // nothing.
    const CodingPlan p = r.side == Side::pack ? pack_plan(h, PackChoices{r.with_correction, r.measure_noise})
                                              : unpack_plan(h, r.with_correction);
    const Expected& e = r.want;
    // Checks that the plan reports the header's own mode, even when packing uses another layout:
    // the FLAG_FAST hybrid row is coded with hybrid words and terms_7 passes, yet its mode must
    // still match coding_mode(h).
    EXPECT_EQ(p.mode, coding_mode(h));
    EXPECT_EQ(p.words, e.words);
    EXPECT_EQ(p.stereo, e.stereo);
    EXPECT_EQ(p.joint, e.joint);
    EXPECT_EQ(p.raw_bits, e.raw_bits);
    EXPECT_EQ(p.zero_runs, e.zero_runs);
    EXPECT_EQ(p.passes, e.passes);
    EXPECT_EQ(p.weight_min, e.weight_min);
    EXPECT_EQ(p.correction, e.correction);
    EXPECT_EQ(p.measure_noise, e.measure_noise);
    EXPECT_EQ(p.wide_products, e.wide_products);
    EXPECT_EQ(p.limit_output, e.limit_output);
    // Without limiting, the contents of limits are left unchecked, so a plan may hold anything
    // there.
    if (e.limit_output) {
      EXPECT_EQ(p.limits.low, e.limits.low);
      EXPECT_EQ(p.limits.high, e.limits.high);
    }
  }
}

}  // namespace
