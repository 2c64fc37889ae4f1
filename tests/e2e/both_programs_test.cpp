// What both programs do alike, tried on each: the question before an
// existing output is replaced (answered by keys at a terminal, unanswered
// without one, not asked with -y, and "all" for the rest of the batch),
// standard handles that were closed at the start, and a break during coding.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/tr_fixture.h"

namespace {

const Bytes OLD_OUTPUT{'o', 'l', 'd'};

// One program with a source and exactly what it makes of that source.
struct Program {
  const char* what;
  const char* binary;
  std::vector<std::string> options;  // given on every run
  std::string input, output;         // one source and its output
  bool names_output;                 // the output is named on the command line
  const char* input_extension;
  const char* output_extension;
  Bytes source, result;
};

const std::vector<Program>& programs() {
  static const std::vector<Program> all = [] {
    const TrFile wav = make_tr(small_spec(50));  // -f writes exactly this stream
    const TrFile tr = make_tr(small_spec(500));
    return std::vector<Program>{
        {"tarsel", TARSEL_BIN, {"-f"}, "in.wav", "out.tr", true, ".wav", ".tr", wav.source, wav.tr},
        {"untarsel", UNTARSEL_BIN, {}, "x.tr", "x.wav", false, ".tr", ".wav", tr.tr, tr.source},
    };
  }();
  return all;
}

RunResult run(const Program& p, std::vector<std::string> args, const std::vector<TerminalStep>& keys,
              const std::string& cwd) {
  args.insert(args.begin(), p.options.begin(), p.options.end());
  RunOptions options;
  options.cwd = cwd;
  options.timeout_seconds = 20;
  // Keys are typed at a terminal, which is then the error stream too, where
  // the echo and the bell are shown.
  options.stderr_terminal = !keys.empty();
  return keys.empty() ? run_program(p.binary, args, options) : run_with_terminal(p.binary, args, keys, options);
}

TEST(OverwriteQuestion, AnsweredAtTheTerminal) {
  const char* const Q = "";  // stands for the question in the key steps below
  struct Case {
    const char* what;
    std::vector<TerminalStep> keys;  // empty: no terminal at all
    std::vector<std::string> options;
    int status;  // as a shell shows it: 130 is the end by SIGINT
    bool overwritten;
    const char* shown;  // expected on the error stream right after the question; null: no question
  };
  const Case cases[] = {
      {"yes", {{Q, "y\r"}}, {}, 0, true, "y\b\n"},
      {"upper-case yes", {{Q, "Y\r"}}, {}, 0, true, "Y\b\n"},
      {"no", {{Q, "n\r"}}, {}, 0, false, "n\b\n"},
      {"all", {{Q, "a\r"}}, {}, 0, true, "a\b\n"},
      {"Enter first rings the bell", {{Q, "\r"}, {"\a", "y\r"}}, {}, 0, true, "\ay\b\n"},
      {"other keys ring the bell, then all", {{Q, "x"}, {"\a", "a\r"}}, {}, 0, true, "\aa\b\n"},
      {"other keys ring the bell, then yes", {{Q, "q"}, {"\a", "y\r"}}, {}, 0, true, "\ay\b\n"},
      {"the last letter counts", {{Q, "yn\r"}}, {}, 0, false, "y\bn\b\n"},
      {"the last letter counts, typed one by one", {{Q, "y"}, {"", "n"}, {"", "\r"}}, {}, 0, false, "y\bn\b\n"},
      {"Ctrl-C ends the program as SIGINT does", {{Q, "\x03"}}, {}, 130, false, "^C\n"},
      {"no terminal: nobody said no", {}, {}, 1, false, ""},
      {"-y asks nothing", {}, {"-y"}, 0, true, nullptr},
  };
  for (const Program& p : programs()) {
    const std::string question = "overwrite " + p.output + " (yes/no/all)? ";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.what) + ": " + c.what);
      TempDir dir;
      write_file(dir.file(p.input), p.source);
      write_file(dir.file(p.output), OLD_OUTPUT);
      std::vector<TerminalStep> keys = c.keys;
      if (!keys.empty()) keys[0].wait_for = question;
      std::vector<std::string> args = c.options;
      args.push_back(p.input);
      if (p.names_output) args.push_back(p.output);
      RunResult r = run(p, args, keys, dir.path);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(shell_status(r), c.status) << r.err;
      EXPECT_EQ(read_file(dir.file(p.output)), c.overwritten ? p.result : OLD_OUTPUT);
      if (c.shown == nullptr) {
        EXPECT_FALSE(contains(r.err, "overwrite")) << r.err;
      } else {
        EXPECT_TRUE(contains(r.err, question + c.shown)) << r.err;
      }
      std::vector<std::string> names{p.input, p.output};
      std::sort(names.begin(), names.end());
      EXPECT_EQ(list_dir(dir.path), names);
    }
  }
}

