/*
 * Follows a batch from command-line words to exit status. The words give option groups, an input
 * spec and an output spec; find_inputs turns the input spec into entries, plan_batch_outputs
 * settles where results go, and run_batch calls a function for the entries and folds its results
 * into a status. A Batch carries the entries, their directory and the plan between these steps.
 * Specs are passed as strings that a step may rewrite, so the tests look at them after the call.
 * Messages are compared as captured error text.
 */
#include "common/batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "common/break_flag.h"
#include "common/console.h"
#include "common/file_rules.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

// The error stream's text while `run` runs, carriage returns removed.
std::string messages_of(const std::function<void()>& run) { return without_returns(stderr_of(run)); }

// Runs with the working directory in `dir`.
struct InDirectory {
  // The old directory is saved by the initialiser, before the body changes it. getcwd with a null
  // buffer allocates the string, so this object owns it and must free it.
  explicit InDirectory(const std::string& dir) : saved(getcwd(nullptr, 0)) { EXPECT_EQ(chdir(dir.c_str()), 0); }
  // Objects are destroyed in reverse order, so an InDirectory declared after its TempDir restores
  // the working directory before the TempDir's destructor runs.
  ~InDirectory() {
    EXPECT_EQ(chdir(saved), 0);
    free(saved);
  }
  char* saved;
};

TEST(Batch, OptionGroupsAndFileArguments) {
  EXPECT_TRUE(is_option_group("-f"));
  EXPECT_TRUE(is_option_group("--"));
  EXPECT_FALSE(is_option_group("-"));
  EXPECT_FALSE(is_option_group("/f"));
  EXPECT_FALSE(is_option_group("f-"));

  FileArguments files;
  std::string messages = messages_of([&] {
    // The first name fills the input and the second the output, with "-" counting as a name. A
    // third is refused with a message and leaves the first two as they were.
    EXPECT_TRUE(take_file_argument("in", files));
    EXPECT_TRUE(take_file_argument("-", files));
    EXPECT_FALSE(take_file_argument("third", files));
  });
  EXPECT_EQ(files.input_spec, "in");
  EXPECT_EQ(files.output_spec, "-");
  EXPECT_TRUE(files.has_input && files.has_output);
  EXPECT_EQ(messages, "extra unknown argument: third !\n");

  // Groups and files mixed in any order; every refusal is reported.
  FileArguments mixed;
  std::vector<std::string> groups;
  messages = messages_of([&] {
    // The first refusal does not end the reading: both y and z are reported, and the result is
    // false for the whole list.
    EXPECT_FALSE(read_argument_list({"-ab", "x", "-", "-c1", "y", "z"}, mixed,
                                    [&](const char* letters) { groups.push_back(letters); }));
  });
  EXPECT_EQ(groups, (std::vector<std::string>{"ab", "c1"}));
  EXPECT_EQ(mixed.input_spec, "x");
  EXPECT_EQ(mixed.output_spec, "-");
  EXPECT_EQ(messages, "extra unknown argument: y !\nextra unknown argument: z !\n");
  FileArguments none;
  EXPECT_TRUE(read_argument_list({"-q"}, none, [](const char*) {}));
  EXPECT_FALSE(none.has_input);

  // "--" ends the options: what follows is filed, even "-x.wav" and "--".
  struct Ended {
    std::vector<std::string> args;
    std::vector<std::string> groups;
    // A null output means that has_output must stay false; output_spec is then not compared.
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
    EXPECT_EQ(files.input_spec, e.input);
    EXPECT_EQ(files.has_output, e.output != nullptr);
    if (e.output) {
      EXPECT_EQ(files.output_spec, e.output);
    }
  }
}

// "--jobs=N" is an option of its own, read wherever it stands before "--".
TEST(Batch, JobsOption) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    // Stays 1 unless a valid number was read, which covers the refused rows and the one where the
    // option follows "--".
    unsigned jobs;
    std::vector<std::string> groups;
    const char* input;
  };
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
    // The input must be filed even when an option before it was refused.
    EXPECT_EQ(files.input_spec, c.input);
    const std::string& first = c.args[0];
    // Only the exact word or the form with "=" earns the message about numbers; other near misses
    // are reported as unknown options.
    const bool names_jobs = first == "--jobs" || first.rfind("--jobs=", 0) == 0;
    const std::string refusal =
        names_jobs ? "--jobs=n takes a number n (0 = one per core)!\n" : "unknown option: " + first + " !\n";
    EXPECT_EQ(text, c.ok ? "" : refusal);
  }
}

