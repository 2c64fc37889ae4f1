// What the fuzz targets share: a failed expectation ends the run with one
// line saying which, so that libFuzzer keeps the input that broke it, and
// the names of the restore verdicts for that line.
#pragma once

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