TEST(OverwriteQuestion, AllAnswersEveryLaterQuestion) {
  struct Case {
    const char* program;
    std::vector<std::pair<std::string, std::string>> answers;  // the output asked about, the keys
    std::string kept;         // the outputs left as they were
    std::string never_asked;  // the output that must not be asked about
  };
  const Case cases[] = {
      // 'n' for the first keeps it, 'a' for the second covers the third too.
      {"tarsel", {{"a", "n\r"}, {"b", "a\r"}}, "a", "c"},
      {"untarsel", {{"a", "a\r"}}, "", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const Program& p = programs()[c.program == std::string("tarsel") ? 0 : 1];
    TempDir dir;
    for (const char* name : {"a", "b", "c"}) {
      write_file(dir.file(name + std::string(p.input_extension)), p.source);
      write_file(dir.file(name + std::string(p.output_extension)), OLD_OUTPUT);
    }
    std::vector<TerminalStep> keys;
    for (const auto& [name, key] : c.answers)
      keys.push_back({"overwrite " + name + p.output_extension + " (yes/no/all)? ", key});
    RunResult r = run(p, {std::string("*") + p.input_extension}, keys, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "overwrite " + c.never_asked + p.output_extension)) << r.err;
    for (const char* name : {"a", "b", "c"}) {
      const bool kept = contains(c.kept, name);
      EXPECT_EQ(read_file(dir.file(name + std::string(p.output_extension))), kept ? OLD_OUTPUT : p.result) << name;
    }
  }
}

TEST(BothPrograms, ClosedStandardHandlesStayOutOfTheOutput) {
  // Started with standard handles closed, a program must not let its output
  // take one of their numbers: the console text written to the error stream
  // would end up inside it.
  struct Case {
    const Program& program;
    const char* arguments;  // and redirections, for the shell
  };
  const Case cases[] = {
      // From standard input the stored extension is "wav" too, taken from
      // the case of the output name.
      {programs()[0], "- out.tr <in.wav 2>&-"},
      {programs()[0], "in.wav out.tr <&- 2>&-"},
      {programs()[1], "x.tr <&- 2>&-"},
  };
  for (const Case& c : cases) {
    const Program& p = c.program;
    SCOPED_TRACE(std::string(p.what) + " " + c.arguments);
    TempDir dir;
    write_file(dir.file(p.input), p.source);
    std::string command = std::string("exec ") + p.binary;
    for (const std::string& option : p.options) command += " " + option;
    RunOptions in_dir;
    in_dir.cwd = dir.path;
    RunResult r = run_program("/bin/sh", {"-c", command + " " + c.arguments}, in_dir);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(dir.file(p.output)), p.result);
  }
}

