// The fast and very fast predictors: the residuals they send for known
// first frames, the fast stereo choice of the second word, the
// state they keep, raw-bit costs, and the decoders' inverse, also when a
// stream ends inside a block.
#include "coding/fast_prediction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "coding/coding_harness.h"

namespace {

// A stream of `values` coded by one call of a mode function.
std::unique_ptr<EncodeSession> pack(PackFn fn, uint32_t flags, const std::vector<int32_t>& values,
                                    const std::vector<uint8_t>* raw = nullptr) {
  auto enc = std::make_unique<EncodeSession>(flags);
  enc->code(fn, values, raw);
  enc->finish();
  return enc;
}

// `frames` frames decoded by one call of a mode function.
struct Decoded {
  std::unique_ptr<DecodeSession> session;
  std::vector<int32_t> values;
  std::vector<uint8_t> raw;
  uint32_t frames = 0;
};

Decoded unpack(UnpackFn fn, uint32_t flags, const std::vector<uint8_t>& bytes, uint32_t frames,
               bool with_raw = false) {
  Decoded d;
  d.session = std::make_unique<DecodeSession>(flags, bytes);
  d.frames = d.session->decode(fn, d.values, with_raw ? &d.raw : nullptr, frames);
  return d;
}

TEST(FastPrediction, FirstFrames) {
  const struct {
    const char* name;
    PackFn pack;
    UnpackFn unpack;
    uint32_t flags;
    std::vector<int32_t> values;
    std::vector<int32_t> words;
  } cases[] = {
      {"very fast mono ramp", pack_very_fast, unpack_very_fast, FLAG_MONO, {0, 10, 20, 30}, {0, 10, 0, 0}},
      {"very fast stereo (5, 2)", pack_very_fast, unpack_very_fast, 0, {5, 2}, {3, 3}},
      {"very fast stereo odd difference (-5, 2)", pack_very_fast, unpack_very_fast, 0, {-5, 2}, {-2, -7}},
      {"fast mono 100", pack_fast, unpack_fast, FLAG_MONO, {100}, {100}},
      {"fast mono -100", pack_fast, unpack_fast, FLAG_MONO, {-100}, {-100}},
      // All averages start at 0: the second word is mid, (eL + eR) >> 1.
      {"fast stereo first frame", pack_fast, unpack_fast, 0, {7, -4}, {11, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = pack(c.pack, c.flags, c.values);
    EXPECT_EQ(DecodeSession(c.flags, r->file.data).words(c.words.size()), c.words);
    const uint32_t frames = uint32_t(c.values.size() / stream_channel_count(c.flags));
    const Decoded d = unpack(c.unpack, c.flags, r->file.data, frames);
    EXPECT_EQ(d.frames, frames);
    EXPECT_EQ(d.values, c.values);
    // Both sides end in the same state.
    const PredictorState& enc = r->ctx.pred_state;
    const PredictorState& dec = d.session->ctx.pred_state;
    for (int ch : {0, 1}) {
      EXPECT_EQ(dec.very_fast[ch].last, enc.very_fast[ch].last);
      EXPECT_EQ(dec.very_fast[ch].delta, enc.very_fast[ch].delta);
      EXPECT_EQ(dec.fast[ch].last, enc.fast[ch].last);
      EXPECT_EQ(dec.fast[ch].delta, enc.fast[ch].delta);
      EXPECT_EQ(dec.fast[ch].weight, enc.fast[ch].weight);
    }
  }
}

TEST(FastPrediction, State) {
  auto vf = pack(pack_very_fast, FLAG_MONO, {0, 10, 20, 30});
  EXPECT_EQ(vf->ctx.pred_state.very_fast[0].last, 30);
  EXPECT_EQ(vf->ctx.pred_state.very_fast[0].delta, 10);

  auto up = pack(pack_fast, FLAG_MONO, {100});
  EXPECT_EQ(up->ctx.pred_state.fast[0].weight, 1);  // a rising step agreed: the weight rises
  auto down = pack(pack_fast, FLAG_MONO, {-100});
  EXPECT_EQ(down->ctx.pred_state.fast[0].weight, 0);  // disagreement at 0 stays at 0

  // An ever steeper rise keeps agreeing: the weight stops at 256.
  std::vector<int32_t> rise;
  for (int i = 0; i < 600; ++i) rise.push_back(i * i);
  auto sat = pack(pack_fast, FLAG_MONO, rise);
  EXPECT_EQ(sat->ctx.pred_state.fast[0].weight, 256);
  // A step down after a falling step agrees too; after a rising or flat
  // step it disagrees, and at 0 the weight stays there.

  auto st = pack(pack_fast, 0, {100, -50, 300, -80});
  const PredictorState::Fast& left = st->ctx.pred_state.fast[0];
  const PredictorState::Fast& right = st->ctx.pred_state.fast[1];
  EXPECT_EQ(left.last, 300);
  EXPECT_EQ(left.delta, 200);
  EXPECT_EQ(right.last, -80);
  EXPECT_EQ(right.delta, -30);
  EXPECT_EQ(left.weight, 2);
  EXPECT_EQ(right.weight, 1);  // frame 1 disagreed at 0, frame 2 agreed
}

TEST(FastPrediction, FastStereoSendsTheQuieterPlainChannel) {
  // Left silent, right loud: from the second frame on avg_mid exceeds
  // avg_left, which is below avg_right, so channel 1 carries eL (= 0).
  std::vector<int32_t> values;
  for (int i = 0; i < 50; ++i) values.insert(values.end(), {0, (i % 2 ? -1 : 1) * (1000 + 37 * i)});
  auto r = pack(pack_fast, 0, values);
  const std::vector<int32_t> words = DecodeSession(0, r->file.data).words(values.size());
  EXPECT_EQ(words[0], -1000);  // side = eL - eR
  EXPECT_EQ(words[1], 500);    // first frame: mid
  for (size_t i = 3; i < words.size(); i += 2) EXPECT_EQ(words[i], 0) << i;

  // The mirror image sends eR, and both decode.
  std::vector<int32_t> mirrored;
  for (size_t i = 0; i < values.size(); i += 2) mirrored.insert(mirrored.end(), {values[i + 1], values[i]});
  auto m = pack(pack_fast, 0, mirrored);
  const std::vector<int32_t> mwords = DecodeSession(0, m->file.data).words(mirrored.size());
  for (size_t i = 3; i < mwords.size(); i += 2) EXPECT_EQ(mwords[i], 0) << i;
  EXPECT_EQ(unpack(unpack_fast, 0, r->file.data, 50).values, values);
  EXPECT_EQ(unpack(unpack_fast, 0, m->file.data, 50).values, mirrored);
}

TEST(FastPrediction, RawBitsPlainInVeryFastRepeatedInFast) {
  const uint32_t frames = 20;
  const struct {
    const char* name;
    PackFn pack;
    UnpackFn unpack;
    uint32_t flags;
    size_t raw_bits;  // for 20 frames of constant zero raw values
  } cases[] = {
      {"very fast mono", pack_very_fast, unpack_very_fast, FLAG_MONO, 4 * frames},
      {"very fast stereo", pack_very_fast, unpack_very_fast, 0, 8 * frames},
      {"fast mono", pack_fast, unpack_fast, FLAG_MONO, 4 * 8 + (frames - 8)},
      {"fast stereo", pack_fast, unpack_fast, 0, 8 * 8 + (frames - 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t channels = (c.flags & FLAG_MONO) ? 1 : 2;
    std::vector<int32_t> values(frames * channels, 1234);
    const std::vector<uint8_t> zero_raw(frames, 0);
    auto without = pack(c.pack, c.flags, values);
    auto with = pack(c.pack, c.flags | FLAG_3_BYTES | FLAG_OVER_20, values, &zero_raw);
    EXPECT_EQ(with->bits().size() - without->bits().size(), c.raw_bits);

    std::vector<uint8_t> raw(frames);
    for (uint32_t i = 0; i < frames; ++i) raw[i] = uint8_t((i * 7 + i / 5) & (channels == 1 ? 15 : 255));
    auto r = pack(c.pack, c.flags | FLAG_3_BYTES | FLAG_OVER_20, values, &raw);
    const Decoded d = unpack(c.unpack, c.flags | FLAG_3_BYTES | FLAG_OVER_20, r->file.data, frames, true);
    EXPECT_EQ(d.frames, frames);
    EXPECT_EQ(d.values, values);
    EXPECT_EQ(d.raw, raw);
  }
}

TEST(FastPrediction, DecoderStopsWhereTheStreamEnds) {
  const struct {
    const char* name;
    PackFn pack;
    UnpackFn unpack;
    uint32_t flags;
  } cases[] = {
      {"very fast mono", pack_very_fast, unpack_very_fast, FLAG_MONO},
      {"very fast stereo", pack_very_fast, unpack_very_fast, 0},
      {"fast mono", pack_fast, unpack_fast, FLAG_MONO},
      {"fast stereo", pack_fast, unpack_fast, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t channels = (c.flags & FLAG_MONO) ? 1 : 2;
    std::vector<int32_t> values;
    TestRandom rng{12345};
    for (uint32_t i = 0; i < 400 * channels; ++i) values.push_back(int32_t(rng.next() % 60001) - 30000);
    auto r = pack(c.pack, c.flags, values);
    std::vector<uint8_t> cut(r->file.data.begin(), r->file.data.begin() + long(r->file.data.size() / 2));
    Decoded d = unpack(c.unpack, c.flags, cut, 400);
    ASSERT_GT(d.frames, 0u);
    ASSERT_LT(d.frames, 400u);
    // The frame that straddles the cut may have taken fill bits; every one
    // before it is exact.
    d.values.resize(size_t(d.frames) * channels);
    EXPECT_TRUE(std::equal(d.values.begin(), d.values.end() - channels, values.begin()));
    // State as after the last completed frame.
    const PredictorState& state = d.session->ctx.pred_state;
    const int32_t last = c.pack == pack_very_fast ? state.very_fast[0].last : state.fast[0].last;
    EXPECT_EQ(last, d.values[size_t(d.frames - 1) * channels]);
    EXPECT_EQ(unpack(c.unpack, c.flags, {}, 10).frames, 0u);
  }
}

}  // namespace
