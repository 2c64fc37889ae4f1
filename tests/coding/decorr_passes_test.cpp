// Decorrelation passes: which passes each header installs and in which
// order, the decoder's lower weight limit, the weight rule, and single
// passes whose residuals pin the history rings (term 8, the mono delays of
// the negative terms, the cross-channel forms) across block boundaries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "coding/adaptive_weight.h"
#include "coding/coding_harness.h"
#include "coding/decorr_passes.h"

namespace {

std::vector<int32_t> installed(uint32_t flags, bool decoder) {
  StreamHeader h{};
  h.version = 3;
  h.flags = uint16_t(flags);
  StreamContext ctx{};
  ctx.header = &h;
  ctx.plan = decoder ? unpack_plan(h, false) : pack_plan(h, {});
  ctx.passes[3].term = 9;  // left over: must be cleared
  install_passes(ctx, decoder);
  std::vector<int32_t> terms;
  for (const DecorrPass& p : ctx.passes) {
    if (p.term == 0) break;
    terms.push_back(p.term);
  }
  EXPECT_EQ(ctx.passes[terms.size()].term, 0);
  return terms;
}

TEST(InstallPasses, TermsPerHeader) {
  struct Case {
    uint32_t flags;
    bool decoder;
    std::vector<int32_t> terms;
  };
  const Case cases[] = {
      {HIGH_STEREO, false, {1, 1, 1, 2, 4, -1, 1, 2, 3, 6, -2, 8, 5, 7, 4, 1, 2, 3}},
      {HIGH_MONO, false, {1, 1, 1, 2, 4, 1, 2, 3, 6, 8, 5, 7, 4, 1, 2, 3}},
      {DEFAULT_STEREO, false, {1, 1, 1, -1, 2, 1, -2}},
      {FLAG_NEW_CODING | FLAG_TERMS_7, false, {1, 1, 1, 2, 1}},
      {FLAG_NEW_CODING, false, {1, 1, 1, 2, 1}},  // the compressor has no 4-term table
      {HIGH_STEREO, true, {3, 2, 1, 4, 7, 5, 8, -2, 6, 3, 2, 1, -1, 4, 2, 1, 1, 1}},
      {HIGH_MONO, true, {3, 2, 1, 4, 7, 5, 8, 6, 3, 2, 1, 4, 2, 1, 1, 1}},
      {HIGH_MONO | FLAG_CROSS_DECORR, true, {3, 2, 1, 4, 7, 5, 8, -2, 6, 3, 2, 1, -1, 4, 2, 1, 1, 1}},
      {DEFAULT_STEREO, true, {-2, 1, 2, -1, 1, 1, 1}},
      {FLAG_NEW_CODING | FLAG_TERMS_7, true, {1, 2, 1, 1, 1}},
      {FLAG_NEW_CODING | FLAG_CROSS_DECORR, true, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(installed(c.flags, c.decoder), c.terms) << "flags " << std::hex << c.flags << " decoder " << c.decoder;
  }
}

TEST(WeightRule, StepsAndLimits) {
  struct Case {
    int32_t w, h, e, lo, hi, expect;
  };
  const Case cases[] = {
      {5, 0, 7, -512, 512, 5},        // zero history: no step
      {5, 7, 0, -512, 512, 5},        // zero output: no step
      {5, 7, 3, -512, 512, 6},        // same signs: up
      {5, -7, -3, -512, 512, 6},      //
      {5, -7, 3, -512, 512, 4},       // opposite signs: down
      {512, 9, 9, -512, 512, 512},    // stays at the upper limit
      {-512, 9, -9, -512, 512, -512}, // stays at the lower limit
      {0, 9, -9, 0, 512, 0},          // a lower limit of 0 keeps weights non-negative
      {256, 1 << 30, 1 << 30, -256, 256, 256},
      {3, INT32_MIN, INT32_MAX, -256, 256, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(weight_step(c.w, c.h, c.e, c.lo, c.hi), c.expect) << c.w << " " << c.h << " " << c.e;
  }
}

// One installed pass, on both sides, with a preset weight.
struct OnePass {
  uint32_t flags;
  int32_t term;
  int32_t weight;  // both channels
  std::vector<int32_t> values;
  std::vector<int32_t> residuals;
};

void install_one(StreamContext& ctx, int32_t term, int32_t weight) {
  std::memset(ctx.passes, 0, sizeof ctx.passes);
  ctx.passes[0].term = term;
  ctx.passes[0].weight_a = ctx.passes[0].weight_b = weight;
}

std::vector<int32_t> sequence(size_t n, int32_t (*f)(size_t)) {
  std::vector<int32_t> v;
  for (size_t i = 0; i < n; ++i) v.push_back(f(i));
  return v;
}

std::vector<OnePass> one_pass_cases() {
  std::vector<OnePass> cases;
  // Term 1 from zero: the weight rises to 1, then 2, and (2 x 100 + 256) >> 9
  // is still 0.
  cases.push_back({HIGH_MONO, 1, 0, {100, 100, 100}, {100, 100, 100}});
  // With weight 512 a pass predicts its history exactly; a rising signal
  // keeps the signs in agreement, so the weight stays. Mono delays: term 8
  // reads what it stored 8 frames earlier; -1 and -2 act as 7 and 6.
  const std::pair<int32_t, size_t> delays[] = {{8, 8}, {-1, 7}, {-2, 6}, {3, 3}};
  for (auto [term, delay] : delays) {
    OnePass c{HIGH_MONO | FLAG_CROSS_DECORR, term, 512, sequence(30, [](size_t i) { return int32_t(1000 + i * i); }),
              {}};
    for (size_t i = 0; i < c.values.size(); ++i) c.residuals.push_back(c.values[i] - (i >= delay ? c.values[i - delay] : 0));
    cases.push_back(c);
  }
  // Cross-channel forms in stereo, weights 512: -1 predicts left from the
  // previous right and right from this left; -2 left from this right and
  // right from the previous left.
  OnePass m1{HIGH_STEREO, -1, 512, {}, {100, 10}};
  OnePass m2{HIGH_STEREO, -2, 512, {}, {10, 100}};
  for (int32_t f = 0; f < 20; ++f) {
    m1.values.insert(m1.values.end(), {100 + 20 * f, 110 + 20 * f});
    m2.values.insert(m2.values.end(), {110 + 20 * f, 100 + 20 * f});
    if (f > 0) {
      m1.residuals.insert(m1.residuals.end(), {10, 10});
      m2.residuals.insert(m2.residuals.end(), {10, 10});
    }
  }
  cases.push_back(m1);
  cases.push_back(m2);
  return cases;
}

TEST(SinglePass, ResidualsAndInverse) {
  for (const OnePass& c : one_pass_cases()) {
    SCOPED_TRACE(testing::Message() << "term " << c.term << " flags " << std::hex << c.flags);
    const uint32_t channels = (c.flags & FLAG_MONO) ? 1 : 2;
    const uint32_t frames = uint32_t(c.values.size() / channels);
    EncodeSession enc(c.flags);
    install_one(enc.ctx, c.term, c.weight);
    for (uint32_t f = 0; f < frames; f += 3) {
      pack_passes_lossless(enc.ctx, c.values.data() + f * channels, nullptr, std::min(3u, frames - f));
    }
    if (c.weight == 0) {
      EXPECT_EQ(enc.ctx.passes[0].weight_a, 2);
    } else {
      EXPECT_EQ(enc.ctx.passes[0].weight_a, c.weight);
      EXPECT_EQ(enc.ctx.passes[0].weight_b, c.weight);
    }
    const std::vector<uint8_t> bytes = enc.finish();
    EXPECT_EQ(DecodeSession(c.flags, bytes).words(c.residuals.size()), c.residuals);
    DecodeSession dec(c.flags, bytes);
    install_one(dec.ctx, c.term, c.weight);
    std::vector<int32_t> out(c.values.size());
    for (uint32_t f = 0; f < frames; f += 4) {
      const uint32_t n = std::min(4u, frames - f);
      ASSERT_EQ(unpack_passes_lossless(dec.ctx, out.data() + f * channels, nullptr, n), n);
    }
    EXPECT_EQ(out, c.values);
  }
}

}  // namespace