// A break while the first file of a batch is coded: the file is given up,
// what it wrote is removed, and the batch stops. The first file waits for
// more data (tarsel: its source is a FIFO the test holds with only a part
// of a wave file in it; untarsel, restoring to standard output: a FIFO the
// test holds and does not read), and the signal comes while it waits.
TEST(BothPrograms, BreakRemovesTheFileInProgressAndStopsTheBatch) {
  WavSpec long_wav;
  long_wav.frames = 100000;
  const Bytes wav = make_wav(long_wav);
  const Bytes head(wav.begin(), wav.begin() + 30000);
  const Bytes tr = make_tr(small_spec(20000)).tr;  // restores to more than a pipe holds
  const Bytes short_wav = wav_with_frames(10);
  struct Case {
    const char* binary;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, const Bytes*>> files;  // null: the FIFO
    bool terminal;            // stderr a terminal (progress shown), else a pipe
    const char* signal_when;  // on the error stream; most of the file is still to come
    int signal;
    const char* given_up;     // the line that says so
    const char* result_word;  // of the result line, which must not appear
    const char* second;       // the second file's heading, which must not appear
  };
  const Case cases[] = {
      {TARSEL_BIN, {"-f", "*.wav"}, {{"a.wav", nullptr}, {"b.wav", &short_wav}}, true, "% done", SIGINT,
       "interrupted: a.wav given up", "created", "b.wav:"},
      {TARSEL_BIN, {"-f", "*.wav"}, {{"a.wav", nullptr}, {"b.wav", &short_wav}}, false, "creating a.tr,", SIGTERM,
       "interrupted: a.wav given up", "created", "b.wav:"},
      {UNTARSEL_BIN, {"*.tr", "-"}, {{"a.tr", &tr}, {"b.tr", &tr}, {"c.tr", &tr}, {"out", nullptr}}, true,
       "% done", SIGHUP, "interrupted: a.tr given up", "unpacked", "b.tr:"},
      {UNTARSEL_BIN, {"*.tr", "-"}, {{"a.tr", &tr}, {"b.tr", &tr}, {"c.tr", &tr}, {"out", nullptr}}, false,
       "unpacking a.tr to stdout,", SIGINT, "interrupted: a.tr given up", "unpacked", "b.tr:"},
      // Hybrid coding: the compressed file and the correction file go.
      {TARSEL_BIN, {"-b320", "-c", "*.wav"}, {{"a.wav", nullptr}, {"b.wav", &short_wav}}, true, "% done", SIGTERM,
       "interrupted: a.wav given up", "created", "b.wav:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.binary << " " << strsignal(c.signal) << (c.terminal ? " terminal" : " pipe"));
    TempDir dir;
    std::vector<std::string> names;
    std::string fifo;
    for (const auto& [name, bytes] : c.files) {
      if (bytes != nullptr) {
        write_file(dir.file(name), *bytes);
      } else {
        fifo = dir.file(name);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      }
      names.push_back(name);
    }
    const int held = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    const bool packing = c.binary == std::string(TARSEL_BIN);
    if (packing) {
      ASSERT_EQ(::write(held, head.data(), head.size()), ssize_t(head.size()));
    }
    RunOptions options;
    options.cwd = dir.path;
    options.timeout_seconds = 20;
    if (!packing) options.stdout_file = fifo;
    options.stderr_terminal = c.terminal;
    options.signal_when_stderr_contains = c.signal_when;
    options.signal_when_waiting = true;
    options.signal_to_send = c.signal;
    RunResult r = run_program(c.binary, c.args, options);
    ::close(held);
    EXPECT_FALSE(r.timed_out);
    // After its clean-up the program ends by the signal, as a shell loop
    // or make needs to see to stop too.
    EXPECT_EQ(r.term_signal, c.signal) << r.err;
    // The console line is ended by the line that says the file was given
    // up; the file in progress is removed and the batch stops.
    const std::string line_start = c.terminal ? "\r" : "\n";
    EXPECT_TRUE(contains(r.err, line_start + c.given_up)) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 1), "\n") << r.err;
    EXPECT_FALSE(contains(r.err, c.result_word)) << r.err;
    EXPECT_FALSE(contains(r.err, c.second)) << r.err;
    EXPECT_EQ(list_dir(dir.path), names);
  }
}

}  // namespace

namespace {

// A fixed line that says a file call failed is followed by the system's
// reason, indented on a line of its own, so that a missing folder and a full
// disk no longer read alike.
TEST(FailureReasons, FollowTheFixedLine) {
  struct Case {
    const char* what;
    int program;  // index into programs()
    std::vector<std::string> args;
    const char* line;    // the fixed line
    const char* reason;  // the line that must follow it
  };
  const Case cases[] = {
      {"output folder missing", 0, {"in.wav", "no/out.tr"}, "can't create file no/out.tr!",
       "  (No such file or directory)"},
      {"restored into a missing folder", 1, {"x.tr", "no/x.wav"}, "can't create file no/x.wav!",
       "  (No such file or directory)"},
      {"full disk", 0, {"-y", "in.wav", "/dev/full"}, "can't write Tarsel data, disk probably full!",
       "  (No space left on device)"},
      {"full disk on restore", 1, {"-y", "x.tr", "/dev/full"}, "can't write .WAV data, disk probably full!",
       "  (No space left on device)"},
      {"list file missing", 1, {"@no.list"}, "file no.list not found!", "  (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Program& p = programs()[size_t(c.program)];
    TempDir dir;
    write_file(dir.file(p.input), p.source);
    RunResult r = run(p, c.args, {}, dir.path);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::vector<std::string> lines = message_lines(r.err);
    auto at = std::find(lines.begin(), lines.end(), c.line);
    ASSERT_NE(at, lines.end()) << r.err;
    ASSERT_NE(at + 1, lines.end()) << r.err;
    EXPECT_EQ(*(at + 1), c.reason) << r.err;
  }
}

}  // namespace

namespace {

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Any number of inputs, as the shell gives an unquoted pattern: each is
// coded into its own output, a last argument that is a folder takes them
// all, a name that finds nothing fails the run but not the others, and an
// input named twice is coded once.
TEST(SeveralInputs, EveryArgumentIsAnInput) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // "I" stands for the program's input extension, "O" for its output's
    int status;
    std::vector<std::string> made;  // new entries of the folder
    const char* line;               // a line that must be among the messages; null: none
  };
  const Case cases[] = {
      {"three", {"a.I", "b.I", "c.I"}, 0, {"a.O", "b.O", "c.O"}, nullptr},
      {"two, both inputs", {"a.I", "b.I"}, 0, {"a.O", "b.O"}, nullptr},
      {"into a folder", {"a.I", "b.I", "c.I", "out"}, 0, {"out/a.O", "out/b.O", "out/c.O"}, nullptr},
      {"into a new folder's name", {"a.I", "b.I", "c.I", "new/"}, 1, {}, "can't create file new/a.O!"},
      {"a name that finds nothing", {"a.I", "gone.I", "c.I"}, 1, {"a.O", "c.O"}, "file gone.I not found!"},
      {"patterns among names", {"a.I", "[b].I", "[c]*.I"}, 0, {"a.O", "b.O", "c.O"}, nullptr},
      {"the same input twice", {"a.I", "./a.I", "b.I"}, 1, {"a.O", "b.O"},
       "./a.O is the output of an earlier file, not overwritten"},
  };
  for (const Program& p : programs()) {
    const std::string in = p.input_extension, out = p.output_extension;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.what) + ": " + c.what);
      TempDir dir;
      for (const char* name : {"a", "b", "c"}) write_file(dir.file(name + in), p.source);
      ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
      const auto named = [&](std::string s) {
        for (size_t at; (at = s.find(".I")) != std::string::npos;) s.replace(at, 2, in);
        for (size_t at; (at = s.find(".O")) != std::string::npos;) s.replace(at, 2, out);
        return s;
      };
      std::vector<std::string> args;
      for (const std::string& a : c.args) args.push_back(named(a));
      for (unsigned jobs : {1u, 3u}) {
        SCOPED_TRACE(jobs);
        TempDir run_dir;
        for (const char* name : {"a", "b", "c"}) write_file(run_dir.file(name + in), p.source);
        ASSERT_EQ(::mkdir(run_dir.file("out").c_str(), 0755), 0);
        std::vector<std::string> with_jobs{"--jobs=" + std::to_string(jobs)};
        with_jobs.insert(with_jobs.end(), args.begin(), args.end());
        RunResult r = run(p, with_jobs, {}, run_dir.path);
        EXPECT_EQ(r.exit_code, c.status) << r.err;
        for (const std::string& made : c.made) {
          EXPECT_EQ(read_file(run_dir.file(named(made))), p.result) << named(made);
        }
        for (const char* name : {"a", "b", "c"}) EXPECT_EQ(read_file(run_dir.file(name + in)), p.source);
        if (c.line != nullptr) {
          const std::vector<std::string> lines = message_lines(r.err);
          EXPECT_NE(std::find(lines.begin(), lines.end(), named(c.line)), lines.end()) << r.err;
        }
      }
    }
  }
}

