// The decompressor's reading of pass-based streams of earlier compressors:
// any stream the 18-term passes (or, through install_passes, the 4-term
// table) decode that is not of the current layout. Their words may be
// block Rice words (no FLAG_NEW_CODING), their stereo words may hold the
// older channel pairs (no FLAG_CROSS_DECORR), and their lower weight limit
// is the plan's weight_min. Plain per-frame code: such files are rare and
// speed does not matter for them.
//
// Contract as for unpack_passes_lossless (decorr_passes.h), for a header of
// any lossless pass layout; the passes are those install_passes installed.
#pragma once

#include <cstdint>

#include "coding/stream_context.h"

// The decoder's pass table when the header has neither FLAG_TERMS_18 nor
// FLAG_TERMS_7.
constexpr int OLDER_PASS_TERMS = 4;
inline constexpr int8_t older_pass_terms[OLDER_PASS_TERMS] = {1, 1, 1, 1};

uint32_t unpack_older_passes(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames);
