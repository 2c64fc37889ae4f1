/*
 * Checks how one file name is made from another: the default extension of an input, an added
 * extension, and the name of the correction file. These are rules on text, and no file is touched.
 * Much of the table work is about which part of the old name decides whether the new extension is
 * in capitals.
 */
#include "common/file_rules.h"

#include <gtest/gtest.h>

namespace {

// Capitals are used when the whole spec, directory included, has no lower-case letter, which is
// also true of "*". "NAME." has no extension, as nothing follows its dot, so ".WAV" is added after
// it and gives two dots.
TEST(FileRules, DefaultInputExtension) {
  struct Case {
    const char* spec;
    const char* extension;
    const char* expected;
  };
  const Case cases[] = {
      {"song", WAVE_EXTENSION, "song.wav"},
      {"SONG", WAVE_EXTENSION, "SONG.WAV"},
      {"take.flac", WAVE_EXTENSION, "take.flac.wav"},  // four characters are no extension
      {"music/SONG", WAVE_EXTENSION, "music/SONG.wav"},  // the directory's case counts
      {"a.WAV", WAVE_EXTENSION, "a.WAV"},
      {"x.raw", WAVE_EXTENSION, "x.raw"},
      {"dir.d/NAME", WAVE_EXTENSION, "dir.d/NAME.wav"},
      {"NAME.", WAVE_EXTENSION, "NAME..WAV"},
      {"x", COMPRESSED_EXTENSION, "x.tr"},
      {"MUSIC/SONG", COMPRESSED_EXTENSION, "MUSIC/SONG.TR"},
      {"music/SONG", COMPRESSED_EXTENSION, "music/SONG.tr"},
      {"*", COMPRESSED_EXTENSION, "*.TR"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_default_extension(c.spec, c.extension), c.expected) << c.spec;
}

// with_extension always adds and looks only at the last component, so "music/SONG" gets ".WAV"
// here but ".wav" as a default. correction_name replaces an extension and follows its case: ".TR"
// gives ".TRC" even after "song", and one small letter, as in ".Tr", gives ".trc".
TEST(FileRules, AddedExtensionsFollowTheExtensionOrTheFileNamePart) {
  struct Case {
    const char* name;
    const char* with_wave;
    const char* correction;
  };
  const Case cases[] = {
      {"song", "song.wav", "song.trc"},
      {"music/SONG", "music/SONG.WAV", "music/SONG.TRC"},
      // The correction file takes the case of the extension it replaces.
      {"MUSIC/song.TR", "MUSIC/song.TR.wav", "MUSIC/song.TRC"},
      {"LIVE_01.tr", "LIVE_01.tr.wav", "LIVE_01.trc"},
      {"日本語.tr", "日本語.tr.wav", "日本語.trc"},
      {"x.Tr", "x.Tr.wav", "x.trc"},
      {"TAKE.001", "TAKE.001.WAV", "TAKE.TRC"},  // no letters: the name's decide
      // The whole last component counts, whatever its length.
      {"cd_metal_muldjord_armygeddon", "cd_metal_muldjord_armygeddon.wav", "cd_metal_muldjord_armygeddon.trc"},
      {"CD_METAL_MULDJORD_ARMYGEDDON", "CD_METAL_MULDJORD_ARMYGEDDON.WAV", "CD_METAL_MULDJORD_ARMYGEDDON.TRC"},
      {"x.y/", "x.y/.WAV", "x.y/.TRC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(with_extension(c.name, WAVE_EXTENSION), c.with_wave) << c.name;
    EXPECT_EQ(correction_name(c.name), c.correction) << c.name;
  }
  // The flag tells whether the deciding name has lower-case letters: true leaves the text as it
  // is, false turns it into capitals, with or without a dot.
  EXPECT_EQ(in_name_case(".trc", true), ".trc");
  // Case is ignored, but the whole ending has to fit, dot included: "wav" has no dot, and "X.TRC"
  // is not taken for a ".tr" file.
  struct Ending {
    const char* name;
    bool wave, compressed, correction;
  } endings[] = {
      {"in/b.wav", true, false, false}, {"B.WAV", true, false, false}, {"b.Wav", true, false, false},
      {"b.wave", false, false, false},  {"wav", false, false, false},  {"x.tr", false, true, false},
      {"X.TRC", false, false, true},    {"x.tr.bak", false, false, false},
  };
  for (const Ending& e : endings) {
    EXPECT_EQ(ends_in_extension(e.name, WAVE_EXTENSION), e.wave) << e.name;
    EXPECT_EQ(ends_in_extension(e.name, COMPRESSED_EXTENSION), e.compressed) << e.name;
    EXPECT_EQ(ends_in_extension(e.name, CORRECTION_EXTENSION), e.correction) << e.name;
  }
  EXPECT_EQ(in_name_case(".trc", false), ".TRC");
  EXPECT_EQ(in_name_case("raw", false), "RAW");
}

}  // namespace
