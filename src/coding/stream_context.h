// Per-file coding state shared by the compressor and the decompressor: the
// StreamContext that the block loops own (zero-filled before pack_init or
// unpack_init), the decorrelation pass record and the word coders' state.
#pragma once

#include <cstdint>

#include "format/bit_buffer.h"
#include "format/stream_header.h"

// Returned by every word decoder for a code that cannot be valid, also at
// the end of the data (the reader then delivers only 1-bits).
constexpr int32_t WORD_END = INT32_MIN;

constexpr int MAX_PASSES = 18;

// One decorrelation pass: 21 signed 32-bit words.
struct DecorrPass {
  int32_t term;  // 1..8 delay in frames; -1, -2 cross-channel; 0 ends the list
  int32_t weight_a;
  int32_t weight_b;
  int32_t hist_a[8];
  int32_t hist_b[8];
  int32_t pred_a;  // hybrid encoder: this frame's predictions
  int32_t pred_b;
};

// Adaptive state of all word coders of one stream, channels 0 and 1, in four
// groups; each group is reset by its own coder's reset operation.
struct WordState {
  // Adaptive code with zero runs, and the block Rice decoder.
  struct Lossless {
    uint32_t rice_count[2];
    int32_t rice_k[2];
    uint32_t rice_k_avg[2];
    uint32_t zero_run;
    uint32_t avg0[2], avg1[2], avg2[2];
  } lossless;
  // Codes of stream versions 1 and 2.
  struct Legacy {
    int32_t reserved[8];
  } legacy;
  // Fast code: running average of the words' bit lengths, scaled by 256.
  struct Fast {
    int32_t fast_avg[2];
  } fast;
  // Hybrid code: magnitude averages of the reconstructed words (fast, about
  // 32 times the recent mean; slow, about 256 times the long-term mean), the
  // bit credit in 1/256 bit whose integer part is the next word's count of
  // refinement bits, and the per-channel target in 1/256 bit minus 3 bits.
  struct Hybrid {
    uint32_t hybrid_avg[2];
    uint32_t hybrid_slow_avg[2];
    int32_t hybrid_credit[2];
    int32_t hybrid_bitrate;
  } hybrid;
};

struct StreamContext {
  StreamHeader* header;
  BitBuffer main;
  BitBuffer correction;
  double noise_total, noise_level, noise_peak;
  int32_t avg_mid, avg_left, avg_right, avg_side;
  int32_t raw_last;
  int32_t raw_repeats;
  int32_t ring_pos;  // 0..7, shared by every pass history ring
  int32_t shape_error[2];
  uint32_t checksum;  // decompressor: running checksum of samples produced
  int32_t pred_state[28];
  DecorrPass passes[MAX_PASSES + 1];
  WordState words;
};