TEST(Batch, OutputBaseNames) {
  struct Case {
    const char* output_arg;  // null: none given
    bool is_path;
    const char* entry;
    const char* input;
    const char* base;
    bool append_extension;
  };
  // Without an output the base is the input path less its extension, directory included. A file
  // output is used as given, and an extension is appended only if it has none: "out.dat" stays,
  // "out" gets one. With a path only the entry's last part is used, so "lists/X.WAV" under "o/"
  // gives "o/X". The dot in "o.d/" belongs to the directory and does not count as an extension.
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

TEST(Batch, InputsFromASearchOrAListFile) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("IN").c_str(), 0777), 0);
  // The directory's name matches the search pattern, so only its kind can keep it out of the
  // results.
  ASSERT_EQ(mkdir(dir.file("IN/D.WAV").c_str(), 0777), 0);
  for (const char* name : {"IN/B.WAV", "IN/A.WAV", "IN/C.TXT", "IN/e.wav"}) write_file(dir.file(name), {});
  write_file(dir.file("list"), {'x', '\n', 'y', '/', 'z', '\n'});
  // The search specs below are relative, so they work only from inside the temporary directory.
  InDirectory here(dir.path);

  // No lower-case letter in the spec: the upper-case default extension;
  // directories are no inputs.
  Batch found;
  std::string spec = "IN/*";
  // The spec is rewritten to the pattern searched. The match is case-sensitive, so e.wav is left
  // out, and the entries come in name order although B.WAV was written first.
  ASSERT_TRUE(find_inputs(spec, WAVE_EXTENSION, found));
  EXPECT_EQ(spec, "IN/*.WAV");
  EXPECT_EQ(found.entries, (std::vector<std::string>{"A.WAV", "B.WAV"}));
  EXPECT_FALSE(found.from_list);
  // Search entries are bare names; input_name puts the searched directory back in front.
  EXPECT_EQ(input_name(found, "A.WAV"), "IN/A.WAV");
  Batch as_given;
  spec = "IN/*";
  // A null extension leaves the pattern as it is, so all four files match, C.TXT and e.wav among
  // them, but still not the directory.
  ASSERT_TRUE(find_inputs(spec, nullptr, as_given));
  EXPECT_EQ(as_given.entries.size(), 4u);

  Batch listed;
  spec = "@" + dir.file("list");
  ASSERT_TRUE(find_inputs(spec, WAVE_EXTENSION, listed));
  EXPECT_EQ(listed.entries, (std::vector<std::string>{"x", "y/z"}));
  // Names from a list are used as written: neither the list's own directory nor any other is put
  // in front.
  EXPECT_EQ(input_name(listed, "y/z"), "y/z");

  Batch missing;
  spec = "@" + dir.file("none");
  EXPECT_EQ(messages_of([&] { EXPECT_FALSE(find_inputs(spec, WAVE_EXTENSION, missing)); }),
            "file " + dir.file("none") + " not found!\n  (No such file or directory)\n");
}

TEST(Batch, OutputSpecAndNoInputs) {
  TempDir dir;
  // The leading blank line is skipped and the first line with text becomes the spec; the later "s"
  // is ignored.
  write_file(dir.file("names"), {'\n', 'f', 'i', 'r', 's', 't', '\n', 's', '\n'});
  // A carriage return before the line feed does not count as text, so this file is as good as
  // empty.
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
  // A plain name that matched nothing is reported by name, and a pattern only as nothing to do,
  // both with status 1. An empty list file gives the same words but status 0.
  EXPECT_EQ(messages_of([&] { EXPECT_EQ(report_no_inputs(none, "song.wav"), 1); }), "file song.wav not found!\n");
  EXPECT_EQ(messages_of([&] { EXPECT_EQ(report_no_inputs(none, "s*.wav"), 1); }), "nothing to do!\n");
  none.from_list = true;
  EXPECT_EQ(messages_of([&] { EXPECT_EQ(report_no_inputs(none, "@list"), 0); }), "nothing to do!\n");
}

