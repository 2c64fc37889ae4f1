// The coding tests' signal generator: sample values of a chosen kind at a
// given bit depth, channels interleaved, the same on every run. Each kind
// aims at something the codecs must survive or exploit:
//   silence           digital silence (zero runs, raw-bit repeats)
//   small_noise       3-bit noise (the smallest codes)
//   mid_noise         noise 5 bits below full scale
//   full_noise        full-scale noise (the longest codes)
//   music             a few sines and a little noise, strongly correlated
//   extremes          full-scale values of both signs and 0 in random order
//   dc_square         full-scale DC, then a full-scale square wave of period
//                     8: the high mode's weights saturate on the DC, and on
//                     wide samples their products then leave 32 bits and wrap
//   zero_stretches    bursts of noise between long silences; in stereo one
//                     channel sometimes stays silent through a burst
//   nibble_steps      a slow wave whose low 4 bits hold one value for a few
//                     frames (raw-bit repeats that start and stop)
//   phases            music, silence, an alternating stretch that drives
//                     weights negative, then 4-bit noise, in turn at frames
//                     1200, 1900 and 2600
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/test_random.h"

enum class TestSignal {
  silence,
  small_noise,
  mid_noise,
  full_noise,
  music,
  extremes,
  dc_square,
  zero_stretches,
  nibble_steps,
  phases,
};

inline const char* test_signal_name(TestSignal s) {
  static const char* const names[] = {"silence",  "small noise", "mid noise",      "full noise",   "music",
                                      "extremes", "dc square",   "zero stretches", "nibble steps", "phases"};
  return names[int(s)];
}

// `frames` frames of `channels` values in the signed range of `bits`.
inline std::vector<int32_t> test_signal(TestSignal sig, int bits, uint32_t channels, uint32_t frames,
                                        uint64_t seed) {
  const int32_t max = int32_t((1u << (bits - 1)) - 1), min = -max - 1;
  TestRandom rng{seed * 2654435761u + 17};
  std::vector<int32_t> v;
  v.reserve(size_t(frames) * channels);
  uint32_t stretch_left = 0;
  bool burst = false;
  int32_t nibble = 0;
  uint32_t nibble_left = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    if (stretch_left == 0) {
      burst = !burst;
      stretch_left = burst ? 20 + rng.next() % 300 : 300 + rng.next() % 5000;
    }
    --stretch_left;
    if (nibble_left == 0) {
      nibble = int32_t(rng.next() % 4) * 5;
      nibble_left = 1 + rng.next() % 24;
    }
    --nibble_left;
    for (uint32_t ch = 0; ch < channels; ++ch) {
      int32_t x = 0;
      switch (sig) {
        case TestSignal::silence: break;
        case TestSignal::small_noise: x = rng.signed_bits(3); break;
        case TestSignal::mid_noise: x = rng.signed_bits(bits - 5); break;
        case TestSignal::full_noise: x = rng.signed_bits(bits); break;
        case TestSignal::music: {
          const double t = double(f) + 0.37 * ch;
          const double y = 0.45 * std::sin(t * 0.031) + 0.3 * std::sin(t * 0.173 + ch) + 0.15 * std::sin(t * 1.09);
          x = int32_t(std::lround(y * max)) + rng.signed_bits(3);
          x = std::clamp(x, min, max);
          break;
        }
        case TestSignal::extremes: {
          const uint32_t r = rng.next() % 8;
          x = r < 3 ? max : r < 6 ? min : (r == 6 ? 0 : (f % 2 ? max : min));
          break;
        }
        case TestSignal::dc_square: x = (f % 3000 < 2000 || (f / 4) % 2 == 0) ? max : min; break;
        case TestSignal::zero_stretches:
          if (burst && !(ch == 1 && (f / 997) % 3 == 0)) x = rng.signed_bits(bits - 4);
          break;
        case TestSignal::nibble_steps: {
          const int32_t wave = int32_t(std::lround(0.6 * max * std::sin(double(f) * 0.01 + ch)));
          x = (wave & ~15) | ((nibble + int32_t(ch) * 3) & 15);
          break;
        }
        case TestSignal::phases: {
          double y = 0;
          if (f < 1200) {
            y = 0.5 * std::sin(f * 0.031 + ch) + 0.2 * std::sin(f * 0.47) + 0.01 * rng.signed_bits(8) / 128.0;
          } else if (f < 1900) {
            y = 0;
          } else if (f < 2600) {
            y = ((f & 1) ? 0.3 : -0.3) * (1 + ch) / 2 + 0.02 * rng.signed_bits(8) / 128.0;
          } else {
            y = rng.signed_bits(4) / double(max);
          }
          x = int32_t(std::lround(y * max));
          break;
        }
      }
      v.push_back(x);
    }
  }
  return v;
}
