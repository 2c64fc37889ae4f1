// Both quick lossless modes restore every supported sample format exactly,
// with the decoder's checksum equal to the compressor's crc, for lengths
// around the block sizes of the block loops and of the pipeline's chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "coding/pipeline_fixture.h"

namespace {

struct Format {
  const char* name;
  uint32_t flags;
  int16_t shift;
  int bits;  // significant bits of each 24-bit (or 16-bit) sample
};

const Format formats[] = {
    {"16bit", 0, 0, 16},
    {"18bit", FLAG_3_BYTES, 6, 18},
    {"20bit", FLAG_3_BYTES, 4, 20},
    {"24bit", FLAG_3_BYTES | FLAG_OVER_20, 4, 24},
};

enum class Signal { silence, extremes, noise, tones };

// One sample of the given signal, within the format's range and with the
// bits below its width clear.
int32_t sample(const Format& f, Signal s, uint32_t i, uint32_t ch, TestRandom& rng) {
  const int container = (f.flags & FLAG_3_BYTES) ? 24 : 16;
  const int32_t max = int32_t((uint32_t(1) << (container - 1)) - 1);
  const int32_t min = -max - 1;
  const uint32_t low = (uint32_t(1) << (container - f.bits)) - 1;
  int32_t v = 0;
  switch (s) {
    case Signal::silence: v = 0; break;
    case Signal::extremes: {
      static const int pattern[] = {1, -1, -1, 1, 0, 1, 1, 1, -1};
      int p = pattern[(i + 4 * ch) % 9];
      v = p > 0 ? max : p < 0 ? min : 0;
      break;
    }
    case Signal::noise: v = int32_t(rng.next() << (32 - container)) >> (32 - container); break;
    case Signal::tones: {
      double t = double(i) / 44100.0;
      double x = 0.45 * std::sin(2 * M_PI * 220.0 * t + ch) + 0.25 * std::sin(2 * M_PI * 1375.0 * t) +
                 0.05 * (double(rng.next() % 2001) - 1000.0) / 1000.0;
      v = int32_t(std::lround(x * max));
      break;
    }
  }
  return int32_t(uint32_t(v) & ~low);
}

std::vector<uint8_t> make_pcm(const Format& f, uint32_t channels, Signal s, uint32_t frames) {
  TestRandom rng{0x9E3779B97F4A7C15ull + frames};
  std::vector<uint8_t> pcm;
  const uint32_t bytes = (f.flags & FLAG_3_BYTES) ? 3 : 2;
  for (uint32_t i = 0; i < frames; ++i)
    for (uint32_t c = 0; c < channels; ++c) put_sample(pcm, sample(f, s, i, c, rng), bytes);
  return pcm;
}

TEST(RoundTripFast, EveryFormatModeAndLength) {
  const struct {
    const char* name;
    uint32_t flags;
  } modes[] = {{"very_fast", FLAG_FAST}, {"fast", 0}};
  const Signal signals[] = {Signal::silence, Signal::extremes, Signal::noise, Signal::tones};
  const char* signal_names[] = {"silence", "extremes", "noise", "tones"};

  for (const auto& mode : modes)
    for (const Format& f : formats)
      for (uint32_t channels : {1u, 2u}) {
        const StreamHeader h = pipeline_header(mode.flags | f.flags | (channels == 1 ? FLAG_MONO : 0), f.shift);
        const uint32_t block = pipeline_block_frames(h);
        const uint32_t chunk = 16384 / channels;  // the pipeline's own chunk of values
        for (uint32_t frames : {0u, 1u, 2u, block - 1, block, block + 1, chunk + 1, 2 * block + 3})
          for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(std::string(mode.name) + " " + f.name + (channels == 1 ? " mono " : " stereo ") +
                         signal_names[s] + " frames=" + std::to_string(frames));
            const std::vector<uint8_t> pcm = make_pcm(f, channels, signals[s], frames);
            const Packed packed = pack_pcm(h, pcm);
            const Unpacked out = unpack_pcm(h, packed.bytes, frames);
            ASSERT_EQ(out.frames, frames);
            ASSERT_TRUE(out.pcm == pcm);
            EXPECT_EQ(out.checksum, packed.crc);
            // The reader's close leaves the file right after the coded audio.
            EXPECT_EQ(out.end_pos, packed.bytes.size());
          }
      }
}

}  // namespace
