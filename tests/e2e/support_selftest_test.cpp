// Checks of the test helpers themselves, so that a fault in them is not
// mistaken for a fault in the programs they drive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "format/little_endian.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

// Runs tiny shell scripts and builds small WAV images whose results are known in advance, then
// compares what the support helpers report. The process tests pass a script through sh, or a
// program straight to run_program or run_with_terminal, and inspect the RunResult that comes back.
// The WAV tests work out offsets and sample values on their own instead of asking the fixture for
// them. Tests share no state; those that need files make their own TempDir.
RunResult sh(const std::string& script, const RunOptions& options = {}) {
  return run_program("/bin/sh", {"-c", script}, options);
}

// There is no bounds check, so at + 4 must not exceed b.size(); callers assert the size first.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return load_le32(b.data() + at);
}

TEST(Process, ExitCodesAndCapture) {
  struct Case { const char* script; int code; const char* out; const char* err; };
  const Case cases[] = {
      {"exit 0", 0, "", ""},
      {"echo hi; exit 1", 1, "hi\n", ""},
      {"echo oops >&2; exit 2", 2, "", "oops\n"},
      {"printf x >&2; exit 255", 255, "", "x"},
  };
  for (const Case& c : cases) {
    RunResult r = sh(c.script);
    EXPECT_EQ(r.exit_code, c.code) << c.script;
    EXPECT_EQ(r.term_signal, 0) << c.script;
    EXPECT_FALSE(r.timed_out) << c.script;
    EXPECT_EQ(r.err, c.err) << c.script;
    EXPECT_EQ(r.out, c.out) << c.script;
  }
  // The explicit length 3 keeps the NUL; built from the literal alone, the string would end after
  // "a".
  EXPECT_EQ(sh("printf 'a\\0b'").out, std::string("a\0b", 3));
}

TEST(Process, StdinStdoutFilesAndCwd) {
  TempDir dir;
  // Big enough to fill both pipes several times while the child echoes it.
  std::string big(1 << 20, 'x');
  // A step of 7 shares no factor with 256, so all byte values occur, NUL and newline included.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = char(i);
  RunOptions opt;
  opt.stdin_data = big;
  // cat writes while it still reads, so sending all the input before draining the output would
  // block both sides.
  EXPECT_EQ(run_program("/bin/cat", {}, opt).out, big);

  write_file(dir.file("in"), {'a', 'b', 'c'});
  RunOptions from_file;
  from_file.stdin_file = dir.file("in");
  from_file.stdout_file = dir.file("out");
  from_file.cwd = dir.path;
  // stdout goes to the file here, so pwd reports the working directory through stderr.
  RunResult r = sh("cat; pwd >&2", from_file);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, dir.path + "\n");
  EXPECT_EQ(read_file(dir.file("out")), (std::vector<uint8_t>{'a', 'b', 'c'}));

  EXPECT_EQ(sh("cat").out, "");  // stdin is /dev/null by default
  EXPECT_EQ(run_program(dir.file("missing"), {}).exit_code, 127);
}

TEST(Process, SignalsTimeoutAndLimits) {
  RunOptions on_text;
  on_text.signal_when_stderr_contains = "ready";
  // exec puts sleep in the shell's place, so the signal ends the very process being waited for.
  RunResult r = sh("echo ready >&2; exec sleep 10", on_text);
  EXPECT_EQ(r.term_signal, SIGINT);
  EXPECT_EQ(r.exit_code, -1);

  RunOptions quick;
  quick.timeout_seconds = 0.3;
  r = sh("sleep 10", quick);
  EXPECT_TRUE(r.timed_out);

  TempDir dir;
  RunOptions limited;
  limited.file_size_limit = 1000;
  limited.cwd = dir.path;
  // Only head runs into the limit; the shell survives to take the || branch, and its message goes
  // to stderr, not to the limited file.
  r = sh("head -c 5000 /dev/zero > big || echo failed >&2", limited);
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_NE(r.err.find("failed"), std::string::npos) << "the writer stopped at the limit";
  EXPECT_EQ(read_file(dir.file("big")).size(), 1000u);

  // Without a terminal the redirection fails and the echo is not reached.
  EXPECT_NE(sh("exec 3</dev/tty && echo tty").out, "tty\n") << "no controlling terminal by default";
}

