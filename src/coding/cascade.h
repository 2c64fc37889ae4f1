// The default lossless prediction: a fixed cascade of small adaptive stages
// per channel, S1 to S5 (first order on the stage's own input, S4 looking
// two frames back), and in stereo the cross-channel stages X1 (after S3) and
// X2 (after S5). Weights are in units of 1/256 and follow the rule of
// adaptive_weight.h. The state is the context's PredictorState::Cascade.
//
// Contract
// - `values` holds frames x channels sample values (left, right
//   interleaved); `raw` one raw low-bit value per frame when the stream has
//   FLAG_OVER_20, else it is not used (may be null). The raw value goes out
//   right after the frame's words, in the repeat scheme.
// - Under FLAG_JOINT_STEREO a stereo frame is predicted as side/mid.
// - The compressor always runs every stage (lower weight limit -256) with
//   the adaptive word code. unpack_cascade reads the streams it writes (the
//   current layout: FLAG_NEW_CODING, FLAG_TERMS_7 and, in stereo,
//   FLAG_CROSS_DECORR), with the same limit; older_layouts/older_cascade.h
//   reads the layouts of earlier compressors.
// - unpack_cascade returns the frames completed; it stops before a frame
//   whose channel 0 word is WORD_END, with the state of the frame before.
// - State is held in locals during a call and stored back at its end. The
//   two channels of a stereo frame go through the stages in lane pairs on
//   the path simd_path picks (lane_pair.h); every path gives the same
//   bytes. A mono frame goes through the five stages in plain code, or in
//   the compressor on the SSE4.1 path four to a register (StageRows).
#pragma once

#include <cstdint>

#include "coding/stream_context.h"

void pack_cascade(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames);
uint32_t unpack_cascade(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames);
