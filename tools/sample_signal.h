// Deterministic test signals for the sample generator, the demo, the bench
// and the tests.
//
// Every signal is a pure function of (seed, frame index, channel): a caller
// can make any stretch of a signal without making what comes before it, and
// the same arguments give the same values on every run. Values lie in the
// signed range of `bits` (16..24); writers shift them up into their
// container, so the low container bits beyond `bits` are always zero.
#pragma once

#include <cmath>
#include <cstdint>

enum class SignalKind { music, silence, noise, full_scale, ramp };

// A 32-bit mix of three words (a counter-based generator: no state to carry).
inline uint32_t signal_hash(uint32_t a, uint32_t b, uint32_t c) {
  uint64_t x = (uint64_t(a) << 32 | b) ^ (uint64_t(c) * 0x9E3779B97F4A7C15ull);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return uint32_t(x);
}

// Uniform in [-1, 1).
inline double signal_uniform(uint32_t a, uint32_t b, uint32_t c) {
  return double(signal_hash(a, b, c)) / 2147483648.0 - 1.0;
}

inline int32_t signal_max(int bits) { return int32_t((1u << (bits - 1)) - 1); }
inline int32_t signal_min(int bits) { return -signal_max(bits) - 1; }

inline int32_t signal_clip(double v, int bits) {
  double hi = signal_max(bits), lo = signal_min(bits);
  if (v > hi) return int32_t(hi);
  if (v < lo) return int32_t(lo);
  return int32_t(std::lround(v));
}

// Music-like: notes from a pentatonic scale start every `note_len` frames and
// ring for three note lengths with a decaying envelope and five harmonics;
// up to three overlap. Both channels share the notes with different pans plus
// a little independent noise, so they are strongly but not fully correlated.
inline double music_value(uint32_t seed, uint64_t frame, int channel, uint32_t rate) {
  static const double scale[] = {1.0, 9.0 / 8, 5.0 / 4, 3.0 / 2, 5.0 / 3, 2.0, 9.0 / 4, 5.0 / 2};
  const double pi = 3.14159265358979323846;
  if (rate == 0) rate = 44100;
  const uint64_t note_len = rate * 2 / 5 + 1;  // 0.4 s
  const uint64_t now = frame / note_len;
  double sum = 0;
  for (uint64_t k = now >= 2 ? now - 2 : 0; k <= now; ++k) {
    uint32_t h = signal_hash(seed, uint32_t(k), 0x6E6F7465);
    double freq = 110.0 * scale[h % 8] * double(1u << (h >> 3) % 3);
    double t = double(frame - k * note_len) / rate;
    double env = std::exp(-2.5 * t) * (t < 0.005 ? t / 0.005 : 1.0);
    double pan = double((h >> 8) & 0xFF) / 255.0;
    double gain = channel == 0 ? 1.0 - 0.6 * pan : 0.4 + 0.6 * pan;
    double note = 0;
    for (int harmonic = 1; harmonic <= 5; ++harmonic)
      note += std::sin(2 * pi * freq * harmonic * t + harmonic) / (harmonic * harmonic);
    sum += note * env * gain;
  }
  return 0.3 * sum + 0.002 * signal_uniform(seed, uint32_t(frame), uint32_t(channel) + 17);
}

// One sample of `kind` for `channel` at `frame`, in the signed range of `bits`.
inline int32_t signal_sample(SignalKind kind, uint32_t seed, uint64_t frame, int channel,
                             int bits, uint32_t rate) {
  switch (kind) {
    case SignalKind::silence:
      return 0;
    case SignalKind::noise:
      // Full-range white noise, independent per channel.
      return int32_t(signal_hash(seed, uint32_t(frame), uint32_t(channel) + 1)) >> (32 - bits);
    case SignalKind::full_scale: {
      // Square wave between both extremes, the second channel half a period
      // behind, so left minus right spans the full range twice over.
      uint64_t phase = (frame + (channel ? 50 : 0)) % 100;
      return phase < 50 ? signal_max(bits) : signal_min(bits);
    }
    case SignalKind::ramp: {
      // Saw tooth through every value, wrapping from the top to the bottom.
      uint32_t step = 1u << (bits > 12 ? bits - 12 : 0);
      uint32_t v = uint32_t(frame * step + uint64_t(channel) * (1u << (bits - 2)));
      return int32_t(v << (32 - bits)) >> (32 - bits);
    }
    case SignalKind::music:
    default:
      return signal_clip(music_value(seed, frame, channel, rate) * signal_max(bits), bits);
  }
}