TEST(Process, TerminalKeys) {
  // In line mode the terminal turns the carriage return into a line feed, which completes the
  // read.
  RunResult r = run_with_terminal("/bin/sh", {"-c", "read x </dev/tty; echo got:$x >&2"}, {{"", "yes\r"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "got:yes\n");

  // Keys wait for their prompt; each prompt is searched after the last one.
  r = run_with_terminal("/bin/sh",
                        {"-c", "for q in 1 2; do echo ask >&2; read x </dev/tty; echo a$q=$x >&2; done"},
                        {{"ask", "one\r"}, {"ask", "two\r"}});
  EXPECT_EQ(r.err, "ask\na1=one\nask\na2=two\n");

  // A key sent after a prompt waits until the child has left line mode, so a
  // carriage return arrives as typed instead of as a line feed.
  r = run_with_terminal("/bin/sh",
                        {"-c", "echo ask >&2; sleep 0.05; stty raw -echo </dev/tty; "
                               "dd bs=1 count=1 </dev/tty 2>/dev/null | od -An -tx1 >&2"},
                        {{"ask", "\r"}});
  // During the sleep the terminal is still in line mode, so a key sent at once would show up as
  // 0a.
  EXPECT_EQ(r.err, "ask\n 0d\n");

  // Ctrl-C from the terminal reaches the child as SIGINT.
  r = run_with_terminal("/bin/sh", {"-c", "echo wait >&2; exec sleep 10"}, {{"wait", "\x03"}});
  EXPECT_EQ(r.term_signal, SIGINT);
}

TEST(WavFixture, LayoutAndFields) {
  struct Case { int channels, bits; uint32_t frames; int fmt_size; size_t extra, trailing; };
  const Case cases[] = {{2, 16, 3, 16, 0, 0}, {1, 24, 5, 18, 12, 3}, {2, 20, 1, 17, 0, 1}, {1, 16, 0, 16, 0, 0}};
  for (const Case& c : cases) {
    WavSpec spec;
    spec.channels = c.channels;
    spec.bits = c.bits;
    spec.frames = c.frames;
    spec.fmt_size = c.fmt_size;
    spec.signal = WavSpec::Signal::noise;
    spec.chunk_before_data.assign(c.extra, 'L');
    spec.trailing.assign(c.trailing, 0xEE);
    const std::vector<uint8_t> wav = make_wav(spec), pcm = make_pcm(spec);
    const int bytes = c.bits > 16 ? 3 : 2;
    ASSERT_EQ(pcm.size(), size_t(c.frames) * c.channels * bytes);
    // 20 is the 12-byte RIFF preamble plus the 8-byte chunk header. An odd size gets a pad byte:
    // 17 gives 20 + 17 + 1 = 38.
    const size_t fmt_end = 20 + c.fmt_size + (c.fmt_size & 1);
    const size_t data = fmt_end + c.extra;
    // Second case: data is at 38 + 12 = 50, so the file has 50 + 8 + 15 + 3 = 76 bytes. The odd 15
    // bytes of samples get no pad.
    ASSERT_EQ(wav.size(), data + 8 + pcm.size() + c.trailing);
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(le32(wav, 16), uint32_t(c.fmt_size));
    EXPECT_EQ(wav[22], c.channels);
    EXPECT_EQ(le32(wav, 28), 44100u * c.channels * bytes);
    EXPECT_EQ(wav[32], c.channels * bytes);
    EXPECT_EQ(wav[34], c.bits);
    EXPECT_EQ(std::string(wav.begin() + data, wav.begin() + data + 4), "data");
    EXPECT_EQ(le32(wav, data + 4), pcm.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), wav.begin() + data + 8));
    // Unused low bits stay zero.
    const int low = bytes * 8 - c.bits;
    // Samples sit at the top of their container: 20 bits in 3 bytes leave low = 4, so the first
    // byte is masked with 15.
    for (size_t i = 0; i < pcm.size(); i += bytes) EXPECT_EQ(pcm[i] & ((1 << low) - 1), 0);
  }
}

TEST(WavFixture, SignalsReachTheirRange) {
  struct Case { WavSpec::Signal signal; int bits; int32_t lo, hi; };
  const Case cases[] = {
      {WavSpec::Signal::full_scale, 16, -32768, 32767},
      {WavSpec::Signal::full_scale, 24, -8388608, 8388607},
      {WavSpec::Signal::silence, 16, 0, 0},
  };
  for (const Case& c : cases) {
    WavSpec spec;
    spec.bits = c.bits;
    spec.signal = c.signal;
    spec.frames = 200;
    std::vector<uint8_t> pcm = make_pcm(spec);
    // Starting from the opposite extremes lets the first sample set both.
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    const int bytes = c.bits > 16 ? 3 : 2;
    for (size_t i = 0; i < pcm.size(); i += bytes) {
      uint32_t v = 0;
      for (int b = 0; b < bytes; ++b) v |= uint32_t(pcm[i + b]) << (8 * b);
      // Moves the sample's sign bit to bit 31 and shifts back to extend it: 0x8000 becomes
      // 0x80000000, then -32768.
      int32_t s = int32_t(v << (32 - 8 * bytes)) >> (32 - 8 * bytes);
      lo = std::min(lo, s);
      hi = std::max(hi, s);
    }
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
  }
  WavSpec a, b;
  b.seed = 2;
  EXPECT_EQ(make_pcm(a), make_pcm(a));
  EXPECT_NE(make_pcm(a), make_pcm(b));
}

TEST(TempDirAndFiles, CleanUpAndListing) {
  std::string kept;
  {
    TempDir dir;
    kept = dir.path;
    write_file(dir.file("b"), {1});
    write_file(dir.file(".a"), {});
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    write_file(dir.file("sub/x"), {2, 3});
    // Without write permission on sub, an ordinary user cannot delete x, so cleanup must cope with
    // a read-only directory.
    chmod(dir.file("sub").c_str(), 0500);
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{".a", "b", "sub"}));
    EXPECT_TRUE(path_exists(dir.file(".a")));
    EXPECT_FALSE(path_exists(dir.file("c")));
    // A missing file reads as empty, just like an empty one; path_exists tells them apart.
    EXPECT_TRUE(read_file(dir.file("c")).empty());
  }
  EXPECT_FALSE(path_exists(kept));
}

}  // namespace
