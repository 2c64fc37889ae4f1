// The decompressor's reading of cascade streams of earlier compressors: any
// FLAG_PASSES stream without FLAG_TERMS_18 that is not of the current
// layout. Which stages are present follows the flags:
//   S4 only with FLAG_TERMS_7 (else S5 hands straight to S3);
//   X1 and X2 only in stereo with FLAG_CROSS_DECORR, X1 only with S4 too;
// the words are block Rice words without FLAG_NEW_CODING, and in stereo
// without FLAG_CROSS_DECORR they hold the older channel pairs; the lower
// weight limit is the plan's weight_min. Plain per-frame code: such files
// are rare and speed does not matter for them.
//
// Contract as for unpack_cascade (cascade.h), for a header of any cascade
// layout; the state is the context's PredictorState::Cascade.
#pragma once

#include <cstdint>

#include "coding/stream_context.h"

uint32_t unpack_older_cascade(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames);
