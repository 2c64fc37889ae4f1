/*
 * Checks the functions that take a file name apart or classify it, mostly by its text alone;
 * check_output_path also asks the file system whether the name is a directory. Each test runs a
 * table of names through one loop and prints the name of a row that fails. Throughout, '/' is the
 * only separator, and a dot before the last '/' starts no extension.
 */
#include "common/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

// Stands for "no extension" and "no name part". Zero can't do that, because it is a real result:
// ".tr" has its dot at 0, and the name part of "SONG.TR" starts there.
constexpr size_t NONE = std::string::npos;

// An extension is the last dot with one to three characters after it, all within the last
// component. In "x.tar.tr" the dots are at 1 and 5, and 5 is the answer.
TEST(FileNames, FindExtension) {
  struct Case {
    const char* name;
    size_t dot;
  } cases[] = {
      {"SONG.tr", 4},
      {".tr", 0},              // the whole name is the extension
      {"a.b", 1},
      {"SONG.trsl", NONE},     // four characters after the dot
      {"name.", NONE},         // dot with nothing after it
      {"music.d/SONG", NONE},  // the dot lies before the last '/'
      {"x.tar.tr", 5},         // only the last dot counts
      {"x.wav.trsl", NONE},    // ... even when an earlier one would fit
      {"", NONE},
      {"dir/", NONE},
      {"a:b\\c.wav", 5},       // ':' and '\' are ordinary characters
  };
  for (const Case& c : cases) EXPECT_EQ(find_extension(c.name), c.dot) << c.name;
}

// The result is the offset just after the last '/': "/MUSIC/" has 7 characters, so the name part
// starts at 7.
TEST(FileNames, NamePart) {
  struct Case {
    const char* name;
    size_t start;
  } cases[] = {
      {"/MUSIC/SONG.TR", 7},
      {"SONG.TR", 0},
      {"dir/", NONE},              // empty last component
      {"", NONE},
      {"d/ABCDEFGHIJKL", 2},       // any length
      {"d/ABCDEFGHIJKLMNOPQRSTUVWXYZ.wav", 2},
      {"C:", 0},                   // no drive names: an ordinary name
  };
  for (const Case& c : cases) EXPECT_EQ(name_part(c.name), c.start) << c.name;
}

TEST(FileNames, LowerCaseAndWildcardTests) {
  struct Case {
    const char* name;
    bool lower, part_lower, wildcards;
  } cases[] = {
      {"/MUSIC/SONG.TR", false, false, false},
      {"Song.TR", true, true, false},
      {"", false, false, false},
      {"music/SONG.TR", true, false, false},        // lower case only in the directory
      {"/X/verylongname.wav", true, true, false},   // any length counts
      {"lower/LONGER_THAN_TWELVE.WAV", true, false, false},
      {"\xe4\xf6.WAV", false, false, false},        // only ASCII a-z counts
      {"*.wav", true, true, true},
      {"SONG?.WAV", false, false, true},
      {"TAKE[12].WAV", false, false, true},
  };
  // Only the exact name "-" means a standard stream; a file whose name merely starts with a dash
  // stays an ordinary file.
  EXPECT_TRUE(is_standard_stream("-"));
  EXPECT_FALSE(is_standard_stream("-x.wav"));
  EXPECT_FALSE(is_standard_stream("--"));
  EXPECT_FALSE(is_standard_stream(""));
  for (const Case& c : cases) {
    EXPECT_EQ(has_lower_case(c.name), c.lower) << c.name;
    EXPECT_EQ(name_part_has_lower_case(c.name), c.part_lower) << c.name;
    EXPECT_EQ(has_wildcards(c.name), c.wildcards) << c.name;
  }
}

// The name is both input and output: a directory gets a '/' at its end, so that a file name can be
// put straight after it, and any other name stays unchanged. "o*" is not expanded, though "out"
// would match it.
TEST(FileNames, CheckOutputPath) {
  TempDir tmp;
  ::mkdir(tmp.file("out").c_str(), 0777);
  write_file(tmp.file("plain"), {1});
  struct Case {
    std::string name;
    bool is_path;
    std::string after;
  } cases[] = {
      {".", true, "./"},
      {"dir/", true, "dir/"},  // taken as given, existing or not
      {tmp.file("out"), true, tmp.file("out") + "/"},
      {tmp.path, true, tmp.path + "/"},
      {tmp.file("plain"), false, tmp.file("plain")},
      {tmp.file("missing"), false, tmp.file("missing")},
      {tmp.file("o*"), false, tmp.file("o*")},
      {"", false, ""},
  };
  for (Case& c : cases) {
    // Works on a copy, because the call may add to the name and the table's own text is still
    // needed for the messages.
    std::string name = c.name;
    EXPECT_EQ(check_output_path(name), c.is_path) << c.name;
    EXPECT_EQ(name, c.after) << c.name;
  }
}

// A long name is reduced to its name part, which is itself never cut. The directory's 25
// characters and the 9 of "/SONG.WAV" make 34, so only "SONG.WAV" is shown, while 30 characters
// still appear whole.
TEST(FileNames, DisplayName) {
  std::string dir(25, 'd');
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"short/name.wav", "short/name.wav"},
      {std::string(26, 'x') + ".wav", std::string(26, 'x') + ".wav"},  // 30: whole
      {dir + "/SONG.WAV", "SONG.WAV"},                                  // 34: name part
      {dir + "/a-rather-long-name.wav", "a-rather-long-name.wav"},      // any length
      {std::string(31, 'y') + "/", std::string(31, 'y') + "/"},        // no name part: whole
  };
  for (const Case& c : cases) EXPECT_EQ(display_name(c.name), c.shown) << c.name;
}

// The directory keeps its final '/', so directory and last component joined give the name back:
// "/a/b/" and "song.tr". The last row has 302 + 204 = 506 characters, so a result cut at 256 would
// fail.
TEST(FileNames, ComponentsOfNamesOfAnyLength) {
  std::string long_dir = "/" + std::string(300, 'd') + "/";
  std::string long_file = std::string(200, 'f') + ".wav";
  struct Case {
    std::string name, directory, last, bare;
  } cases[] = {
      {"song.wav", "", "song.wav", "song"},
      {"/a/b/song.tr", "/a/b/", "song.tr", "/a/b/song"},
      {"dir/", "dir/", "", "dir/"},
      {"x.d/name", "x.d/", "name", "x.d/name"},
      {long_dir + long_file, long_dir, long_file, long_dir + std::string(200, 'f')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(directory_part(c.name), c.directory) << c.name;
    EXPECT_EQ(last_component(c.name), c.last) << c.name;
    EXPECT_EQ(without_extension(c.name), c.bare) << c.name;
  }
}

}  // namespace
