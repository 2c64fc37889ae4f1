// untarsel when things go wrong around a good file: a full disk, a closed
// pipe, a break, and the overwrite question answered at a terminal (or by
// nobody). Nothing half-written may stay behind.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "e2e/decompressor_fixture.h"

namespace {

using namespace untarsel_test;

const std::string DISK_FULL = "can't write .WAV data, disk probably full!";

std::vector<std::string> wav_files(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& n : list_dir(dir))
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".wav") == 0) found.push_back(n);
  return found;
}

TEST(DecompressorFailure, DiskFullLeavesNoOutput) {
  TrSpec s = small_spec(20000);
  s.wav.trailing = Bytes(30000, 0x33);
  const TrFile f = make_tr(s);
  const struct {
    const char* what;
    int64_t limit;
    bool batch_goes_on;  // the next file is still tried
  } cases[] = {
      {"in the stored RIFF header", 20, true},
      {"in the audio", int64_t(f.header_offset) + 5000, false},
      {"in the trailing data", int64_t(f.source.size()) - 100, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.file("a.tr"), f.tr);
    write_file(dir.file("b.tr"), f.tr);
    RunOptions limited;
    limited.file_size_limit = c.limit;
    RunResult r = untarsel({"*.tr"}, dir.path, limited);
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_TRUE(contains(r.err, "\r" + DISK_FULL + "\n")) << c.what << "\n" << r.err;
    EXPECT_EQ(wav_files(dir.path), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(contains(r.err, "\nb.tr:\n"), c.batch_goes_on) << c.what << "\n" << r.err;
    EXPECT_FALSE(contains(r.err, "restored")) << c.what;
  }
}

TEST(DecompressorFailure, StandardOutputThatCannotBeWritten) {
  TempDir dir;
  const TrFile f = make_tr(small_spec(200000));
  write_file(dir.file("x.tr"), f.tr);

  RunOptions full;
  full.stdout_file = "/dev/full";
  RunResult r = untarsel({"x.tr", "-"}, dir.path, full);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(contains(r.err, DISK_FULL)) << r.err;

  // A reader that goes away: a write failure with its message, not a
  // silent death by SIGPIPE.
  RunOptions in_dir;
  in_dir.cwd = dir.path;
  r = run_program("/bin/sh",
                  {"-c", std::string("{ ") + UNTARSEL_BIN + " x.tr -; echo $? >status; } | head -c 100 >/dev/null"},
                  in_dir);
  EXPECT_TRUE(contains(r.err, DISK_FULL)) << r.err;
  Bytes status = read_file(dir.file("status"));
  EXPECT_EQ(std::string(status.begin(), status.end()), "1\n");
}

TEST(DecompressorFailure, BreakRemovesTheOutputAndStopsTheBatch) {
  TempDir dir;
  TrSpec s = small_spec(1500000);
  s.very_fast = true;
  const TrFile f = make_tr(s);
  for (const char* name : {"a.tr", "b.tr", "c.tr"}) write_file(dir.file(name), f.tr);

  RunOptions options;
  options.signal_when_stderr_contains = "  1% done...";  // most of the file still to come
  RunResult r = untarsel({"*.tr"}, dir.path, options);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(wav_files(dir.path), std::vector<std::string>{}) << r.err;
  EXPECT_FALSE(contains(r.err, "\nb.tr:\n")) << r.err;
  EXPECT_FALSE(contains(r.err, "restored")) << r.err;
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"a.tr", "b.tr", "c.tr"}));
}

