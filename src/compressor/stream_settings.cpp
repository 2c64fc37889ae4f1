#include "compressor/stream_settings.h"

#include <cmath>

namespace {

// The compressor's settings word: the low 16 bits have the layout of the
// flag word; OPT_SHAPE_SET and OPT_JOINT_SET, above them, say that -s or -j
// was given.
constexpr uint32_t OPT_SHAPE_SET = 0x10000;
constexpr uint32_t OPT_JOINT_SET = 0x20000;

uint32_t option_bits(const PackOptions& o) {
  uint32_t s = 0;
  if (o.joint_stereo) s |= OPT_JOINT_SET | (*o.joint_stereo ? FLAG_JOINT_STEREO : 0);
  if (o.noise_shaping) s |= OPT_SHAPE_SET | (*o.noise_shaping ? FLAG_SHAPE_NOISE : 0);
  if (is_raw(o)) s |= FLAG_RAW;
  return s;
}

// What the source adds: its layout, and noise shaping for hybrid streams of
// 64000 Hz and more unless -s chose.
uint32_t source_bits(uint32_t s, const SourceFormat& f, bool hybrid) {
  if (f.channels == 1) s |= FLAG_MONO;
  if (f.bits_per_sample > 16) s |= FLAG_3_BYTES;
  if (hybrid && !(s & OPT_SHAPE_SET) && f.sample_rate >= 64000) s |= FLAG_SHAPE_NOISE;
  if (over_20_bits(f.bits_per_sample, hybrid)) s |= FLAG_OVER_20;
  return s;
}

// The mode bits, as the coders read them.
uint32_t coding_settings(uint32_t s, CompressionMode mode, bool hybrid) {
  const bool high = mode == CompressionMode::high;
  if (hybrid) {
    s |= FLAG_NEW_CODING | FLAG_TERMS_7;
    if (high) s |= FLAG_TERMS_18;
  } else if (mode == CompressionMode::very_fast) {
    s |= FLAG_FAST;
  } else if (mode != CompressionMode::fast) {
    s |= FLAG_PASSES | FLAG_CROSS_DECORR | FLAG_TERMS_7 | FLAG_NEW_CODING;
    if (high) s |= FLAG_TERMS_18;
    if (!(s & OPT_JOINT_SET)) s |= FLAG_JOINT_STEREO;
  }
  if (s & FLAG_MONO) s &= ~(FLAG_CROSS_DECORR | FLAG_JOINT_STEREO);
  return s;
}

// Works on its own copy of the word, so the marking never reaches coding_flags, where
// FLAG_TERMS_18 would select another table.
uint16_t stored_flags(uint32_t s) {
  if ((s & FLAG_CROSS_DECORR) && !(s & FLAG_TERMS_18)) s |= FLAG_TERMS_18 | FLAG_MARKER;
  return uint16_t(s & STORED_FLAGS_MASK);
}

}  // namespace

SourceFormat raw_source_format(const PackOptions& options) {
  return SourceFormat{uint16_t(options.raw == RawInput::mono ? 1 : 2), 16, 44100};
}

bool stream_settings_for(const PackOptions& options, const SourceFormat& format, StreamSettings& settings) {
  const bool hybrid = is_hybrid(options);
  if (hybrid_needs_rate(options.hybrid_spec) && format.sample_rate == 0) return false;
  const int16_t hybrid_bits = hybrid_bits_for(options.hybrid_spec, format.sample_rate, format.channels == 1);
  if (hybrid && hybrid_bits <= 0) return false;
  const uint32_t s = coding_settings(source_bits(option_bits(options), format, hybrid), options.mode, hybrid);
  settings.coding_flags = uint16_t(s & STORED_FLAGS_MASK);
  settings.stored_flags = stored_flags(s);
  settings.shift = sample_shift(format.bits_per_sample, hybrid);
  settings.hybrid_bits = hybrid_bits;
  return true;
}

StreamHeader coding_header(const StreamSettings& settings) {
  StreamHeader header = new_stream_header();
  header.flags = settings.coding_flags;
  header.shift = settings.shift;
  header.hybrid_bits = settings.hybrid_bits;
  return header;
}

// For example, 18 bits give 6, and 24 bits give 0 in a hybrid stream but 4 in a lossless one.
// Hybrid callers must not pass more than 24 bits, or the shift turns negative.
int16_t sample_shift(int bits, bool hybrid) {
  if (bits <= 16) return 0;
  if (bits <= 20 || hybrid) return int16_t(24 - bits);
  return 4;
}

bool over_20_bits(int bits, bool hybrid) { return bits > 20 && !hybrid; }

int16_t hybrid_bits_for(int32_t hybrid_spec, uint32_t sample_rate, bool mono) {
  if (hybrid_spec == 0) return 0;
  if (!hybrid_needs_rate(hybrid_spec)) {
    // Bits per sample: 512 per bit for a stereo frame, with a fixed offset.
    int32_t bits = hybrid_spec * 512 + 1374;
    // A spec of 4 gives 4 * 512 + 1374 = 3422 for stereo and 1711 for mono. The largest, 20, gives
    // 11614, which fits 16 bits.
    return int16_t(mono ? bits / 2 : bits);
  }
  // Rounds to nearest: 320 kbit/s at 44100 Hz is 1857.6, so 1858. Mono is not halved here, as the
  // rate covers the whole stream.
  double bits = std::floor(hybrid_spec * 256000.0 / sample_rate + 0.5);
  // The cap is applied before narrowing: 320 kbit/s at 4000 Hz would be 20480.
  return int16_t(bits > 16384.0 ? 16384 : bits);
}
