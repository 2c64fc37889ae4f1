// Decorrelation passes: chains of adaptive weighted predictions from earlier
// values of the same channel or of the other channel.
#pragma once

#include <cstdint>

#include "coding/stream_context.h"

// Installs the pass list from the header's flags: the compressor in table
// order, the decompressor in reverse table order.
void install_passes(StreamContext& ctx, bool decoder);

// Lossless 18-term passes. `values` holds frames x channels sample values
// (left, right interleaved); `raw` one raw low-bit value per frame, or null
// when the stream carries none.
void pack_passes_lossless(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames);
uint32_t unpack_passes_lossless(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames);
