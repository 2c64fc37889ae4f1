// A deliberately plain reference encoder of the lossless modes, kept apart
// from the optimised block pipeline so that a misreading of the stream
// format shared by the production encoder and decoder shows up as a byte
// difference. It codes a whole PCM buffer in one go (block boundaries have
// no effect on the stream) and gives the bytes a closed bit writer leaves,
// the checksum, and where each frame's bits begin.
//
// Per frame: read the samples (2 or 3 bytes, little-endian, left before
// right), form the sample values (16-bit as they are; 3-byte shifted right
// by `shift`; with FLAG_OVER_20 shifted right by 4 and the low nibble kept
// apart), add them to the checksum (checksum * 3 + v; with FLAG_OVER_20 the
// whole 24-bit sample), run the predictor the flags select and send the
// words, channel 0 first, then the raw nibbles. The very fast mode sends
// the nibbles as a plain 4- or 8-bit field; the other modes send them
// plainly until the same value has repeated eight times in a row, then a
// 1-bit per further repeat, or a 0-bit and the new value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "coding/reference/reference_predictors.h"
#include "format/stream_header.h"

struct ReferenceStream {
  std::vector<uint8_t> bytes;
  uint32_t crc = 0;
  std::vector<size_t> frame_bit;  // first bit of each frame's code
};

enum class RefMode { very_fast, fast, cascade, passes };

inline RefMode ref_mode(uint32_t flags) {
  if (flags & FLAG_FAST) return RefMode::very_fast;
  if (!(flags & FLAG_PASSES)) return RefMode::fast;
  return (flags & FLAG_TERMS_18) ? RefMode::passes : RefMode::cascade;
}

inline int64_t ref_read_sample(const uint8_t* p, bool three_bytes) {
  if (!three_bytes) return int64_t(int16_t(uint16_t(p[0] | (p[1] << 8))));
  int64_t v = int64_t(p[0]) | (int64_t(p[1]) << 8) | (int64_t(p[2]) << 16);
  return v >= 0x800000 ? v - 0x1000000 : v;
}

struct RefRawState {
  int64_t last = 0;
  int repeats = 0;
};

inline void ref_put_raw(RefRawState& r, ReferenceBits& s, uint32_t u, int width, bool plain) {
  if (plain) {
    ref_put_field(s, u, width);
    return;
  }
  if (r.repeats == 8) {
    if (u == r.last) {
      ref_put_bit(s, true);
    } else {
      ref_put_bit(s, false);
      ref_put_field(s, u, width);
      r.repeats = 0;
      r.last = u;
    }
    return;
  }
  ref_put_field(s, u, width);
  if (u == r.last) {
    r.repeats += 1;
  } else {
    r.repeats = 0;
    r.last = u;
  }
}

inline ReferenceStream reference_encode(uint32_t flags, int shift, const std::vector<uint8_t>& pcm) {
  const bool mono = (flags & FLAG_MONO) != 0;
  const bool three = (flags & FLAG_3_BYTES) != 0;
  const bool over_20 = (flags & FLAG_OVER_20) != 0;
  const bool joint = !mono && (flags & FLAG_JOINT_STEREO) != 0;
  const int channels = mono ? 1 : 2;
  const size_t frame_bytes = size_t(channels) * (three ? 3 : 2);
  const RefMode mode = ref_mode(flags);

  ReferenceStream out;
  ReferenceBits bits;
  ReferenceWords words;
  words.zero_runs = (flags & FLAG_TERMS_18) && !over_20;
  ReferencePredictors pred;
  ref_install_passes(pred, (flags & FLAG_TERMS_18) != 0, (flags & FLAG_CROSS_DECORR) != 0);
  RefRawState raw;
  uint64_t crc = 0;

  for (size_t pos = 0; pos + frame_bytes <= pcm.size(); pos += frame_bytes) {
    out.frame_bit.push_back(bits.bits.size());
    int64_t value[2] = {0, 0};
    uint32_t nibble[2] = {0, 0};
    for (int c = 0; c < channels; ++c) {
      int64_t s = ref_read_sample(&pcm[pos + size_t(c) * (three ? 3 : 2)], three);
      int64_t summed = s;
      if (over_20) {
        value[c] = s >> 4;
        nibble[c] = uint32_t(s & 15);
      } else {
        value[c] = three ? (s >> shift) : s;
        summed = value[c];
      }
      crc = ref_wrap_u(crc * 3 + uint64_t(summed));
    }

    if (mono) {
      switch (mode) {
        case RefMode::very_fast: ref_very_fast_mono(pred, words, bits, value[0]); break;
        case RefMode::fast: ref_fast_mono(pred, words, bits, value[0]); break;
        case RefMode::cascade: ref_cascade_mono(pred, words, bits, value[0]); break;
        case RefMode::passes: ref_passes_mono(pred, words, bits, value[0]); break;
      }
    } else {
      int64_t a = value[0], b = value[1];
      if (joint && (mode == RefMode::cascade || mode == RefMode::passes)) {
        a = ref_wrap(value[0] - value[1]);
        b = ref_wrap(value[0] + value[1]) >> 1;
      }
      switch (mode) {
        case RefMode::very_fast: ref_very_fast_stereo(pred, words, bits, a, b); break;
        case RefMode::fast: ref_fast_stereo(pred, words, bits, a, b); break;
        case RefMode::cascade: ref_cascade_stereo(pred, words, bits, a, b); break;
        case RefMode::passes: ref_passes_stereo(pred, words, bits, a, b); break;
      }
    }

    if (over_20) {
      uint32_t u = mono ? nibble[0] : nibble[0] * 16 + nibble[1];
      ref_put_raw(raw, bits, u, mono ? 4 : 8, mode == RefMode::very_fast);
    }
  }
  ref_flush_lossless(words, bits);
  out.bytes = ref_bytes(bits);
  out.crc = uint32_t(crc);
  return out;
}
