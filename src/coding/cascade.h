// The default lossless prediction: a cascade of fixed-form adaptive stages
// (S1 to S5, with the cross-channel stages X1 and X2 in stereo) and joint
// stereo.
#pragma once

#include <cstdint>

#include "coding/stream_context.h"

// Same value and raw layout as the pass procedures.
void pack_cascade(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames);
uint32_t unpack_cascade(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames);
