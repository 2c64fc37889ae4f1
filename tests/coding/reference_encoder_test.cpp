// The production encoder writes exactly the stream that a plain, slow
// reference encoder writes (tests/coding/reference/), for every lossless
// mode the compressor writes, every sample format, mono and stereo, and a
// range of signals and lengths; both give the same checksum. A round trip
// alone cannot show this: a misreading shared by encoder and decoder would
// still restore the samples. The reference's word coders are held to the
// worked examples of the codes beside the production coders'
// (lossless_words_test, fast_words_test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "coding/coding_harness.h"
#include "coding/reference/reference_encoder.h"

namespace {

// --- the reference against worked examples ---

TEST(ReferenceBits, PackLeastSignificantFirstAndPadWithOnes) {
  ReferenceBits s;
  for (bool b : {true, false, true, true}) ref_put_bit(s, b);
  EXPECT_EQ(ref_bytes(s), std::vector<uint8_t>({0xFD}));

  ReferenceBits t;
  ref_put_field(t, 0xABC, 12);
  EXPECT_EQ(ref_bytes(t), std::vector<uint8_t>({0xBC, 0xFA}));
  EXPECT_TRUE(ref_bytes(ReferenceBits{}).empty());
}

TEST(ReferenceEncoder, RawNibblesAndChecksum) {
  // Mono 24-bit default mode on silence: each frame is the 1-bit word 0,
  // then 4 raw bits until eight repeats are counted, then 1 raw bit.
  std::vector<uint8_t> pcm(12 * 3, 0);
  ReferenceStream r = reference_encode(FLAG_MONO | FLAG_3_BYTES | FLAG_OVER_20 | FLAG_PASSES | FLAG_NEW_CODING | FLAG_TERMS_7,
                                       4, pcm);
  const size_t want[] = {0, 5, 10, 15, 20, 25, 30, 35, 40, 42, 44, 46};
  EXPECT_EQ(r.frame_bit, std::vector<size_t>(std::begin(want), std::end(want)));

  // Stereo 16-bit (1000, -1000): 1000 * 3 - 1000.
  EXPECT_EQ(reference_encode(0, 0, {0xE8, 0x03, 0x18, 0xFC}).crc, 2000u);
}

// --- production against the reference ---


// The signals each mode and format is held to.
const TestSignal all_signals[] = {TestSignal::silence,    TestSignal::small_noise, TestSignal::mid_noise,
                                  TestSignal::full_noise, TestSignal::music,       TestSignal::extremes,
                                  TestSignal::dc_square,  TestSignal::zero_stretches, TestSignal::nibble_steps};

// Equal bytes and checksums, or where the streams part.
::testing::AssertionResult same_stream(const Packed& got, const ReferenceStream& want) {
  if (got.bytes == want.bytes && got.crc == want.crc) return ::testing::AssertionSuccess();
  auto fail = ::testing::AssertionFailure();
  if (got.bytes != want.bytes) {
    const size_t common = std::min(got.bytes.size(), want.bytes.size());
    size_t bit = common * 8;
    for (size_t i = 0; i < common * 8; ++i)
      if (ref_bit_of(got.bytes, i) != ref_bit_of(want.bytes, i)) {
        bit = i;
        break;
      }
    const size_t frame =
        size_t(std::upper_bound(want.frame_bit.begin(), want.frame_bit.end(), bit) - want.frame_bit.begin());
    const size_t frame_start = frame == 0 ? 0 : want.frame_bit[frame - 1];
    fail << "first differing bit " << bit << " (byte " << bit / 8 << "), in frame "
         << (frame == 0 ? std::string("none") : std::to_string(frame - 1)) << " of " << want.frame_bit.size()
         << " (its code begins at bit " << frame_start << "); bytes: production " << got.bytes.size()
         << ", reference " << want.bytes.size() << "\n  production from the frame: "
         << bits_of_bytes(got.bytes, frame_start, bit - frame_start + 24)
         << "\n  reference  from the frame: " << bits_of_bytes(want.bytes, frame_start, bit - frame_start + 24) << "\n";
  }
  if (got.crc != want.crc) {
    char text[80];
    std::snprintf(text, sizeof text, "crc: production 0x%08X, reference 0x%08X", got.crc, want.crc);
    fail << text;
  }
  return fail;
}

struct Tally {
  int cases = 0, failures = 0;
  void check(const std::string& name, const Packed& got, const ReferenceStream& want) {
    ++cases;
    auto r = same_stream(got, want);
    if (r) return;
    // The first few differences in full; the rest only counted, since one
    // fault tends to show in many cases.
    if (++failures <= 8) ADD_FAILURE() << name << ": " << r.message();
  }
  ~Tally() {
    if (failures > 0) ADD_FAILURE() << failures << " of " << cases << " cases differ";
  }
};

TEST(ReferenceEncoder, MatchesEveryModeFormatAndSignal) {
  Tally tally;
  for (const ModeCase& mode : coding_modes)
    for (const SampleFormat& fmt : sample_formats) {
      const uint32_t flags = mode.flags | fmt.flags;
      const StreamHeader h = pipeline_header(flags, fmt.shift);
      const uint32_t frames = 2 * pipeline_block_frames(h) + 123;
      for (TestSignal sig : all_signals) {
        const std::string name = std::string(mode.name) + ", " + fmt.name + ", " + test_signal_name(sig);
        const auto pcm = test_pcm(fmt, mode.channels, sig, frames, uint64_t(sig) + 1);
        tally.check(name, pack_pcm(h, pcm), reference_encode(flags, fmt.shift, pcm));
      }
    }
}

// Short streams, block edges, and blocks of other sizes: the reference has
// no blocks, so state lost or padded at a block boundary shows here.
TEST(ReferenceEncoder, MatchesAtLengthsAroundBlocks) {
  Tally tally;
  for (const ModeCase& mode : coding_modes)
    for (const SampleFormat& fmt : sample_formats) {
      const uint32_t flags = mode.flags | fmt.flags;
      const StreamHeader h = pipeline_header(flags, fmt.shift);
      const uint32_t block = pipeline_block_frames(h);
      for (uint32_t frames : {0u, 1u, 2u, 3u, 8u, 9u, 10u, 100u, block - 1, block, block + 1}) {
        const TestSignal sig = frames % 2 ? TestSignal::music : TestSignal::mid_noise;
        const auto pcm = test_pcm(fmt, mode.channels, sig, frames, frames);
        const ReferenceStream want = reference_encode(flags, fmt.shift, pcm);
        const std::string name =
            std::string(mode.name) + ", " + fmt.name + ", " + std::to_string(frames) + " frames";
        tally.check(name, pack_pcm(h, pcm), want);
        if (frames > 0 && frames <= 100) tally.check(name + " in blocks of 7", pack_pcm(h, pcm, 7), want);
      }
    }
}

}  // namespace
