/*
 * Checks how command-line words become a FileArguments in two stages. read_argument_list passes
 * option groups to a callback and keeps every other word, in order, in names; assign_file_roles
 * then divides names into inputs and an optional output. The second stage depends on the first
 * only through names, so the role test fills that field itself. Error text is captured around each
 * reading call, which also shows that accepted lists print nothing.
 */
#include "common/arguments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

// The error stream's text while `run` runs, carriage returns removed.
std::string messages_of(const std::function<void()>& run) { return without_returns(stderr_of(run)); }

TEST(Arguments, OptionGroupsAndFileArguments) {
  EXPECT_TRUE(is_option_group("-f"));
  // The bare double dash passes this test as well, so read_argument_list has to catch it before
  // handing letters on: the cases further down expect no group for it.
  EXPECT_TRUE(is_option_group("--"));
  EXPECT_FALSE(is_option_group("-"));
  EXPECT_FALSE(is_option_group("/f"));
  EXPECT_FALSE(is_option_group("f-"));

  // Groups and files mixed in any order; every file argument is kept.
  FileArguments mixed;
  std::vector<std::string> groups;
  std::string messages = messages_of([&] {
    EXPECT_TRUE(read_argument_list({"-ab", "x", "-", "-c1", "y", "z"}, mixed,
                                   [&](const char* letters) { groups.push_back(letters); }));
  });
  // A group arrives whole and without its dash: "-ab" gives one call with "ab", not one call for
  // each letter. The lone "-" is kept as a file name.
  EXPECT_EQ(groups, (std::vector<std::string>{"ab", "c1"}));
  EXPECT_EQ(mixed.names, (std::vector<std::string>{"x", "-", "y", "z"}));
  EXPECT_EQ(messages, "");
  FileArguments none;
  EXPECT_TRUE(read_argument_list({"-q"}, none, [](const char*) {}));
  EXPECT_FALSE(none.has_input());
  FileArguments quiet;
  // A long option sets its own field and is not filed, so "a" is the only name left.
  EXPECT_TRUE(read_argument_list({"--quiet", "a"}, quiet, [](const char*) {}));
  EXPECT_TRUE(quiet.quiet);
  EXPECT_EQ(quiet.names, std::vector<std::string>{"a"});

  // "--" ends the options: what follows is filed, even "-x.wav" and "--".
  struct Ended {
    std::vector<std::string> args;
    std::vector<std::string> groups;
    const char *input, *output;
  } ended[] = {
      {{"-f", "--", "-x.wav"}, {"f"}, "-x.wav", nullptr},
      {{"--", "-y", "--"}, {}, "-y", "--"},
      {{"a", "--", "-"}, {}, "a", "-"},
      {{"-h", "a", "--"}, {"h"}, "a", nullptr},
  };
  for (const Ended& e : ended) {
    FileArguments files;
    std::vector<std::string> seen;
    EXPECT_TRUE(read_argument_list(e.args, files, [&](const char* letters) { seen.push_back(letters); }));
    EXPECT_EQ(seen, e.groups);
    // With a null extension the second name is the output whatever exists on disk, so these cases
    // need no files.
    assign_file_roles(files, nullptr);
    EXPECT_EQ(files.inputs.at(0), e.input);
    EXPECT_EQ(files.has_output, e.output != nullptr);
    if (e.output) {
      EXPECT_EQ(files.output_spec, e.output);
    }
  }
}

