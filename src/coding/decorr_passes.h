// Decorrelation passes: the high mode (and the hybrid path) predicts each
// sample with a chain of adaptive passes. A pass subtracts from its input a
// weighted copy of an earlier value, of the same channel t frames back
// (term t = 1..8) or of the other channel (term -1: left from the previous
// right input, right from this left input; term -2: left from this right
// input, right from the previous left input), and hands the difference on.
// The decoder runs the passes in reverse and adds the predictions back.
//
// Term tables (compressor order; the decompressor installs them reversed):
//   18 terms: 1 1 1 2 4 -1 1 2 3 6 -2 8 5 7 4 1 2 3   (FLAG_TERMS_18)
//    7 terms: 1 1 1 -1 2 1 -2                           (FLAG_TERMS_7)
//    4 terms: 1 1 1 1                 (older streams, older_layouts/older_passes.h)
// Negative terms are installed only under FLAG_CROSS_DECORR. A mono stream
// whose flags install them uses them like positive ones: the history store
// at (ring_pos + term) mod 8 (taken non-negative) makes -1 and -2 delays of
// 7 and 6 frames.
//
// History rings: for t > 0 a pass reads h at ring_pos (its input of t
// frames ago) and then stores its current input at (ring_pos + t) mod 8;
// ring_pos, shared by all passes and channels, advances once per frame.
// A cross-channel pass keeps its one previous value in hist_a[0].
//
// Contract
// - install_passes zeroes all pass slots and installs the list from the
//   header's flags; the slot after the last pass keeps term 0. Compressor
//   (decoder false): 18 or 7 terms in table order. Decompressor: 18, 7 or 4
//   terms, reversed.
// - The lossless passes use weights in units of 1/512 between -512 and 512
//   (compressor) or the plan's weight_min (coding_plan.h) and 512
//   (decompressor).
// - `values` holds frames x channels sample values (left, right
//   interleaved); `raw` one raw low-bit value per frame when the stream has
//   FLAG_OVER_20 (else unused, may be null), sent right after the frame's
//   words in the repeat scheme. Under FLAG_JOINT_STEREO a stereo frame is
//   predicted as side/mid. Zero runs are used when the plan has zero_runs.
// - unpack_passes_lossless reads the streams the compressor writes (the
//   current layout: FLAG_NEW_CODING, FLAG_TERMS_7 and, in stereo,
//   FLAG_CROSS_DECORR, so plain channel words and the limit -512);
//   older_layouts/older_passes.h reads the others. It returns the frames
//   completed, stopping before a frame whose channel 0 word is WORD_END.
// - Speed: the block loops are built for the 18-term list with its terms as
//   constants (with and without the cross-channel terms), stereo in lane
//   pairs on the path simd_path picks (lane_pair.h), mono on the SSE4.1
//   path with its 16 passes four to a register; they check per call
//   that the context holds that list. Any other list (say, a test's single
//   pass) runs through the general per-frame walker of decorr_frame.h, with
//   the same results.
#pragma once

#include <cstdint>

#include "coding/stream_context.h"

void install_passes(StreamContext& ctx, bool decoder);

void pack_passes_lossless(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames);
uint32_t unpack_passes_lossless(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames);