TEST(DecompressorFailure, OverwriteQuestionAtTheTerminal) {
  const TrFile f = make_tr(small_spec(500));
  const Bytes old{'o', 'l', 'd'};
  const std::string question = "overwrite x.wav (yes/no/all)? ";
  struct Case {
    const char* what;
    std::vector<std::string> keys;  // typed one step after another
    bool overwritten;
    int exit_code;
    const char* shown;  // on standard error
  };
  const Case cases[] = {
      {"yes", {"y\r"}, true, 0, "y\b\n"},
      {"upper-case yes", {"Y\r"}, true, 0, "Y\b\n"},
      {"no", {"n\r"}, false, 0, "n\b\n"},
      {"all", {"a\r"}, true, 0, "a\b\n"},
      {"Enter first rings the bell", {"\r", "y\r"}, true, 0, "\a"},
      {"other keys ring the bell", {"q", "y\r"}, true, 0, "\a"},
      {"a later letter replaces an earlier one", {"y", "n", "\r"}, false, 0, "y\bn\b\n"},
      {"Ctrl-C ends the program", {"\x03"}, false, 1, "^C\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("x.tr"), f.tr);
    write_file(dir.file("x.wav"), old);
    std::vector<TerminalStep> script;
    for (size_t i = 0; i < c.keys.size(); ++i) script.push_back({i == 0 ? question : "", c.keys[i]});
    RunOptions options;
    options.cwd = dir.path;
    RunResult r = run_with_terminal(UNTARSEL_BIN, {"x.tr"}, script, options);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, question)) << c.what << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, c.shown)) << c.what << "\n" << r.err;
    EXPECT_EQ(read_file(dir.file("x.wav")), c.overwritten ? f.source : old) << c.what;
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"x.tr", "x.wav"})) << c.what;
  }
}

TEST(DecompressorFailure, AllAnswersTheRestOfTheBatch) {
  TempDir dir;
  const TrFile f = make_tr(small_spec(500));
  for (const char* name : {"a", "b", "c"}) {
    write_file(dir.file(std::string(name) + ".tr"), f.tr);
    write_file(dir.file(std::string(name) + ".wav"), {'o', 'l', 'd'});
  }
  RunOptions options;
  options.cwd = dir.path;
  RunResult r = run_with_terminal(UNTARSEL_BIN, {"*.tr"}, {{"overwrite a.wav (yes/no/all)? ", "a\r"}}, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(contains(r.err, "overwrite b.wav")) << r.err;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) EXPECT_EQ(read_file(dir.file(name)), f.source) << name;
}

// Without a terminal nobody can answer: the file is not overwritten, and
// that counts as a failure; -y needs no answer.
TEST(DecompressorFailure, OverwriteWithoutATerminal) {
  TempDir dir;
  const TrFile f = make_tr(small_spec(500));
  write_file(dir.file("x.tr"), f.tr);
  write_file(dir.file("x.wav"), {'o', 'l', 'd'});
  RunResult r = untarsel({"x.tr"}, dir.path);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "overwrite x.wav (yes/no/all)? ")) << r.err;
  EXPECT_EQ(read_file(dir.file("x.wav")), (Bytes{'o', 'l', 'd'}));

  r = untarsel({"-y", "x.tr"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(contains(r.err, "overwrite")) << r.err;
  EXPECT_EQ(read_file(dir.file("x.wav")), f.source);
}

// Only a regular file that untarsel wrote is removed after a failure or for
// being empty: an output name that leads to a device stays as it was.
TEST(DecompressorFailure, OutputThatIsNoRegularFileIsNeverRemoved) {
  const TrFile good = make_tr(small_spec(500));
  TrFile cut = good;
  cut.tr.resize(good.tr.size() - 200);
  const struct {
    const char* what;
    const TrFile& file;
    int exit_code;
    std::string line;
  } cases[] = {
      {"restored", good, 0, "restored null.wav in "},
      {"stream cut short", cut, 1, "CRC error detected, file not correctly uncompressed!!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("x.tr"), c.file.tr);
    ASSERT_EQ(::symlink("/dev/null", dir.file("null.wav").c_str()), 0);
    RunResult r = untarsel({"-y", "x.tr", "null.wav"}, dir.path);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_TRUE(contains(r.err, c.line)) << r.err;
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("null.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

}  // namespace
