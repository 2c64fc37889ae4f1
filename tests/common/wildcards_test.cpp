/*
 * Checks shell-like name matching, first on plain strings and then in a real directory. The
 * fixture fills a temporary directory with files, a directory and a link, and found reduces each
 * search to pairs of name and directory flag. The pairs keep the order of the search, so comparing
 * whole lists checks the byte order as well as the content.
 */
#include "common/wildcards.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

// A pattern has to cover the whole name: "a*b*c" fits "aXbYbZc" with "X" and "YbZ" for the stars,
// but fails on "aXbYc!" because the "!" is left over. In "[]x]" the first "]" is a member of the
// set, as it directly follows the opening bracket. The long row of a's has no b, so the match must
// fail after many possible placings of the stars.
TEST(Wildcards, Match) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "", true},
      // A leading dot only by a dot of the pattern, as in the shell.
      {"*", ".hidden", false},
      {"*.wav", "._song.wav", false},
      {"?hidden", ".hidden", false},
      {"[.]hidden", ".hidden", false},
      {".*", ".hidden", true},
      {".h?dden", ".hidden", true},
      {"a*", "a.b", true},  // a dot further on is any byte
      // Bracket expressions: a set, a range, a negated set.
      {"take[12].wav", "take2.wav", true},
      {"take[12].wav", "take3.wav", false},
      {"take[0-9].wav", "take7.wav", true},
      {"take[!0-9].wav", "take7.wav", false},
      {"take[!0-9].wav", "takeX.wav", true},
      {"[]x]", "]", true},
      {"*.wav", "song.wav", true},
      {"*.wav", "song.WAV", false},  // case-sensitive
      {"*.wav", "song.wav.tr", false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"s?ng*", "song.wav", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYc!", false},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"**", "x", true},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"a.?", "a.b", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

class WildcardSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"b.wav", "a.wav", "ab.wav", "B.WAV", ".hidden.wav", "note.txt"})
      write_file(tmp.file(name), {0});
    ::mkdir(tmp.file("sub.wav").c_str(), 0777);
    ::symlink("sub.wav", tmp.file("link.wav").c_str());
  }

  std::vector<std::pair<std::string, bool>> found(const std::string& pattern) {
    std::vector<std::pair<std::string, bool>> result;
    for (const FoundEntry& e : find_matching_files(pattern)) result.push_back({e.name, e.is_directory});
    return result;
  }

  // The test framework builds a new fixture object for each test, so a file added in one test does
  // not change the counts in another.
  TempDir tmp;
};

TEST_F(WildcardSearch, ByteOrderDotFilesAndDirectories) {
  using Found = std::vector<std::pair<std::string, bool>>;
  // link.wav counts as a directory because the link is followed to sub.wav.
  EXPECT_EQ(found(tmp.file("*.wav")), (Found{{"a.wav", false},
                                            {"ab.wav", false},
                                            {"b.wav", false},
                                            {"link.wav", true},
                                            {"sub.wav", true}}));
  // Six files, one directory and one link make eight entries; without .hidden.wav seven remain.
  EXPECT_EQ(found(tmp.file("*")).size(), 7u);  // no dot-file, never "." or ".."
  EXPECT_EQ(found(tmp.file(".*")), (Found{{".hidden.wav", false}}));  // never "." or ".."
  EXPECT_EQ(found(tmp.file("?.wav")), (Found{{"a.wav", false}, {"b.wav", false}}));
  EXPECT_EQ(found(tmp.file("[ab]*.wav")), (Found{{"a.wav", false}, {"ab.wav", false}, {"b.wav", false}}));
  EXPECT_EQ(found(tmp.file("*.WAV")), (Found{{"B.WAV", false}}));
  EXPECT_EQ(found(tmp.file("*.flac")), Found{});
  EXPECT_EQ(found(tmp.file("nowhere/*.wav")), Found{});
}

TEST_F(WildcardSearch, PlainNameFindsItself) {
  using Found = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(found(tmp.file("a.wav")), (Found{{"a.wav", false}}));
  EXPECT_EQ(found(tmp.file("sub.wav")), (Found{{"sub.wav", true}}));
  EXPECT_EQ(found(tmp.file("A.wav")), Found{});
  // Nothing follows the last slash, so there is no name to find.
  EXPECT_EQ(found(tmp.path + "/"), Found{});
  // A pattern that matches nothing names itself, as in the shell.
  write_file(tmp.file("take [1].wav"), {0});
  // As a pattern, "[1]" stands for the single character 1 and would fit "take 1.wav", not this
  // file. Only the second look, at the literal name, finds it.
  EXPECT_EQ(found(tmp.file("take [1].wav")), (Found{{"take [1].wav", false}}));
  // The literal name counts only if such a file exists.
  EXPECT_EQ(found(tmp.file("take [2].wav")), Found{});
}

TEST_F(WildcardSearch, RelativePatternSearchesTheWorkingDirectory) {
  char* saved = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(tmp.path.c_str()), 0);
  std::vector<FoundEntry> found = find_matching_files("a*");
  // Go back before checking the results: a failed ASSERT leaves the test at once, and later tests
  // would start in the wrong directory.
  ASSERT_EQ(::chdir(saved), 0);
  free(saved);
  // An ASSERT, since the lines below index both elements.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "a.wav");
  EXPECT_EQ(found[1].name, "ab.wav");
}

}  // namespace
