#include "common/file_rules.h"

#include <gtest/gtest.h>

namespace {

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

TEST(FileRules, AddedExtensionsFollowTheFileNamePart) {
  struct Case {
    const char* name;
    const char* with_wave;
    const char* correction;
  };
  const Case cases[] = {
      {"song", "song.wav", "song.trc"},
      {"music/SONG", "music/SONG.WAV", "music/SONG.TRC"},
      {"MUSIC/song.TR", "MUSIC/song.TR.wav", "MUSIC/song.trc"},
      // 13 characters or more: no file-name part, so upper case.
      {"averylongname", "averylongname.WAV", "averylongname.TRC"},
      {"x.y/", "x.y/.WAV", "x.y/.TRC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(with_extension(c.name, WAVE_EXTENSION), c.with_wave) << c.name;
    EXPECT_EQ(correction_name(c.name), c.correction) << c.name;
  }
  EXPECT_EQ(in_name_case(".trc", true), ".trc");
  EXPECT_EQ(in_name_case(".trc", false), ".TRC");
  EXPECT_EQ(in_name_case("raw", false), "RAW");
}

}  // namespace
