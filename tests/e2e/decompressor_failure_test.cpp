// untarsel when things go wrong around a good file: a full disk, a closed
// pipe, and an output that is no regular file. Nothing half-written may
// stay behind. (A break is in both_programs_test.cpp.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "support/files.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/tr_fixture.h"

namespace {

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
    EXPECT_TRUE(contains(r.err, "\n" + DISK_FULL + "\n")) << c.what << "\n" << r.err;
    EXPECT_EQ(wav_files(dir.path), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(contains(r.err, "\nb.tr:\n"), c.batch_goes_on) << c.what << "\n" << r.err;
    EXPECT_FALSE(contains(r.err, "restored")) << c.what;
  }
}

TEST(DecompressorFailure, StandardOutputThatCannotBeWritten) {
  TempDir dir;
  const TrFile f = make_tr(small_spec(200000));
  write_file(dir.file("x.tr"), f.tr);
  write_file(dir.file("y.tr"), f.tr);

  RunOptions full;
  full.stdout_file = "/dev/full";
  RunResult r = untarsel({"x.tr", "-"}, dir.path, full);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(contains(r.err, DISK_FULL)) << r.err;

  // A reader that goes away, in the audio (head) or before the first byte:
  // no death by SIGPIPE, and no disk-full line, which would be wrong there;
  // the run fails and stops (the second file is not tried), and the console
  // line is ended.
  for (bool from_the_start : {false, true}) {
    for (bool terminal : {false, true}) {
      SCOPED_TRACE(std::string(from_the_start ? "no reader from the start" : "head") +
                   (terminal ? ", stderr a terminal" : ", stderr a pipe"));
      RunOptions options;
      options.cwd = dir.path;
      options.stderr_terminal = terminal;
      int status = -1;
      if (from_the_start) {
        options.stdout_reader_gone = true;
        r = run_program(UNTARSEL_BIN, {"*.tr", "-"}, options);
        status = r.exit_code;
      } else {
        r = run_program("/bin/sh",
                        {"-c", std::string("{ ") + UNTARSEL_BIN + " '*.tr' -; echo $? >status; } | head -c 100 >/dev/null"},
                        options);
        Bytes written = read_file(dir.file("status"));
        status = written == Bytes{'1', '\n'} ? 1 : -1;
      }
      EXPECT_EQ(status, 1) << r.err;
      EXPECT_FALSE(contains(r.err, DISK_FULL)) << r.err;
      EXPECT_EQ(r.err.substr(r.err.size() - 1), "\n") << r.err;
      // Nothing but the first file's heading.
      EXPECT_EQ(message_lines(r.err), std::vector<std::string>{"x.tr:"}) << r.err;
    }
  }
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
