// How one stream is coded: every decision the coders take, made once from
// the header when a stream is set up (pack_init, unpack_init) and kept in
// the StreamContext, so that no coder reads the flag word. Two things the
// header does not store come from the caller: whether a correction stream
// is written or read beside the main one, and (compressor) whether the
// quantisation noise is measured.
//
// The mode comes from coding_mode (coding_mode.h); the other fields follow
// the flags as below. The compressor and the decompressor differ where an
// earlier compressor's layout is read: the compressor codes every header in
// the current layout (its own weight limits, the 18- or 7-term list, the
// adaptive or hybrid word code), the decompressor as the flags say.
#pragma once

#include <cstdint>

#include "coding/coding_mode.h"
#include "format/stream_header.h"

// The pass table installed (decorr_passes.h): 18 terms under FLAG_TERMS_18;
// else 7 under FLAG_TERMS_7, or always in the compressor; else 4 (older
// streams, decompressor only).
enum class PassTable : uint8_t { terms_18, terms_7, terms_4 };

// Which word code carries the residuals.
enum class WordCode : uint8_t {
  fast,            // fast_words.h: the very fast and fast lossless modes
  adaptive,        // lossless_words.h: the pass-based lossless modes
  block_rice,      // older_layouts/older_words.h: pass-based streams without FLAG_NEW_CODING
  hybrid,          // hybrid_words.h: hybrid streams with FLAG_NEW_CODING (every one the compressor writes)
  fast_truncated,  // fast_words.h in its truncated form: the other hybrid streams
  legacy,          // legacy/legacy_words.h: versions 1 and 2
  none,            // a version no coder takes
};

// Range a decoded value is clamped to before it is written: hybrid streams
// decoded without a correction stream only. Lossless output is never
// limited.
struct OutputLimits {
  int32_t low;
  int32_t high;
};

struct CodingPlan {
  CodingMode mode;
  WordCode words;
  bool stereo;       // two channels (no FLAG_MONO)
  bool joint;        // stereo and FLAG_JOINT_STEREO: frames coded as side/mid
  bool three_bytes;  // FLAG_3_BYTES: 3-byte samples, else 2
  bool hybrid;       // hybrid_bits not 0
  int shift;         // the header's shift (0..31 once the header is accepted)
  // Raw low bits beside the words: lossless streams with FLAG_OVER_20 (a
  // hybrid header's FLAG_OVER_20, which no compressor writes, is ignored).
  bool raw_bits;
  // Zero runs in the adaptive code (lossless streams): FLAG_TERMS_18
  // without FLAG_OVER_20.
  bool zero_runs;
  PassTable passes;
  // FLAG_CROSS_DECORR: the negative pass terms are installed; in the
  // older layouts also the cascade's X stages and plain stereo words
  // (without it they hold the older channel pairs).
  bool cross_channel;
  // The older cascade's S4 stage (FLAG_TERMS_7); the current one always
  // has it.
  bool cascade_s4;
  // Lower weight limit of the passes or cascade stages. Compressor: -512
  // for the lossless passes, -256 for the cascade and the hybrid passes.
  // Decompressor: hybrid -256 with FLAG_TERMS_18 or FLAG_TERMS_7, else 0;
  // lossless -512 with both, -256 with FLAG_TERMS_7 alone, 0 without it
  // (older streams never let weights go negative).
  int32_t weight_min;
  // A correction stream is written or read: only beside the hybrid word
  // code (reads_correction), and only when the caller has one.
  bool correction;
  bool shape_noise;    // FLAG_SHAPE_NOISE, hybrid streams
  bool measure_noise;  // compressor: the noise figures of a hybrid stream are kept
  // 3-byte hybrid streams with shift below 4 form wide products exactly
  // (hybrid_passes.h).
  bool wide_products;
  // Decoded values are clamped to `limits` on output (hybrid, no
  // correction stream).
  bool limit_output;
  OutputLimits limits;
};

// The compressor's choices that the stream does not store.
struct PackChoices {
  bool correction;     // a correction stream is written (hybrid streams only)
  bool measure_noise;  // the quantisation noise is measured (hybrid streams only)
};

CodingPlan pack_plan(const StreamHeader& header, PackChoices choices);
CodingPlan unpack_plan(const StreamHeader& header, bool with_correction);

// The range a stream's samples have at its width and shift.
OutputLimits output_limits(const StreamHeader& header);
