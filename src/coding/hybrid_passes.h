// The hybrid sample path: every hybrid stream predicts with the
// decorrelation passes in their hybrid form and codes the residuals with the
// hybrid word code, which returns the value the decoder will reconstruct
// from the main stream alone. Prediction therefore runs on reconstructed
// values, so both sides keep the same histories and weights although the
// residuals were quantised.
//
// Compressor, per frame:
//   x (16-bit sample, or 3-byte sample >> shift) -> source_crc;
//   stereo under FLAG_JOINT_STEREO: (side, mid); with FLAG_SHAPE_NOISE the
//   aim a = x - shape_error[c], else a = x;
//   passes in list order: prediction (w x h + 128) >> 8 from the ring entry
//   at ring_pos, kept in pred_a/pred_b, subtracted; the residual of channel
//   0, then 1, to the word coder, which returns q; passes in reverse order:
//   the weight steps with h and q (limits -256, 256), q += the kept
//   prediction, q is stored at (ring_pos + term) mod 8; ring_pos advances.
//   The final q is the reconstructed value r. With FLAG_SHAPE_NOISE
//   shape_error[c] = r - a (first-order shaping: the output error r - x is
//   the first difference of the coder's own error). Back from side/mid, r
//   -> crc; when the noise is measured the frame's error energy, from
//   err = (r << shift) - the source sample as read (16 or 24 bits): err^2 in
//   mono, (errL^2 + errR^2) / 2 in stereo, goes into noise_level (smoothed
//   by 0.99 per frame) and noise_peak, and the call's sum into noise_total.
// Decompressor, per frame: q (and with a correction stream the correction c)
//   per channel, the inverse passes in list order (the reversed table) with
//   weights between the plan's weight_min and 256, giving r; with the
//   correction stream v = r + c, plus under FLAG_SHAPE_NOISE the previous
//   frame's -c (shape_error, which then becomes -c); without it v = r. Then
//   side/mid back to left/right.
//
// In 3-byte streams with shift below 4 a history value outside the 24-bit
// range has its product formed exactly (as 64-bit, the value a double
// product gives), since it can leave 32 bits; all else wraps in 32 bits.
//
// Contract
// - pack_hybrid codes `frames` whole frames of PCM (2 or 3 bytes a sample,
//   left before right) and updates the header's source_crc (source values)
//   and crc (reconstructed values, before any output limiting). It reads the
//   PCM itself, since the noise energy needs the samples as read. It writes
//   the correction stream when the plan has one.
// - unpack_hybrid decodes up to `frames` frames into `values` (frames x
//   channels, left before right) and returns the frames completed, stopping
//   before a frame whose channel 0 word is WORD_END. The values are the
//   produced samples before limiting: the block pipeline takes the checksum
//   over them and limits them on output when no correction stream is in use
//   (values_to_pcm). `raw` is not used by hybrid streams; when not null it
//   is zero-filled for the frames completed.
// - Words come from the hybrid word code under FLAG_NEW_CODING, else from
//   the fast word code in its truncated form (older streams, no correction
//   stream).
// - Passes are those install_passes put in: compressor 7 or 18 terms,
//   decompressor 18, 7 or 4 (term 1 four times when neither table flag is
//   set), no cross-channel terms (never set in hybrid streams; a negative
//   term would act as a delay of 8 + term frames).
// - State is held in locals during a call and stored back at its end.
//   Mono streams of 32-bit products with a known pass list run the passes
//   four to a register on the SSE4.1 path (simd_path.h), and every loop is
//   compiled once more for the BMI2 word path; every path gives the same
//   bytes.
#pragma once

#include <cstdint>

#include "coding/stream_context.h"

// The hybrid prediction (w x h + 128) >> 8: in 32-bit arithmetic, or, with
// `wide` and h outside -8388608..8388607, exactly.
inline int32_t predict_hybrid(int32_t w, int32_t h, bool wide) {
  if (wide && (h < -8388608 || h > 8388607)) return int32_t(uint32_t(uint64_t((int64_t(h) * w + 128) >> 8)));
  return int32_t(uint32_t(w) * uint32_t(h) + 128) >> 8;
}

void pack_hybrid(StreamContext& ctx, const uint8_t* pcm, uint32_t frames);
uint32_t unpack_hybrid(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames);
