// Per-file coding state shared by the compressor and the decompressor: the
// StreamContext that the block loops own (zero-filled before pack_init or
// unpack_init), the decorrelation pass record and the word coders' state.
#pragma once

#include <cstdint>

#include "coding/coding_plan.h"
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
    int32_t legacy_k[2];    // bit length of the previous word's magnitude (0..20)
    int32_t legacy_dir[2];  // last change of legacy_k coded as a turn; its sign is the direction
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

// State of the fixed-form predictors, in one group per owner; a stream's
// mode uses one group, the others stay zero.
struct PredictorState {
  // Very fast mode (and the legacy decoder), per channel: the last value
  // and the last step (the last value minus the one before).
  struct VeryFast {
    int32_t last, delta;
  } very_fast[2];
  // Fast mode, per channel: the same, and the step's weight in 1/256
  // (0..256).
  struct Fast {
    int32_t last, delta, weight;
  } fast[2];
  // Default cascade. Per channel (left, or side in joint stereo; right, or
  // mid) the stages S1 to S5, each with its history and its weight in
  // 1/256; a stage's history is its own input of one frame back, except
  // S4's, of two frames back, which reaches it through the delay d4.
  struct Cascade {
    struct Channel {
      int32_t h1, w1, h2, w2, h3, w3, h4, d4, w4, h5, w5;
    } left, right;
    // X1 predicts left from the previous frame's right S3 output (its
    // history), right from this frame's left S3 output.
    int32_t x1_history, x1_weight_left, x1_weight_right;
    // X2 predicts right from the previous frame's left S5 output (its
    // history), left from this frame's right S5 output.
    int32_t x2_history, x2_weight_right, x2_weight_left;
  } cascade;
};

// Running magnitude averages of residual left, right, mid and side values
// in stereo: the fast mode's choice of its second word, and the older
// channel pairings.
struct PairAverages {
  int32_t mid, left, right, side;
};

// A = A + |x| - (A >> 8): an average that loses 1/256 per frame.
inline int32_t pair_average_step(int32_t avg, int32_t x) {
  const uint32_t magnitude = x < 0 ? 0u - uint32_t(x) : uint32_t(x);
  return int32_t(uint32_t(avg) + magnitude - uint32_t(avg >> 8));
}

struct StreamContext {
  StreamHeader* header;
  BitBuffer main;
  BitBuffer correction;
  double noise_total, noise_level, noise_peak;
  PairAverages averages;
  int32_t raw_last;
  int32_t raw_repeats;
  int32_t ring_pos;  // 0..7, shared by every pass history ring
  int32_t shape_error[2];
  uint32_t checksum;  // decompressor: running checksum of samples produced
  PredictorState pred_state;
  DecorrPass passes[MAX_PASSES + 1];
  WordState words;
  CodingPlan plan;  // set by pack_init/unpack_init from the header
};
