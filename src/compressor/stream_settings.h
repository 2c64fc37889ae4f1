// How the compressor turns its options and the source format into the
// stream's coding settings, `shift` and `hybrid_bits`. Pure functions: they
// read nothing but their arguments and print nothing.
#pragma once

#include <cstdint>

// Adds the mode bits to the settings word (options as read from the command
// line, plus FLAG_MONO when the source has one channel):
// - hybrid: FLAG_NEW_CODING and FLAG_TERMS_7, FLAG_TERMS_18 for high; the
//   lossless mode bits FLAG_PASSES and FLAG_FAST are cleared;
// - very fast keeps FLAG_FAST (with FLAG_VERY_FAST), fast keeps neither;
// - high sets 0xB400, default 0x3410, each with FLAG_JOINT_STEREO unless
//   -j chose otherwise;
// - mono clears FLAG_CROSS_DECORR and FLAG_JOINT_STEREO.
// The low 16 bits of the result are the flags written before coding.
uint32_t coding_settings(uint32_t settings, int32_t hybrid_spec);

// The flag word stored after coding: a header with cross-channel prediction
// but without the 18-term table is marked with FLAG_TERMS_18 + FLAG_MARKER,
// and the bits that only steer the compressor are removed.
uint16_t stored_flags(uint32_t settings);

// Left shift the decoder applies to each sample: 0 for 16 bits, 24 - bits
// for 17 to 20 bits (and for 21 to 24 bits in hybrid streams), 4 for 21 to
// 24 bits in lossless streams, which then also carry FLAG_OVER_20.
int16_t sample_shift(int bits_per_sample, bool hybrid);
bool over_20_bits(int bits_per_sample, bool hybrid);

// Target rate of a hybrid stream in 1/256 bit per frame. `hybrid_spec` 1 to
// 20 is the bits-per-sample form (halved for mono); 21 and above is kbit/s,
// converted with the sample rate (which must not be 0) and capped at 16384.
// 0 for a lossless stream.
int16_t hybrid_bits_for(int32_t hybrid_spec, uint32_t sample_rate, bool mono);

// Whether the kbit/s form needs the sample rate.
inline bool hybrid_needs_rate(int32_t hybrid_spec) { return hybrid_spec > 20; }
