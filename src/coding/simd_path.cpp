/*
 * Picks the code path from a CPU probe on first use and keeps it in one process-wide variable,
 * which select_simd_path may overwrite after checking that the path can run.
 */
#include "coding/simd_path.h"

#include <cstring>
#include <initializer_list>

namespace {

SimdPath best_available() {
#if TARSEL_HAVE_SSE41_PATH
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse4.1")) return SimdPath::sse41;
#endif
  return SimdPath::plain;
}

// Set on first use, so that no static initialisation order matters.
SimdPath& active_path() {
  static SimdPath path = best_available();
  return path;
}

}  // namespace

SimdPath simd_path() { return active_path(); }

bool simd_path_available(SimdPath path) {
  switch (path) {
    case SimdPath::plain: return true;
    // Probes the CPU again rather than reading the active path, which may be plain by selection on
    // a machine that has SSE4.1.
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
  for (SimdPath p : {SimdPath::plain, SimdPath::sse41}) {
    if (std::strcmp(name, simd_path_name(p)) == 0) {
      path = p;
      return true;
    }
  }
  return false;
}
