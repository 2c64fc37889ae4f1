// Which instruction set the block loops use, chosen once per process from
// what the CPU offers. Every path writes and reads the same bytes; only the
// speed differs.
//   plain  portable scalar code (every target)
//   sse41  x86-64 with SSE4.1: in stereo both channels of a frame in two
//          lanes of one register, in mono (-h, hybrid, the default mode's
//          compressor) four stages of one channel in the lanes of one
//          register (lane_pair.h); the packing of samples and their
//          checksum eight values a step (sample_format.cpp)
// The adaptive word decoder of the lossless modes (lossless_words.h) has
// paths of its own, chosen the same way:
//   plain  portable scalar code
//   bmi2   x86-64 with BMI1, BMI2 and LZCNT: the bit scans of the level
//          parameters and prefixes as lzcnt and tzcnt (on recent AMD cores a
//          bsr has several times the cost of an lzcnt), variable shifts as
//          shrx/shlx and field masks as bzhi
// The hybrid block loops (hybrid_passes.h), encoder and decoder, take the
// word path too: their word code scans bit lengths at every word.
// Builds for other targets, or configured with TARSEL_PLAIN_ONLY, have the
// plain paths alone.
#pragma once

#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(TARSEL_PLAIN_ONLY)
#define TARSEL_HAVE_SSE41_PATH 1
#else
#define TARSEL_HAVE_SSE41_PATH 0
#endif
#define TARSEL_HAVE_BMI2_PATH TARSEL_HAVE_SSE41_PATH

enum class SimdPath : uint8_t { plain, sse41 };

// The path the loops take: the fastest the CPU runs unless one was selected.
SimdPath simd_path();

// Whether this build has the path and the CPU runs it.
bool simd_path_available(SimdPath path);

// Makes the loops take `path` from now on (tests run every path this way);
// false, and nothing changes, when it is not available.
bool select_simd_path(SimdPath path);

// "plain", "sse41"; parse_simd_path gives false for any other name.
const char* simd_path_name(SimdPath path);
bool parse_simd_path(const char* name, SimdPath& path);

enum class WordPath : uint8_t { plain, bmi2 };

// The same for the word decoder's paths.
WordPath word_path();
bool word_path_available(WordPath path);
bool select_word_path(WordPath path);
// "plain", "bmi2".
const char* word_path_name(WordPath path);
bool parse_word_path(const char* name, WordPath& path);
