// The block pipeline shared by every coding mode: PCM bytes become sample
// values, the stream's coding plan picks a predictor and a word coder, the raw low
// bits of very wide samples travel beside the words, and the running
// checksums are kept. Block boundaries have no effect on the coded stream.
//
// Calling order (both directions): zero the StreamContext, set `header`,
// call pack_init/unpack_init once, open the bit streams, then pack_samples /
// unpack_samples per block, then (compressor) pack_finish, then close the
// bit streams.
#pragma once

#include <cstdint>

#include "coding/stream_context.h"

// Makes the stream's coding plan from the header (and what the caller
// decides beside it: see coding_plan.h), installs the passes and resets
// every word coder.
void pack_init(StreamContext& ctx, PackChoices choices);
void unpack_init(StreamContext& ctx, bool with_correction);

// Whether this build codes (or decodes) the stream that the header describes.
// A front end fails a file cleanly when it does not.
bool pack_mode_supported(const StreamHeader& header);
bool unpack_mode_supported(const StreamHeader& header);

// Codes `frames` whole frames of PCM (2 or 3 bytes per sample, little-endian,
// left before right). Updates crc/source_crc in the header.
void pack_samples(StreamContext& ctx, const uint8_t* pcm, uint32_t frames);

// Decodes up to `frames` frames into `pcm`; returns the frames completed,
// fewer only when a word decoder met an impossible code (WORD_END).
uint32_t unpack_samples(StreamContext& ctx, uint8_t* pcm, uint32_t frames);

// Running checksum of the samples decoded so far.
uint32_t unpack_checksum(const StreamContext& ctx);

// Ends the coded audio: writes whatever the stream's word coder still holds
// (the adaptive lossless code: a pending zero run). Once, after the last
// pack_samples and before the bit streams are closed.
void pack_finish(StreamContext& ctx);

// Noise statistics of a hybrid stream: returns noise_total, sets `peak`.
double pack_noise_stats(const StreamContext& ctx, double& peak);
