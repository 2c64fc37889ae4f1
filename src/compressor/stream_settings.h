// How the compressor turns its options and the source format into the
// stream's flags, `shift` and `hybrid_bits`: the one place where the stored
// flag word is built. Pure functions: they read nothing but their arguments
// and print nothing.
#pragma once

#include <cstdint>

#include "compressor/pack_options.h"
#include "format/stream_header.h"

// The source values the stream depends on: those of the last "fmt " chunk
// of a RIFF source, or those a raw source counts as.
struct SourceFormat {
  uint16_t channels;
  uint16_t bits_per_sample;
  uint32_t sample_rate;
};

// A raw source counts as 16-bit at 44100 Hz, mono with -r1.
SourceFormat raw_source_format(const PackOptions& options);

struct StreamSettings {
  // Flags written before coding, from which the coders make their plan
  // (coding/coding_plan.h): the stored layout without the marker.
  // - hybrid: FLAG_NEW_CODING and FLAG_TERMS_7, FLAG_TERMS_18 for high;
  // - very fast: FLAG_FAST; fast: neither of FLAG_FAST and FLAG_PASSES;
  // - high 0xB410, default 0x3410, each with FLAG_JOINT_STEREO unless -j0;
  // - mono never has FLAG_CROSS_DECORR or FLAG_JOINT_STEREO.
  uint16_t coding_flags;
  // Flags written after coding: a header with cross-channel prediction but
  // without the 18-term table is marked with FLAG_TERMS_18 + FLAG_MARKER.
  uint16_t stored_flags;
  int16_t shift;
  int16_t hybrid_bits;
};

// The settings of a stream from `format`. False when -b gave kbit/s that
// the format's sample rate turns into no target at all: a rate of 0, or one
// so high (above 12288000 Hz at -b24) that the target rounds to 0, which
// would make the stream read as lossless.
bool stream_settings_for(const PackOptions& options, const SourceFormat& format, StreamSettings& settings);

// A new header as coding reads it: the coding flags, shift and hybrid_bits.
StreamHeader coding_header(const StreamSettings& settings);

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
