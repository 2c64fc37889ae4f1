// What the fuzz targets share: a failed expectation ends the run with one
// line saying which, so that libFuzzer keeps the input that broke it, and
// the names of the restore verdicts for that line; the split of an input
// into a compressed file and its correction file, and the seed of a
// target's own choices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "decompressor/restore_steps.h"

// Where check failures go: the error stream as it was before
// silence_console.
inline FILE*& fuzz_log() {
  static FILE* log = stderr;
  return log;
}

// The compressor's status and result lines would flood the fuzzer's own
// output: the programs' console text goes to /dev/null from here on, while
// libFuzzer, the sanitizers and fuzz_log keep the real error stream.
inline void silence_console() {
  fuzz_log();
  if (FILE* null = std::fopen("/dev/null", "w")) stderr = null;
}

// The input of the targets that take a compressed file: the first byte's
// low bit says whether a correction file goes with it. Without: the rest is
// the compressed file. With: the next two bytes (little-endian) give the
// compressed file's length, and what follows it is the correction file.
struct Files {
  const uint8_t* main;
  size_t main_size;
  const uint8_t* correction;  // null: no correction file
  size_t correction_size;
};

inline Files split_input(const uint8_t* data, size_t size) {
  if (size == 0) return {data, 0, nullptr, 0};
  if ((data[0] & 1) == 0) return {data + 1, size - 1, nullptr, 0};
  if (size < 3) return {data + size, 0, data + size, 0};
  size_t main_size = size_t(data[1]) | size_t(data[2]) << 8;
  const size_t rest = size - 3;
  if (main_size > rest) main_size = rest;
  return {data + 3, main_size, data + 3 + main_size, rest - main_size};
}

// A seed for the choices a target makes besides what the input says
// (lengths of reads and writes, places to try a refused call), from all of
// the input's bytes, so that one input always makes the same choices.
inline uint64_t seed_of(const uint8_t* data, size_t size) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
  return h | 1;
}

#define FUZZ_CHECK(condition, ...)                                                              \
  do {                                                                                          \
    if (!(condition)) {                                                                         \
      std::fprintf(fuzz_log(), "\n%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #condition); \
      std::fprintf(fuzz_log(), __VA_ARGS__);                                                    \
      std::fprintf(fuzz_log(), "\n");                                                           \
      std::abort();                                                                             \
    }                                                                                           \
  } while (0)

inline const char* verdict_name(UnpackVerdict verdict) {
  switch (verdict) {
    case UnpackVerdict::restored:
      return "restored";
    case UnpackVerdict::not_valid:
      return "not_valid";
    case UnpackVerdict::not_compatible:
      return "not_compatible";
    case UnpackVerdict::damaged:
      return "damaged";
    case UnpackVerdict::unmarked_bytes:
      return "unmarked_bytes";
    case UnpackVerdict::write_failed:
      return "write_failed";
    case UnpackVerdict::trailing_write_failed:
      return "trailing_write_failed";
    case UnpackVerdict::stopped:
      return "stopped";
    case UnpackVerdict::internal_error:
      return "internal_error";
  }
  return "?";
}
