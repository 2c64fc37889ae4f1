// The instruction-set paths of the stereo loops and of the word decoder.
// The suite runs once on the paths the CPU picks and once on the plain ones
// (ctest names them in TARSEL_SIMD), so every test of the coding library
// checks both; here, in any run, every combination of paths must write the
// bytes of the plain paths and restore them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "coding/coding_harness.h"
#include "coding/simd_path.h"

namespace {

// Selected before any test runs. TARSEL_SIMD is a comma-separated list of
// path names, each a stereo loop path, a word path or both ("plain" is
// both).
struct PathFromEnvironment {
  std::string asked;
  std::vector<std::string> names;
  bool selected = true;
  PathFromEnvironment() {
    if (const char* list = std::getenv("TARSEL_SIMD")) {
      asked = list;
      std::stringstream in(asked);
      for (std::string name; std::getline(in, name, ',');) {
        names.push_back(name);
        SimdPath path;
        WordPath words;
        const bool lanes = parse_simd_path(name.c_str(), path), word = parse_word_path(name.c_str(), words);
        selected = selected && (lanes || word) && (!lanes || select_simd_path(path)) &&
                   (!word || select_word_path(words));
      }
    }
  }
};
const PathFromEnvironment from_environment;

TEST(SimdPath, RunsThePathAsked) {
  RecordProperty("simd_path", simd_path_name(simd_path()));
  RecordProperty("word_path", word_path_name(word_path()));
  ASSERT_TRUE(from_environment.selected) << "TARSEL_SIMD=" << from_environment.asked
                                         << " names a path that this build and CPU do not run";
  for (const std::string& name : from_environment.names) {
    SimdPath path;
    WordPath words;
    if (parse_simd_path(name.c_str(), path)) {
      EXPECT_EQ(simd_path(), path) << name;
    }
    if (parse_word_path(name.c_str(), words)) {
      EXPECT_EQ(word_path(), words) << name;
    }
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

  WordPath w = WordPath::bmi2;
  EXPECT_TRUE(parse_word_path("plain", w));
  EXPECT_EQ(w, WordPath::plain);
  EXPECT_TRUE(parse_word_path("bmi2", w));
  EXPECT_EQ(w, WordPath::bmi2);
  EXPECT_FALSE(parse_word_path("sse41", w));
  EXPECT_TRUE(word_path_available(WordPath::plain));
  EXPECT_TRUE(word_path_available(word_path()));
}

// Puts the paths of the run back.
struct KeepPath {
  SimdPath saved = simd_path();
  WordPath saved_words = word_path();
  ~KeepPath() {
    select_simd_path(saved);
    select_word_path(saved_words);
  }
};

TEST(SimdPath, EveryPathWritesThePlainBytes) {
  const KeepPath keep;
  std::vector<std::pair<SimdPath, WordPath>> paths;
  for (SimdPath p : {SimdPath::plain, SimdPath::sse41}) {
    for (WordPath w : {WordPath::plain, WordPath::bmi2}) {
      if (simd_path_available(p) && word_path_available(w)) paths.emplace_back(p, w);
    }
  }
  for (const ModeCase& mode : coding_modes) {
    for (const SampleFormat& format : sample_formats) {
      for (TestSignal signal : {TestSignal::music, TestSignal::extremes, TestSignal::dc_square, TestSignal::phases}) {
        SCOPED_TRACE(testing::Message() << mode.name << ", " << format.name << ", " << test_signal_name(signal));
        const StreamHeader h = pipeline_header(mode, format);
        const std::vector<uint8_t> pcm = test_pcm(format, mode.channels, signal, 3100, 5);
        ASSERT_TRUE(select_simd_path(SimdPath::plain));
        ASSERT_TRUE(select_word_path(WordPath::plain));
        const Packed plain = pack_pcm(h, pcm);
        for (const auto& [p, w] : paths) {
          SCOPED_TRACE(testing::Message() << simd_path_name(p) << ", words " << word_path_name(w));
          ASSERT_TRUE(select_simd_path(p));
          ASSERT_TRUE(select_word_path(w));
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
