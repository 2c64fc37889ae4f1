// The floor of the hybrid rate against real compressions of test-made
// signals: every rate below it gives a stream of about the floor's size,
// and a rate above it is followed. Where it lies for the -b rates: a kbit/s
// rate just under it is below, one at it is not, and the bits-per-sample
// form never is.
#include "compressor/hybrid_floor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "compressor/pack_memory.h"
#include "compressor/stream_settings.h"
#include "support/wav_fixture.h"

namespace {

// The rate of the stream that tarsel -b`kbps` makes of `wav`, in kbit/s.
double coded_kbps(const std::vector<uint8_t>& wav, const WavSpec& spec, int kbps) {
  PackOptions options;
  options.hybrid_spec = kbps;
  MemoryPack out;
  EXPECT_EQ(pack_memory(wav.data(), wav.size(), options, out), MemoryPackVerdict::done);
  EXPECT_TRUE(out.lossy);
  const double seconds = double(spec.frames) / spec.rate;
  return double(out.compressed.size()) * 8 / seconds / 1000;
}

TEST(HybridFloor, RatesBelowTheFloorGiveTheFloor) {
  struct Case {
    int channels;
    int bits;
    uint32_t rate;
    WavSpec::Signal signal;
    double floor_kbps;  // 3 bits per sample per channel
  };
  const Case cases[] = {
      {2, 16, 44100, WavSpec::Signal::music, 264.6},
      {2, 24, 96000, WavSpec::Signal::music, 576.0},
      {1, 16, 48000, WavSpec::Signal::noise, 144.0},
      {2, 20, 32000, WavSpec::Signal::noise, 192.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.rate << " Hz");
    EXPECT_NEAR(hybrid_floor_kbps(uint16_t(c.channels), c.rate), c.floor_kbps, 1e-9);
    WavSpec spec;
    spec.channels = c.channels;
    spec.bits = c.bits;
    spec.rate = c.rate;
    spec.signal = c.signal;
    spec.frames = c.rate / 2;
    const std::vector<uint8_t> wav = make_wav(spec);
    const double lowest = coded_kbps(wav, spec, 24);
    const double under = coded_kbps(wav, spec, int(c.floor_kbps * 0.8));
    const double above = int(c.floor_kbps * 1.4);
    EXPECT_NEAR(lowest, c.floor_kbps, c.floor_kbps * 0.05);
    EXPECT_NEAR(under, lowest, lowest * 0.02);
    EXPECT_NEAR(coded_kbps(wav, spec, int(above)), above, above * 0.05);
  }
}

TEST(HybridFloor, WhereTheKbitRatesMeetIt) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    int32_t below, at;  // kbit/s just under the floor, and the first at it
  };
  const Case cases[] = {{2, 44100, 264, 265}, {2, 96000, 575, 576}, {1, 48000, 143, 144}, {1, 44100, 132, 133}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.rate << " Hz");
    const bool mono = c.channels == 1;
    EXPECT_TRUE(hybrid_target_below_floor(hybrid_bits_for(24, c.rate, mono), c.channels));
    EXPECT_TRUE(hybrid_target_below_floor(hybrid_bits_for(c.below, c.rate, mono), c.channels));
    EXPECT_FALSE(hybrid_target_below_floor(hybrid_bits_for(c.at, c.rate, mono), c.channels));
    // The fewest bits per sample (-b4) are still above it.
    EXPECT_FALSE(hybrid_target_below_floor(hybrid_bits_for(1, c.rate, mono), c.channels));
  }
  // 24 kbit/s is the floor itself at 8000 Hz mono.
  EXPECT_FALSE(hybrid_target_below_floor(hybrid_bits_for(24, 8000, true), 1));
}

}  // namespace
