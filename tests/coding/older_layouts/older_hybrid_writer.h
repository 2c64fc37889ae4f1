// Test-side compressor for the two older hybrid forms that the decompressor
// still reads but the compressor no longer writes, written plainly from the
// description of the streams:
//   very fast hybrid: prediction last + delta (twice the previous value less
//     the one before);
//   fast hybrid: prediction last + ((delta x w + 128) >> 8), w in 1/256
//     within 0..256, stepping up when (delta >= 0) equals (q > 0), else down.
// Each channel is predicted on its own (no pairing of the channels, joint
// stereo or not). The residual goes out in the fast code's truncated form,
// which keeps the top `keep` bits of its magnitude; prediction goes on from
// what the decoder reconstructs. The writer's own reconstruction, and its
// checksum, are what a decoder must restore.
#pragma once

#include <cstdint>
#include <vector>

#include "coding/reference/reference_hybrid.h"

enum class OlderHybridForm { very_fast, fast };

struct OlderHybridStream {
  std::vector<uint8_t> main;
  std::vector<int32_t> reconstructed;  // frames x channels, before any limiting
  uint32_t crc = 0;                    // over the reconstruction
};

inline OlderHybridStream write_older_hybrid(OlderHybridForm form, int channels, int keep,
                                            const std::vector<int32_t>& values) {
  struct Channel {
    int64_t last = 0, delta = 0, weight = 0;
  } state[2];
  ReferenceWords words;
  ReferenceBits bits;
  OlderHybridStream out;
  uint64_t crc = 0;
  for (size_t f = 0; f < values.size() / size_t(channels); ++f) {
    for (int c = 0; c < channels; ++c) {
      Channel& s = state[c];
      const int64_t x = values[f * size_t(channels) + size_t(c)];
      int64_t prediction;
      if (form == OlderHybridForm::very_fast) {
        prediction = ref_wrap(s.last + s.delta);
      } else {
        prediction = ref_wrap(s.last + (ref_wrap(s.delta * s.weight + 128) >> 8));
      }
      const int64_t q = ref_send_fast_truncated(words, bits, int32_t(ref_wrap(x - prediction)), c, keep);
      int64_t r;
      if (form == OlderHybridForm::very_fast) {
        s.delta = ref_wrap(s.delta + q);
        r = ref_wrap(s.last + s.delta);
      } else {
        r = ref_wrap(prediction + q);
        if ((s.delta >= 0) == (q > 0)) {
          if (s.weight < 256) ++s.weight;
        } else if (s.weight > 0) {
          --s.weight;
        }
        s.delta = ref_wrap(r - s.last);
      }
      s.last = r;
      out.reconstructed.push_back(int32_t(r));
      crc = ref_wrap_u(crc * 3 + uint64_t(r));
    }
  }
  out.main = ref_bytes(bits);
  out.crc = uint32_t(crc);
  return out;
}
