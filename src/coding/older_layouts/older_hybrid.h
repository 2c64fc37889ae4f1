// Hybrid streams of earlier compressors that predict with the two quick
// lossless predictors instead of the decorrelation passes (decoder only):
//   very fast hybrid (FLAG_FAST): per channel delta += word, last += delta;
//   fast hybrid (none of FLAG_FAST, FLAG_PASSES, FLAG_NEW_CODING): per
//     channel the one-channel fast predictor, its word taken as the residual.
// Each channel is coded on its own, mono or stereo: no sum/difference or
// side value, no pairing averages, and FLAG_JOINT_STEREO plays no part. The
// words come from the fast code in its truncated form, which keeps the top
// hybrid_bits bits of each word's magnitude. There is no correction stream
// and no noise shaping; the block pipeline limits the values to the sample
// range on output, while the checksum and the predictor state keep them
// unlimited. Plain per-frame code: such files are rare and speed does not
// matter for them.
//
// Contract: `values` receives frames x channels values (left, right
// interleaved); `raw` is not used (hybrid streams carry no raw low bits). The
// frames completed are returned, fewer than asked only when a channel 0 word
// was WORD_END.
#pragma once

#include <cstdint>

#include "coding/stream_context.h"

uint32_t unpack_hybrid_very_fast(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames);
uint32_t unpack_hybrid_fast(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames);
