// The instruction-set paths of the stereo loops. The suite runs once per
// path (ctest names it in TARSEL_SIMD), so every test of the coding library
// checks every path this machine runs; here, in any run, every path must
// write the bytes of the plain path and restore them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "coding/coding_harness.h"
#include "coding/simd_path.h"

namespace {

// Selected before any test runs.
struct PathFromEnvironment {
  std::string asked;
  bool selected = true;
  PathFromEnvironment() {
    if (const char* name = std::getenv("TARSEL_SIMD")) {
      asked = name;
      SimdPath path;
      selected = parse_simd_path(name, path) && select_simd_path(path);
    }
  }
};
const PathFromEnvironment from_environment;

TEST(SimdPath, RunsThePathAsked) {
  RecordProperty("simd_path", simd_path_name(simd_path()));
  ASSERT_TRUE(from_environment.selected) << "TARSEL_SIMD=" << from_environment.asked
                                         << " names no path that this build and CPU run";
  if (!from_environment.asked.empty()) {
    EXPECT_EQ(simd_path_name(simd_path()), from_environment.asked);
  }
}

TEST(SimdPath, NamesAndAvailability) {
  SimdPath p = SimdPath::sse41;
  EXPECT_TRUE(parse_simd_path("plain", p));
  EXPECT_EQ(p, SimdPath::plain);
  EXPECT_FALSE(parse_simd_path("sse2", p));
  EXPECT_EQ(p, SimdPath::plain);
  EXPECT_TRUE(simd_path_available(SimdPath::plain));
  EXPECT_TRUE(simd_path_available(simd_path()));
}

// Puts the path of the run back.
struct KeepPath {
  SimdPath saved = simd_path();
  ~KeepPath() { select_simd_path(saved); }
};

TEST(SimdPath, EveryPathWritesThePlainBytes) {
  const KeepPath keep;
  std::vector<SimdPath> paths;
  for (SimdPath p : {SimdPath::plain, SimdPath::sse41}) {
    if (simd_path_available(p)) paths.push_back(p);
  }
  for (const ModeCase& mode : coding_modes) {
    for (const SampleFormat& format : sample_formats) {
      for (TestSignal signal : {TestSignal::music, TestSignal::extremes, TestSignal::dc_square, TestSignal::phases}) {
        SCOPED_TRACE(testing::Message() << mode.name << ", " << format.name << ", " << test_signal_name(signal));
        const StreamHeader h = pipeline_header(mode, format);
        const std::vector<uint8_t> pcm = test_pcm(format, mode.channels, signal, 3100, 5);
        ASSERT_TRUE(select_simd_path(SimdPath::plain));
        const Packed plain = pack_pcm(h, pcm);
        for (SimdPath p : paths) {
          SCOPED_TRACE(simd_path_name(p));
          ASSERT_TRUE(select_simd_path(p));
          Packed packed;
          EXPECT_TRUE(restores(h, pcm, 0, &packed));
          EXPECT_EQ(packed.bytes, plain.bytes);
          // And the plain stream read on this path.
          const Unpacked u = unpack_pcm(h, plain.bytes, 3100);
          EXPECT_EQ(u.pcm, pcm);
        }
      }
    }
  }
}

}  // namespace
