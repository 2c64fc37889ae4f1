/*
 * Writes list files byte by byte and reads them back in two ways, as the full list of names and as
 * the first name alone. Both readers must agree on what a name is: line ends separate names, empty
 * lines give none, and a list that can't be read is a failure rather than an empty list.
 */
#include "common/list_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

TEST(ListFiles, NamesFromText) {
  std::string long_name = "/music/" + std::string(200, 'n') + ".wav";
  // The Ctrl-Z text is split into two literals because a hex escape takes in every hex digit that
  // follows, and the "a" after it would become part of the character.
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {"empty file", "", {}},
      {"only line ends", "\n\r\n\n", {}},
      {"empty lines between", "\n\na.wav\n\n\nb.wav\n", {"a.wav", "b.wav"}},
      {"last line without end", "a.wav\nb.wav", {"a.wav", "b.wav"}},
      {"carriage returns dropped", "a.wav\r\nb\r.wav\r\n", {"a.wav", "b.wav"}},
      {"Ctrl-Z ends the file", "a.wav\nb.w\x1a" "av\nc.wav\n", {"a.wav", "b.w"}},
      {"long name kept whole", "x\n" + long_name + "\ny\n", {"x", long_name, "y"}},
      {"spaces are part of a name", " my song.wav \n", {" my song.wav "}},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    write_file(tmp.file("list"), std::vector<uint8_t>(c.text.begin(), c.text.end()));
    std::vector<std::string> names;
    EXPECT_TRUE(read_name_list(tmp.file("list"), names)) << c.what;
    EXPECT_EQ(names, c.names) << c.what;
    // Starts with old content to prove that a list without names clears the result.
    std::string first = "stale";
    EXPECT_TRUE(read_first_name(tmp.file("list"), first)) << c.what;
    EXPECT_EQ(first, c.names.empty() ? "" : c.names[0]) << c.what;
  }
}

TEST(ListFiles, NamesAcrossReadBuffers) {
  // Lines that straddle the reader's buffer boundaries stay whole.
  std::string text;
  std::vector<std::string> expected;
  // The lengths vary with i % 97, so line ends fall at shifting offsets: i = 0 gives "0.wav", i =
  // 98 gives "98q.wav". A name or a CR LF pair can then be cut at a buffer's end.
  for (int i = 0; text.size() < 70000; ++i) {
    std::string name = std::to_string(i) + std::string(size_t(i % 97), 'q') + ".wav";
    text += name + "\r\n";
    expected.push_back(name);
  }
  TempDir tmp;
  write_file(tmp.file("list"), std::vector<uint8_t>(text.begin(), text.end()));
  std::vector<std::string> names;
  ASSERT_TRUE(read_name_list(tmp.file("list"), names));
  EXPECT_EQ(names, expected);
}

TEST(ListFiles, MissingOrUnreadableListFails) {
  // A directory opens like a file but holds no list: it must not pass for
  // an empty one ("nothing to do!" and success).
  TempDir tmp;
  // The second entry is the temporary directory itself, which opens but fails on the first read.
  for (const std::string& list : {tmp.file("none"), tmp.path}) {
    std::vector<std::string> names;
    std::string first;
    EXPECT_FALSE(read_name_list(list, names)) << list;
    EXPECT_FALSE(read_first_name(list, first)) << list;
    EXPECT_TRUE(names.empty());
  }
}

}  // namespace
