/*
 * Turns input and output arguments into batches and output names, and compares the results, the
 * changed specs and the error texts. find_inputs fills a Batch from a search pattern or from a
 * list file given with "@", and input_name then gives the name of an entry's file. For outputs a
 * plan comes first, from plan_outputs or plan_batch_outputs, and output_base_name combines it with
 * an input. Tests that use relative names run inside a temporary directory.
 */
#include "common/inputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/file_rules.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

// The error stream's text while `run` runs, carriage returns removed.
std::string messages_of(const std::function<void()>& run) { return without_returns(stderr_of(run)); }

// Runs with the working directory in `dir`.
struct InDirectory {
  explicit InDirectory(const std::string& dir) : saved(getcwd(nullptr, 0)) { EXPECT_EQ(chdir(dir.c_str()), 0); }
  // An InDirectory is declared after its TempDir, so this runs first and the process has left the
  // directory before the TempDir is destroyed. getcwd allocated the buffer because it was given
  // null, hence the free.
  ~InDirectory() {
    EXPECT_EQ(chdir(saved), 0);
    free(saved);
  }
  char* saved;
};

TEST(Inputs, OutputBaseNames) {
  struct Case {
    const char* output_arg;  // null: none given
    bool is_path;
    const char* entry;
    const char* input;
    const char* base;
    bool append_extension;
  };
  // Without an output argument the base keeps the input's directory: "in/mix.wav" gives "in/mix".
  // A path takes only the bare name, so "o/" and "lists/X.WAV" give "o/X". "out.dat" has its own
  // extension and gets no other; the dot in "o.d/" belongs to the directory and does not count as
  // one.
  const Case cases[] = {
      {nullptr, false, "mix.wav", "in/mix.wav", "in/mix", true},
      {nullptr, false, "x", "x", "x", true},
      {"out.dat", false, "a.wav", "a.wav", "out.dat", false},
      {"out", false, "a.wav", "a.wav", "out", true},
      {"o/", true, "lists/X.WAV", "lists/X.WAV", "o/X", true},
      {"o.d/", true, "x.tr", "x.tr", "o.d/x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.output_arg ? c.output_arg : "(none)") << " " << c.input);
    OutputPlan plan = plan_outputs(c.output_arg != nullptr, c.output_arg ? c.output_arg : "", c.is_path);
    EXPECT_EQ(output_base_name(plan, c.entry, c.input), c.base);
    EXPECT_EQ(plan.append_extension, c.append_extension);
  }
}

TEST(Inputs, InputsFromASearchOrAListFile) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("IN").c_str(), 0777), 0);
  // The name fits "*.WAV", so only being a directory can keep it out of the results.
  ASSERT_EQ(mkdir(dir.file("IN/D.WAV").c_str(), 0777), 0);
  for (const char* name : {"IN/B.WAV", "IN/A.WAV", "IN/C.TXT", "IN/e.wav"}) write_file(dir.file(name), {});
  write_file(dir.file("list"), {'x', '\n', 'y', '/', 'z', '\n'});
  InDirectory here(dir.path);

  // No lower-case letter in the spec: the upper-case default extension;
  // directories are no inputs.
  Batch found;
  std::string spec = "IN/*";
  ASSERT_TRUE(find_inputs(spec, WAVE_EXTENSION, found));
  EXPECT_EQ(spec, "IN/*.WAV");
  EXPECT_EQ(found.entries, (std::vector<std::string>{"A.WAV", "B.WAV"}));
  EXPECT_FALSE(found.from_list);
  EXPECT_EQ(input_name(found, "A.WAV"), "IN/A.WAV");
  Batch as_given;
  spec = "IN/*";
  ASSERT_TRUE(find_inputs(spec, nullptr, as_given));
  // With no default extension C.TXT and e.wav count as well as A.WAV and B.WAV.
  EXPECT_EQ(as_given.entries.size(), 4u);

  Batch listed;
  spec = "@" + dir.file("list");
  ASSERT_TRUE(find_inputs(spec, WAVE_EXTENSION, listed));
  EXPECT_EQ(listed.entries, (std::vector<std::string>{"x", "y/z"}));
  // A list entry stands as written; only entries of a search get a directory put before them.
  EXPECT_EQ(input_name(listed, "y/z"), "y/z");

  Batch missing;
  spec = "@" + dir.file("none");
  EXPECT_EQ(messages_of([&] { EXPECT_FALSE(find_inputs(spec, WAVE_EXTENSION, missing)); }),
            "file " + dir.file("none") + " not found!\n  (No such file or directory)\n");
}

