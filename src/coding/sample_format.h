// PCM bytes <-> the signed 32-bit sample values the predictors work on, the
// raw low bits of very wide samples, and the running sample checksum.
//
// PCM: little-endian signed samples, left before right in stereo; 2 bytes
// per sample, or 3 with FLAG_3_BYTES (a signed 24-bit value).
//
// Sample values:
// - 16-bit: the sample itself;
// - 3 bytes: the 24-bit sample shifted right (arithmetic) by `shift`;
// - 3 bytes with FLAG_OVER_20: the sample shifted right by 4, its low 4 bits
//   kept apart as one raw value per frame (mono: the nibble; stereo: left
//   nibble x 16 + right nibble).
//
// Checksum: checksum = checksum x 3 + v over every value in frame order,
// wrapping in 32 bits; with FLAG_OVER_20 v is the whole 24-bit sample. The
// decoder's checksum runs over the values it produces before any output
// limiting (16-bit: the low 16 bits, sign-extended).
#pragma once

#include <cstdint>

#include "coding/coding_plan.h"
#include "format/stream_header.h"

// Most sample values a block of PCM can give (16384 bytes of 16-bit mono
// is 8192), with room to spare; the pipeline works in chunks of this size.
constexpr uint32_t BLOCK_VALUES_MAX = 16384;

inline uint32_t checksum_step(uint32_t crc, int32_t v) { return crc * 3 + uint32_t(v); }

inline uint32_t stream_channels(const StreamHeader& h) { return (h.flags & FLAG_MONO) ? 1 : 2; }
inline uint32_t stream_sample_bytes(const StreamHeader& h) { return (h.flags & FLAG_3_BYTES) ? 3 : 2; }

// Sample values (and raw values when the plan has raw bits) of `frames`
// frames of PCM; returns `crc` advanced over the source values.
uint32_t pcm_to_values(const CodingPlan& plan, const uint8_t* pcm, uint32_t frames, int32_t* values, uint8_t* raw,
                       uint32_t crc);

// Writes `frames` decoded frames (values, and raw values with raw bits) as
// PCM: 16-bit streams store the low 16 bits shifted left by `shift` within
// 16 bits; 3-byte streams store value << shift (with raw bits, value x 16 +
// nibble) as 3 bytes. Returns `checksum` advanced over the
// produced values: in lossless 16-bit streams their low 16 bits
// sign-extended, otherwise the values themselves. Values of a hybrid stream
// without its correction stream are limited to the plan's limits first (the
// checksum sees them unlimited).
uint32_t values_to_pcm(const CodingPlan& plan, const int32_t* values, const uint8_t* raw, uint32_t frames,
                       uint8_t* pcm, uint32_t checksum);

// True when a sample has set bits among the low `shift` bits that the
// stream's sample values drop (never with raw bits, which carry the low
// bits, nor for 16-bit streams); hybrid streams drop them as well, also
// from their correction stream. A compressor must not code such a
// source at that width: it would lose those bits while calling the result
// lossless.
bool pcm_drops_set_bits(const CodingPlan& plan, const uint8_t* pcm, uint32_t frames);
