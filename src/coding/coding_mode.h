// The coding mode of a stream: which predictor and which word coder its
// header selects. The flag word is turned into a mode here and nowhere
// else; every other part of the codec asks for the mode by name.
//
// Modes (version 3, lossless, hybrid_bits 0), tested in this order:
//   FLAG_FAST                                  very_fast
//   neither FLAG_FAST nor FLAG_PASSES          fast
//   FLAG_PASSES, FLAG_TERMS_18                 passes, or older_passes
//   FLAG_PASSES                                cascade, or older_cascade
// The pass-based modes are current when the header has FLAG_NEW_CODING,
// FLAG_TERMS_7 and, in stereo, FLAG_CROSS_DECORR: the layouts this
// compressor writes. Any other pass-based header is a layout of an earlier
// compressor (older_cascade, older_passes), which only the decompressor
// reads; the compressor codes such a header like the current one, since it
// tests no other flag to choose its path.
//
// Hybrid streams (hybrid_bits not 0): FLAG_FAST hybrid_very_fast, else
// FLAG_PASSES or FLAG_NEW_CODING hybrid_passes, else hybrid_fast. The
// hybrid passes take their words from the hybrid code under
// FLAG_NEW_CODING, else from the fast code in its truncated form; the two
// other hybrid modes are layouts of earlier compressors, which only the
// decompressor reads. The compressor codes every hybrid header with the
// hybrid passes and the hybrid code. Versions 1 and 2: legacy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/stream_header.h"

enum class CodingMode : uint8_t {
  very_fast,
  fast,
  cascade,
  passes,
  older_cascade,
  older_passes,
  hybrid_very_fast,
  hybrid_fast,
  hybrid_passes,
  legacy,
  none,  // a version outside 1 to 3: no coder takes it
};
constexpr size_t CODING_MODE_COUNT = size_t(CodingMode::none) + 1;

// The mode of a header as the decoder holds it after the compatibility
// rules; the compressor's header while it codes has the same form.
CodingMode coding_mode(const StreamHeader& header);

// Whether decoding the stream reads a correction stream beside the main
// one: only the hybrid passes fed by the hybrid word code carry one (the
// older hybrid forms and the passes fed by the fast code have none, so a
// correction file beside them must be left alone).
inline bool reads_correction(const StreamHeader& header) {
  return coding_mode(header) == CodingMode::hybrid_passes && (header.flags & FLAG_NEW_CODING);
}