// A name that exists as it is given is taken as it is; only a name that
// does not gets the default extension. A file that is no input of the
// program is refused for what it is.
TEST(SeveralInputs, NamesAsGiven) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.what);
    TempDir dir;
    write_file(dir.file("take.wave"), p.source);
    write_file(dir.file("noext"), p.source);
    write_file(dir.file("song" + std::string(p.input_extension)), p.source);
    write_file(dir.file("song.flac"), {'f', 'L', 'a', 'C', 0, 0, 0, 0x22});
    RunResult r = run(p, {"take.wave"}, {}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = run(p, {"noext"}, {}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = run(p, {"song"}, {}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << "the extension is still added to a name that is not there\n" << r.err;
    r = run(p, {"song.flac"}, {}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    const char* refusal = p.binary == std::string(TARSEL_BIN) ? "song.flac is not a valid .WAV file!"
                                                               : "song.flac is not a valid Tarsel file!";
    EXPECT_EQ(message_lines(r.err), std::vector<std::string>{refusal}) << r.err;
  }
}

// --quiet: nothing but failures (under the name of their file) and
// questions; exit statuses as without it.
TEST(QuietOption, OnlyFailuresAndQuestions) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.what);
    TempDir dir;
    write_file(dir.file(p.input), p.source);
    write_file(dir.file("b" + std::string(p.input_extension)), p.source);
    RunResult r = run(p, {"--quiet", p.input}, {}, dir.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "") << "no banner, status or result line";
    r = run(p, {"--quiet", "-y", "--jobs=2", p.input, "b" + std::string(p.input_extension)}, {}, dir.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    r = run(p, {"--quiet", p.input, "no/" + p.output}, {}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, p.input + ":\ncan't create file no/" + p.output + "!\n  (No such file or directory)\n");
    // A question is still asked, under its file's name.
    r = run(p, {"--quiet", p.input}, {{"overwrite", "n\r"}}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find(p.input + ":"), 0u) << r.err;
    EXPECT_TRUE(contains(r.err, "overwrite ")) << r.err;
  }
}

// An unknown long option is refused on the error stream, with the usage
// text; standard output gets nothing.
TEST(LongOptionRefused, UsageToTheErrorStream) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.what);
    TempDir dir;
    RunResult r = run(p, {"--bogus"}, {}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "unknown option: --bogus !\n Usage:")) << r.err;
  }
}

}  // namespace
