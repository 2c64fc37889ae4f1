/*
 * Holds the process-wide choice of sample path and word path. Each starts as the best the CPU
 * check finds, on first use, and the loops read it through simd_path and word_path. The select
 * functions replace it only with a path that passes the availability check.
 */
#include "coding/simd_path.h"

#include <cstring>
#include <initializer_list>

#if TARSEL_HAVE_BMI2_PATH
#include <cpuid.h>
#endif

namespace {

SimdPath best_available() {
#if TARSEL_HAVE_SSE41_PATH
  // Needed in case this runs before static constructors, when the CPU data may not yet be filled
  // in.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse4.1")) return SimdPath::sse41;
#endif
  return SimdPath::plain;
}

#if TARSEL_HAVE_BMI2_PATH
// LZCNT is bit 5 of ECX in the extended feature leaf (not every compiler's
// __builtin_cpu_supports knows it).
bool cpu_has_lzcnt() {
  unsigned eax, ebx, ecx, edx;
  // __get_cpuid returns 0 when the CPU lacks this leaf, and ecx is then left unread.
  return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 5)) != 0;
}
#endif

WordPath best_word_path() {
#if TARSEL_HAVE_BMI2_PATH
  __builtin_cpu_init();
  if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && cpu_has_lzcnt()) return WordPath::bmi2;
#endif
  return WordPath::plain;
}

// Set on first use, so that no static initialisation order matters.
SimdPath& active_path() {
  // The reference is writable: selecting a path assigns through it, without synchronisation, so no
  // other thread should be reading it then.
  static SimdPath path = best_available();
  return path;
}
WordPath& active_word_path() {
  static WordPath path = best_word_path();
  return path;
}

}  // namespace

SimdPath simd_path() { return active_path(); }

bool simd_path_available(SimdPath path) {
  switch (path) {
    case SimdPath::plain: return true;
    // Checks the CPU, not the active path, so sse41 stays available after plain was selected.
    case SimdPath::sse41: return best_available() == SimdPath::sse41;
  }
  return false;
}

bool select_simd_path(SimdPath path) {
  if (!simd_path_available(path)) return false;
  active_path() = path;
  return true;
}

const char* simd_path_name(SimdPath path) { return path == SimdPath::sse41 ? "sse41" : "plain"; }

bool parse_simd_path(const char* name, SimdPath& path) {
  // Compares with simd_path_name, which keeps each spelling in one place; path is untouched on
  // failure.
  for (SimdPath p : {SimdPath::plain, SimdPath::sse41}) {
    if (std::strcmp(name, simd_path_name(p)) == 0) {
      path = p;
      return true;
    }
  }
  return false;
}

WordPath word_path() { return active_word_path(); }

bool word_path_available(WordPath path) {
  switch (path) {
    case WordPath::plain: return true;
    case WordPath::bmi2: return best_word_path() == WordPath::bmi2;
  }
  return false;
}

bool select_word_path(WordPath path) {
  if (!word_path_available(path)) return false;
  active_word_path() = path;
  return true;
}

const char* word_path_name(WordPath path) { return path == WordPath::bmi2 ? "bmi2" : "plain"; }

bool parse_word_path(const char* name, WordPath& path) {
  for (WordPath p : {WordPath::plain, WordPath::bmi2}) {
    if (std::strcmp(name, word_path_name(p)) == 0) {
      path = p;
      return true;
    }
  }
  return false;
}
