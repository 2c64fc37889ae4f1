#include "compressor/stream_settings.h"

#include <cmath>

#include "format/stream_header.h"

uint32_t coding_settings(uint32_t s, int32_t hybrid_spec) {
  if (hybrid_spec != 0) {
    s |= FLAG_NEW_CODING | FLAG_TERMS_7;
    if (s & FLAG_PASSES) s |= FLAG_TERMS_18;
    s &= ~(FLAG_PASSES | FLAG_FAST);
  } else if (s & FLAG_FAST) {
    if (!(s & FLAG_VERY_FAST)) s &= ~FLAG_FAST;
  } else {
    if (s & FLAG_PASSES)
      s |= FLAG_TERMS_18 | FLAG_CROSS_DECORR | FLAG_TERMS_7 | FLAG_NEW_CODING;
    else
      s |= FLAG_PASSES | FLAG_CROSS_DECORR | FLAG_TERMS_7 | FLAG_NEW_CODING;
    if (!(s & OPT_JOINT_SET)) s |= FLAG_JOINT_STEREO;
  }
  if (s & FLAG_MONO) s &= ~(FLAG_CROSS_DECORR | FLAG_JOINT_STEREO);
  return s;
}

uint16_t stored_flags(uint32_t s) {
  if ((s & FLAG_CROSS_DECORR) && !(s & FLAG_TERMS_18)) s |= FLAG_TERMS_18 | FLAG_MARKER;
  return uint16_t(s & STORED_FLAGS_MASK);
}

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
    return int16_t(mono ? bits / 2 : bits);
  }
  double bits = std::floor(hybrid_spec * 256000.0 / sample_rate + 0.5);
  return int16_t(bits > 16384.0 ? 16384 : bits);
}