TEST(Inputs, OutputSpecAndNoInputs) {
  TempDir dir;
  // The empty first line is passed over, "first" is taken, and the line after it is ignored.
  write_file(dir.file("names"), {'\n', 'f', 'i', 'r', 's', 't', '\n', 's', '\n'});
  write_file(dir.file("blank"), {'\r', '\n'});
  struct Case {
    std::string spec;
    bool ok;
    std::string result;  // the spec afterwards
    std::string messages;
  };
  const Case cases[] = {
      {"plain", true, "plain", ""},
      {"", true, "", ""},
      {"@" + dir.file("names"), true, "first", ""},
      {"@" + dir.file("blank"), false, "", "output spec file is empty!\n"},
      {"@" + dir.file("none"), false, "", "file " + dir.file("none") + " not found!\n  (No such file or directory)\n"},
  };
  for (const Case& c : cases) {
    std::string spec = c.spec;
    EXPECT_EQ(messages_of([&] { EXPECT_EQ(read_output_spec(spec), c.ok) << c.spec; }), c.messages);
    if (c.ok) {
      EXPECT_EQ(spec, c.result);
    }
  }

  Batch none;
  EXPECT_EQ(messages_of([&] { EXPECT_EQ(report_no_inputs(none, "song.wav"), 1); }), "file song.wav not found!\n");
  EXPECT_EQ(messages_of([&] { EXPECT_EQ(report_no_inputs(none, "s*.wav"), 1); }), "nothing to do!\n");
  // An empty list is no failure and gives status 0, while a name or pattern that finds nothing
  // gives 1.
  none.from_list = true;
  EXPECT_EQ(messages_of([&] { EXPECT_EQ(report_no_inputs(none, "@list"), 0); }), "nothing to do!\n");
}

TEST(Inputs, OutputPlans) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
  InDirectory here(dir.path);
  struct Case {
    size_t inputs;
    bool has_output;
    const char* spec;
    bool check_path;
    bool ok;
    const char* planned;  // the spec as planned
    bool is_path;
  };
  // With check_path an existing directory gains a slash and becomes a path: "out" gives "out/".
  // "x.tr" is no directory, so it serves one input but is refused for two, which would share one
  // output. Without check_path the spec stays as it is, even "out", which exists as a directory.
  const Case cases[] = {
      {1, true, "out", true, true, "out/", true},      {2, true, "out", true, true, "out/", true},
      {1, true, ".", true, true, "./", true},          {1, true, "x.tr", true, true, "x.tr", false},
      {2, true, "x.tr", true, false, "", false},       {2, false, "", true, true, "", false},
      {2, true, "-", false, true, "-", false},         {1, true, "out", false, true, "out", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inputs << " " << c.spec);
    Batch batch;
    batch.entries.assign(c.inputs, "a");
    std::string spec = c.spec;
    std::string messages = messages_of([&] { EXPECT_EQ(plan_batch_outputs(batch, c.has_output, spec, c.check_path), c.ok); });
    if (!c.ok) {
      EXPECT_EQ(messages, std::string(c.spec) + " is not a valid output path\n");
      continue;
    }
    EXPECT_EQ(messages, "");
    EXPECT_EQ(batch.plan.spec, c.planned);
    EXPECT_EQ(batch.plan.is_path, c.is_path);
  }
}

}  // namespace
