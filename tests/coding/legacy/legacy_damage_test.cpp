// Damaged older streams end in fewer frames, never in a crash, a hang or a
// read out of bounds: cut files, flipped bits, runs of 1-bits, bit lengths
// leaving 0..20.
#include <gtest/gtest.h>

#include <vector>

#include "coding/legacy/legacy_harness.h"
#include "support/test_random.h"

namespace {

std::vector<int32_t> ramp_signal(uint32_t channels, uint32_t frames) {
  TestRandom rng{3};
  std::vector<int32_t> v;
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t ch = 0; ch < channels; ++ch) v.push_back(int32_t(f * 37 % 20000) - 10000 + rng.signed_bits(9));
  }
  return v;
}

const LegacySpec damaged_specs[] = {{1, 1, 16, 0}, {1, 2, 16, 0}, {2, 2, 16, 4}, {2, 1, 12, 1}};

TEST(LegacyDamage, CutStreamsEndEarlyAfterTheFramesBeforeTheCut) {
  const uint32_t frames = 3000;
  for (const LegacySpec& spec : damaged_specs) {
    const uint32_t coded = spec.channels == 1 ? 1 : 2;
    const LegacyFile f = write_legacy_file(spec, ramp_signal(coded, frames));
    const StreamHeader h = legacy_file_header(f);
    const std::vector<uint8_t> audio = legacy_audio(f);
    for (size_t cut : {size_t(0), size_t(1), size_t(17), audio.size() / 3, audio.size() / 2, audio.size() - 2}) {
      const std::vector<uint8_t> part(audio.begin(), audio.begin() + long(cut));
      const Unpacked d = unpack_pcm(h, part, frames, 500, 29);
      // Near the end a stereo stream may still complete its last frame: the
      // right channel's word is not tested for the end of the data.
      if (cut <= audio.size() / 2) {
        EXPECT_LT(d.frames, frames) << spec.channels << " channels, cut at " << cut;
      }
      // Only the last frame completed can hold bits from past the cut.
      const size_t exact = (d.frames == 0 ? 0 : d.frames - 1) * coded * 2;
      EXPECT_TRUE(std::equal(d.pcm.begin(), d.pcm.begin() + long(exact), f.pcm.begin()))
          << spec.channels << " channels, cut at " << cut;
    }
  }
}

TEST(LegacyDamage, FlippedBitsNeverReadOutOfBounds) {
  const uint32_t frames = 2000;
  TestRandom rng{11};
  for (const LegacySpec& spec : damaged_specs) {
    const uint32_t coded = spec.channels == 1 ? 1 : 2;
    const LegacyFile f = write_legacy_file(spec, ramp_signal(coded, frames));
    const StreamHeader h = legacy_file_header(f);
    const std::vector<uint8_t> audio = legacy_audio(f);
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<uint8_t> bad = audio;
      const int flips = 1 + trial % 8;
      for (int i = 0; i < flips; ++i) bad[rng.next() % bad.size()] ^= uint8_t(1u << (rng.next() % 8));
      const Unpacked d = unpack_pcm(h, bad, frames, 333, trial % 2 ? 16 : BIT_BUFFER_SIZE);
      EXPECT_LE(d.frames, frames);
      EXPECT_EQ(d.pcm.size(), size_t(d.frames) * coded * 2);
    }
    // Whole bytes of noise in place of the coded audio.
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<uint8_t> noise(audio.size());
      for (uint8_t& b : noise) b = uint8_t(rng.next());
      EXPECT_LE(unpack_pcm(h, noise, frames, 0, 64).frames, frames);
    }
  }
}

TEST(LegacyDamage, RunsOfOnesAndTheEndOfTheData) {
  for (uint16_t flags : {uint16_t(FLAG_MONO), uint16_t(0)}) {
    const uint32_t channels = flags ? 1 : 2;
    StreamHeader h = legacy_header(flags);
    // Nothing but 1-bits, and no data at all.
    EXPECT_EQ(unpack_pcm(h, std::vector<uint8_t>(64, 0xFF), 100).frames, 0u);
    EXPECT_EQ(unpack_pcm(h, {}, 100).frames, 0u);
    // 40 frames, then the end of the data: exactly 40 frames.
    std::vector<int32_t> words;
    for (uint32_t i = 0; i < 40 * channels; ++i) words.push_back(int32_t(i % 7) - 3);
    EXPECT_EQ(unpack_pcm(h, legacy_word_stream(words, channels, 0), 100, 9).frames, 40u);
  }
}

// Channel 0's word ends the block at once; channel 1's is not tested, its
// frame still counts, and the channel picks up again from the bit length it
// stored.
TEST(LegacyDamage, BitLengthsLeavingTheRange) {
  StreamHeader mono = legacy_header(FLAG_MONO);
  {
    LegacyBitWriter w;
    LegacyWordWriter s;
    for (int32_t v : {1, 300000, -2}) put_legacy_word(w, s, v, 0);
    // A step down by 3 from 2 bits: -1.
    w.put_bits(0b0111, 4);
    put_legacy_word(w, s, 5, 0);
    w.finish();
    EXPECT_EQ(unpack_pcm(mono, w.bytes, 10).frames, 3u);
  }
  {
    // Up by 20 from 1 bit: 21.
    LegacyBitWriter w;
    LegacyWordWriter s;
    put_legacy_word(w, s, 1, 0);
    for (int i = 0; i < 19; ++i) w.put(1);
    w.put_bits(0b10, 2);
    w.finish();
    EXPECT_EQ(unpack_pcm(mono, w.bytes, 10).frames, 1u);
  }
  {
    StreamHeader stereo = legacy_header(0);
    LegacyBitWriter w;
    LegacyWordWriter left;
    put_legacy_word(w, left, 1, 0);
    w.put_bits(0b001, 3);  // right: a step down from 0 bits
    put_legacy_word(w, left, 2, 0);
    w.put_bits(0b10, 2);  // right: a turn up, back to 0 bits
    put_legacy_word(w, left, 3, 0);
    w.put_bits(0b00, 2);  // right: 0
    w.finish();
    EXPECT_EQ(unpack_pcm(stereo, w.bytes, 3).frames, 3u);
  }
}

}  // namespace
