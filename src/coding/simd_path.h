// Which instruction set the stereo block loops use, chosen once per
// process from what the CPU offers. Every path writes and reads the same
// bytes; only the speed differs.
//   plain  portable scalar code (every target)
//   sse41  x86-64 with SSE4.1: both channels of a frame in two lanes of one
//          register (lane_pair.h)
// Builds for other targets, or configured with TARSEL_PLAIN_ONLY, have the
// plain path alone.
#pragma once

#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(TARSEL_PLAIN_ONLY)
#define TARSEL_HAVE_SSE41_PATH 1
#else
#define TARSEL_HAVE_SSE41_PATH 0
#endif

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