// "--jobs=N" is an option of its own, read wherever it stands before "--".
TEST(Arguments, JobsOption) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    // 1 is the value when no valid option was read, so the refused rows show that a bad number
    // leaves the field alone.
    unsigned jobs;
    std::vector<std::string> groups;
    const char* input;
  };
  // Five digits are the most accepted here: 99999 is read and 100000 is refused. Signs, trailing
  // letters and an empty number are refused too, while 0 is valid.
  const Case cases[] = {
      {{"--jobs=0", "a"}, true, 0, {}, "a"},
      {{"-f", "--jobs=12", "a", "-h"}, true, 12, {"f", "h"}, "a"},
      {{"a", "--jobs=99999"}, true, 99999, {}, "a"},
      {{"--jobs=3", "--jobs=1", "a"}, true, 1, {}, "a"},  // the last one counts
      {{"--", "--jobs=2"}, true, 1, {}, "--jobs=2"},      // after "--": a file
      {{"--jobsx", "a"}, false, 1, {}, "a"},              // no such option
      {{"--job=2", "a"}, false, 1, {}, "a"},
      {{"--jobs", "a"}, false, 1, {}, "a"},
      {{"--jobs=", "a"}, false, 1, {}, "a"},
      {{"--jobs=x", "a"}, false, 1, {}, "a"},
      {{"--jobs=-1", "a"}, false, 1, {}, "a"},
      {{"--jobs=2a", "a"}, false, 1, {}, "a"},
      {{"--jobs=100000", "a"}, false, 1, {}, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    FileArguments files;
    std::vector<std::string> groups;
    bool ok = true;
    const std::string text = messages_of([&] {
      ok = read_argument_list(c.args, files, [&](const char* letters) { groups.push_back(letters); });
    });
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(files.jobs, c.jobs);
    EXPECT_EQ(groups, c.groups);
    // Refused lists are held to this as well: reading goes on past the bad option, so "a" after
    // "--jobsx" is still filed.
    EXPECT_EQ(files.names.at(0), c.input);
    // In every refused row the bad option stands first, which lets the expected message be built
    // from this word. A new failing row must keep that order.
    const std::string& first = c.args[0];
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // "--jobs=x" gets the message about numbers, while "--jobsx" and "--job=2" are unknown
    // options.
    const bool names_jobs = first == "--jobs" || first.rfind("--jobs=", 0) == 0;
    const std::string refusal =
        names_jobs ? "--jobs=n takes a number n (0 = one per core)!\n" : "unknown option: " + first + " !\n";
    EXPECT_EQ(text, c.ok ? "" : refusal);
  }
}

// Which file argument is what: the two-argument form keeps its meaning
// unless its second argument is an existing input (never an output); with
// more, all are inputs but a last one that names a directory.
TEST(Arguments, FileRoles) {
  // Roles depend on what is on disk. Only three files and the folder "out" are created; new.wav,
  // new/ and gone.wav stay absent, and their rows rely on it.
  TempDir dir;
  write_file(dir.file("a.wav"), {1});
  write_file(dir.file("b.WAV"), {1});
  write_file(dir.file("c.tr"), {1});
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
  const std::string a = dir.file("a.wav"), b = dir.file("b.WAV"), c = dir.file("c.tr"), out = dir.file("out");
  struct Case {
    const char* what;
    std::vector<std::string> names;
    const char* extension;
    std::vector<std::string> inputs;
    const char* output;  // null: none
  };
  // With ".wav", b.WAV exists and matches in any case, so it joins the inputs; new.wav matches but
  // does not exist, so it is the output. With ".tr", a.wav exists but has the wrong extension, so
  // it is the output.
  const Case cases[] = {
      {"one input", {a}, ".wav", {a}, nullptr},
      {"an input and its output", {a, c}, ".wav", {a}, "c.tr"},
      {"an output that does not exist yet", {a, dir.file("new.wav")}, ".wav", {a}, "new.wav"},
      {"a second existing input, in any case", {a, b}, ".wav", {a, b}, nullptr},
      {"the other program's input is an output", {c, a}, ".tr", {c}, "a.wav"},
      {"raw input has no kind", {a, b}, nullptr, {a}, "b.WAV"},
      {"two and a folder", {a, b, out}, ".wav", {a, b}, "out"},
      {"two and a name ending in '/'", {a, b, dir.file("new/")}, ".wav", {a, b}, "new/"},
      {"three inputs", {a, b, c}, ".wav", {a, b, c}, nullptr},
      {"a missing third is an input too", {a, b, dir.file("gone.wav")}, ".wav", {a, b, dir.file("gone.wav")}, nullptr},
      {"two: a folder is the output path", {a, out}, ".wav", {a}, "out"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FileArguments files;
    files.names = k.names;
    assign_file_roles(files, k.extension);
    EXPECT_EQ(files.inputs, k.inputs);
    EXPECT_EQ(files.has_output, k.output != nullptr);
    if (k.output != nullptr) {
      EXPECT_EQ(files.output_spec, k.output == std::string("new/") ? dir.file("new/") : dir.file(k.output));
    }
  }
}

}  // namespace
