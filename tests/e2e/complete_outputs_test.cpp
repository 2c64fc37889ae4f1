// Outputs appear under their names only when they are complete: a run that
// is killed, or that fails, leaves a name holding what it held before (no
// file, or the old file), never a partial output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/files.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/tr_fixture.h"
#include "support/wav_fixture.h"

namespace {

const Bytes OLD = {'o', 'l', 'd'};

// The names left in `dir` that do not begin with a dot (a killed run cannot
// remove its hidden temporary file).
std::vector<std::string> visible_names(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& name : list_dir(dir))
    if (name[0] != '.') names.push_back(name);
  return names;
}

// tarsel reads a source from a FIFO that the test keeps open, so that it
// waits for more audio after the first part, and is killed while it waits.
TEST(CompleteOutputs, KilledCompressorLeavesTheOldOutput) {
  for (bool correction : {false, true}) {
    SCOPED_TRACE(correction ? "with a correction file" : "main file only");
    TempDir dir;
    WavSpec spec;
    spec.frames = 100000;
    const Bytes wav = make_wav(spec);
    ASSERT_EQ(::mkfifo(dir.file("in.fifo").c_str(), 0600), 0);
    const int writer = ::open(dir.file("in.fifo").c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, wav.data(), 30000), 30000);
    write_file(dir.file("out.tr"), OLD);
    if (correction) write_file(dir.file("out.trc"), OLD);

    RunOptions options;
    options.cwd = dir.path;
    options.stdin_file = dir.file("in.fifo");
    options.signal_when_stderr_contains = "creating";
    options.signal_to_send = SIGKILL;
    options.timeout_seconds = 20;
    std::vector<std::string> args = {"-y", "-", "out.tr"};
    if (correction) args.insert(args.begin(), {"-b320", "-c"});
    RunResult r = run_program(TARSEL_BIN, args, options);
    ::close(writer);
    EXPECT_EQ(r.term_signal, SIGKILL) << r.err;
    EXPECT_EQ(read_file(dir.file("out.tr")), OLD);
    if (correction) {
      EXPECT_EQ(read_file(dir.file("out.trc")), OLD);
    }
    std::vector<std::string> expected = {"in.fifo", "out.tr"};
    if (correction) expected.push_back("out.trc");
    EXPECT_EQ(visible_names(dir.path), expected);
  }
}

// A run that fails after its output was created (here, the disk fills up)
// removes what it wrote and leaves the file it would have replaced alone.
TEST(CompleteOutputs, FailedOverwriteKeepsTheOldFile) {
  TrSpec s = small_spec(20000);
  const TrFile f = make_tr(s);
  {
    SCOPED_TRACE("tarsel");
    TempDir dir;
    write_file(dir.file("in.wav"), f.source);
    write_file(dir.file("in.tr"), OLD);
    RunOptions limited;
    limited.file_size_limit = 5000;
    RunResult r = tarsel({"-y", "in.wav"}, dir.path, limited);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(read_file(dir.file("in.tr")), OLD);
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"in.tr", "in.wav"}));
  }
  {
    SCOPED_TRACE("untarsel");
    TempDir dir;
    write_file(dir.file("x.tr"), f.tr);
    write_file(dir.file("x.wav"), OLD);
    RunOptions limited;
    limited.file_size_limit = int64_t(f.header_offset) + 5000;
    RunResult r = untarsel({"-y", "x.tr"}, dir.path, limited);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(read_file(dir.file("x.wav")), OLD);
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"x.tr", "x.wav"}));
  }
}

// A successful run replaces the old files with the complete new ones, and
// -d deletes the source only then.
TEST(CompleteOutputs, SuccessReplacesTheOldFile) {
  const TrFile f = make_tr(small_spec(5000));
  TempDir dir;
  write_file(dir.file("in.wav"), f.source);
  write_file(dir.file("in.tr"), OLD);
  RunResult packed = tarsel({"-y", "-d", "in.wav"}, dir.path);
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"in.tr"});
  write_file(dir.file("in.wav"), OLD);
  RunResult restored = untarsel({"-y", "-d", "in.tr"}, dir.path);
  ASSERT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"in.wav"});
  EXPECT_TRUE(read_file(dir.file("in.wav")) == f.source);
}