TEST(Batch, OutputPlans) {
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
  // With the check on, an existing folder gains a trailing slash and becomes a path, and a plain
  // file name is refused for two inputs. With it off the spec is taken as it stands: "out" is no
  // path although the folder exists, and "-" may serve two inputs.
  const Case cases[] = {
      {1, true, "out", true, true, "out/", true},      {2, true, "out", true, true, "out/", true},
      {1, true, ".", true, true, "./", true},          {1, true, "x.tr", true, true, "x.tr", false},
      {2, true, "x.tr", true, false, "", false},       {2, false, "", true, true, "", false},
      {2, true, "-", false, true, "-", false},         {1, true, "out", false, true, "out", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inputs << " " << c.spec);
    Batch batch;
    // Only the number of entries matters to the plan, so they can all have the same name.
    batch.entries.assign(c.inputs, "a");
    std::string spec = c.spec;
    std::string messages = messages_of([&] { EXPECT_EQ(plan_batch_outputs(batch, c.has_output, spec, c.check_path), c.ok); });
    if (!c.ok) {
      EXPECT_EQ(messages, std::string(c.spec) + " is not a valid output path\n");
      // After a refusal the plan is not looked at.
      continue;
    }
    EXPECT_EQ(messages, "");
    EXPECT_EQ(batch.plan.spec, c.planned);
    EXPECT_EQ(batch.plan.is_path, c.is_path);
  }
}

TEST(Batch, RunOverEveryInput) {
  struct Case {
    std::vector<FileResult> results;
    int status;
    size_t files_run;
  };
  using R = FileResult;
  // A failed file sets the status to 1 but the rest still run, while stop_batch also ends the
  // loop: in the last row the third file is never started. A declined file leaves the status at 0.
  const Case cases[] = {
      {{R::done, R::done, R::done}, 0, 3},
      {{R::declined, R::done, R::declined}, 0, 3},  // answered at the terminal: nobody failed
      {{R::failed, R::done, R::done}, 1, 3},
      {{R::done, R::stop_batch, R::done}, 1, 2},
  };
  for (const Case& c : cases) {
    Batch batch;
    batch.directory = "d/";
    batch.entries = {"a", "b", "c"};
    std::vector<std::string> seen;
    std::string headings = messages_of([&] {
      EXPECT_EQ(run_batch(batch,
                          [&](const std::string& input, const std::string& entry) {
                            // The call is recorded first, so the size less one is the index of
                            // this call's result.
                            seen.push_back(input + "=" + entry);
                            return c.results[seen.size() - 1];
                          }),
                c.status);
    });
    // Stops the test on a wrong count, so that seen[0] below is not read from an empty vector.
    ASSERT_EQ(seen.size(), c.files_run);
    EXPECT_EQ(seen[0], "d/a=a");
    // Compares only the start of the text. Every row runs at least two files, so the first two
    // headings are there in each case.
    EXPECT_EQ(headings.rfind("\nd/a:\n\nd/b:\n", 0), 0u) << headings;
  }
  // A break that lets the file in progress finish stops the batch before
  // the next one, with a line that says so. (In a child process, where the
  // break handlers can be installed.)
  const pid_t pid = fork();
  if (pid == 0) {
    // This has to come before the signal is raised; with the default action SIGINT would end the
    // child.
    install_break_handlers();
    Batch batch;
    batch.entries = {"a", "b"};
    int runs = 0;
    int status = -1;
    const std::string text = messages_of([&] {
      status = run_batch(batch, [&](const std::string&, const std::string&) {
        ++runs;
        // raise returns only after the handler has run, so the break is already noted when this
        // file reports done. The batch must finish "a" normally and then not start "b".
        std::raise(SIGINT);
        return FileResult::done;
      });
    });
    const bool ok = status == 1 && runs == 1 &&
                    text == "\na:\ninterrupted: b and any later files not started\n";
    // A failed expectation in the child would not reach the parent's test results, so the outcome
    // travels as the exit code. _exit leaves without running exit handlers or flushing stdio
    // buffers copied from the parent.
    _exit(ok ? 0 : 1);
  }
  int child = 0;
  ASSERT_EQ(waitpid(pid, &child, 0), pid);
  // A child ended by a signal has no exit code to read, so a normal exit is checked first.
  EXPECT_TRUE(WIFEXITED(child) && WEXITSTATUS(child) == 0);

  // A single input has no heading.
  Batch one;
  one.entries = {"x"};
  EXPECT_EQ(messages_of([&] { run_batch(one, [](const std::string&, const std::string&) { return FileResult::done; }); }),
            "");
}

}  // namespace
