// Sample decoding of stream versions 1 and 2: one fixed second-order
// predictor per channel whose residual is the change of the delta, fed by
// the legacy word code (legacy_words.h). Such a stream has exactly the
// flags FLAG_MONO or 0 (derived from its stored RIFF header) and carries
// 16-bit samples, shifted up by `shift` when the source was narrower.
//
// Mono, per frame: w = word; delta += w; last += delta.
// Stereo, per frame: w0 (mid) and w1 (side); the mid's dropped low bit is
// the side's: t = 2 w0 + (w1 AND 1); left delta += (t + w1) >> 1, right
// delta += (t - w1) >> 1; each last += its delta.
// Lossy streams (hybrid_bits not 0) clamp each last to -32768 >> shift ..
// 32767 >> shift, and the predictor goes on from the clamped value. Each
// last is stored as last << shift, a 16-bit little-endian sample.
//
// Contract
// - State: WordState::Legacy and pred_state.very_fast (the last value and
//   delta per channel, where the very fast mode keeps them), zero at the
//   start of a stream (unpack_init), carried from block to block;
//   block boundaries have no effect on the decoded samples.
// - Decoding stops at the first WORD_END of channel 0; channel 1's word is
//   not tested (a WORD_END there is used as a value, in wrap-around
//   arithmetic like every sum here). These streams carry no checksum; the
//   context's running checksum advances but means nothing for them.
#pragma once

#include <cstdint>

#include "coding/stream_context.h"

// Decodes up to `frames` frames into `pcm` (2 bytes per sample, left before
// right) and returns the frames completed: `frames`, or fewer when channel
// 0's word decoder returned WORD_END. Nothing is decoded for a shift
// outside 0..31. unpack_samples hands every block of a version 1 or 2
// stream here, with its own arguments.
uint32_t unpack_legacy_samples(StreamContext& ctx, uint8_t* pcm, uint32_t frames);