// A break while a program waits for a FIFO is seen at once, not when the
// call returns: the file is given up (not called invalid for a short read,
// nor unopenable), nothing is left of it, and the program then ends by the
// signal (a shell sees 128 + its number). The break comes while the call
// waits: the open of a source FIFO that has no writer or of an output FIFO
// that has no reader, or a read from a FIFO the test keeps open with only a
// part of the file in it (in tarsel's first block, in untarsel's header).
// One signal per case: that each of them sets the break is the console
// tests' part.
TEST(CompleteOutputs, BreakWhileAFileCallWaits) {
  WavSpec spec;
  spec.frames = 100000;
  const Bytes wav = make_wav(spec);
  const Bytes tr = make_tr(small_spec()).tr;
  struct Case {
    const char* program;
    const char* input;  // "-": standard input from in.fifo
    const char* output;
    const char* fifo;   // the input or the output; an input that is none holds the whole file
    bool writer;        // the test holds the FIFO open for writing
    Bytes head;         // what the FIFO holds before the read waits
    int signal;
    const char* given_up;
  };
  const Case cases[] = {
      {TARSEL_BIN, "-", "out.tr", "in.fifo", true, Bytes(wav.begin(), wav.begin() + 144), SIGINT,
       "interrupted: - given up"},
      {UNTARSEL_BIN, "in.tr", "out.wav", "in.tr", true, Bytes(tr.begin(), tr.begin() + 20), SIGTERM,
       "interrupted: in.tr given up"},
      {TARSEL_BIN, "in.wav", "out.tr", "in.wav", false, {}, SIGHUP, "interrupted: in.wav given up"},
      {UNTARSEL_BIN, "in.tr", "out.wav", "in.tr", false, {}, SIGINT, "interrupted: in.tr given up"},
      {UNTARSEL_BIN, "in.tr", "out.wav", "out.wav", false, {}, SIGHUP, "interrupted: in.tr given up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.input + " " + c.output + " " + strsignal(c.signal));
    TempDir dir;
    const std::string fifo = c.fifo;
    ASSERT_EQ(::mkfifo(dir.file(fifo).c_str(), 0600), 0);
    std::vector<std::string> left = {fifo};
    if (fifo == c.output) {
      write_file(dir.file(c.input), tr);
      left.push_back(c.input);
      std::sort(left.begin(), left.end());
    }
    const int writer = c.writer ? ::open(dir.file(fifo).c_str(), O_RDWR) : -1;
    if (c.writer) {
      ASSERT_GE(writer, 0);
      ASSERT_EQ(::write(writer, c.head.data(), c.head.size()), ssize_t(c.head.size()));
    }

    RunOptions options;
    options.cwd = dir.path;
    options.timeout_seconds = 20;
    if (std::string(c.input) == "-") options.stdin_file = dir.file(fifo);
    options.signal_when_waiting = true;
    options.signal_to_send = c.signal;
    RunResult r = run_program(c.program, {"-y", c.input, c.output}, options);
    if (c.writer) ::close(writer);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.term_signal, c.signal) << r.err;
    EXPECT_EQ(message_lines(r.err), std::vector<std::string>{c.given_up});
    EXPECT_EQ(list_dir(dir.path), left);
  }
}

// A break signal the program inherited as ignored stays ignored: under
// nohup a hang-up, in a background job an interrupt. The program goes on
// waiting, and a second signal that it does handle ends it.
TEST(CompleteOutputs, AnInheritedIgnoredSignalStaysIgnored) {
  WavSpec spec;
  spec.frames = 100000;
  const Bytes wav = make_wav(spec);
  const Bytes tr = make_tr(small_spec()).tr;
  struct Case {
    const char* program;
    const char* input;  // "-": standard input from the FIFO
    const char* fifo;
    const char* output;
    Bytes head;
    int ignored;
    const char* given_up;
  };
  const Case cases[] = {
      {TARSEL_BIN, "-", "in.fifo", "out.tr", Bytes(wav.begin(), wav.begin() + 144), SIGHUP, "interrupted: - given up"},
      {UNTARSEL_BIN, "in.tr", "in.tr", "out.wav", Bytes(tr.begin(), tr.begin() + 20), SIGINT,
       "interrupted: in.tr given up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file(c.fifo).c_str(), 0600), 0);
    const int writer = ::open(dir.file(c.fifo).c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, c.head.data(), c.head.size()), ssize_t(c.head.size()));
    RunOptions options;
    options.cwd = dir.path;
    options.timeout_seconds = 20;
    if (std::string(c.input) == "-") options.stdin_file = dir.file(c.fifo);
    options.ignored_signals = {c.ignored};
    options.signal_when_waiting = true;
    options.signal_to_send = c.ignored;
    // A higher number than either ignored one: were the first handled, it
    // would be the one that counts, also when both are pending.
    options.then_signal = SIGTERM;
    RunResult r = run_program(c.program, {"-y", c.input, c.output}, options);
    ::close(writer);
    EXPECT_EQ(r.term_signal, SIGTERM) << r.err;
    EXPECT_EQ(message_lines(r.err), std::vector<std::string>{c.given_up});
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{c.fifo});
  }
}

}  // namespace
