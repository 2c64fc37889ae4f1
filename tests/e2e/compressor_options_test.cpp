// tarsel's command line as a user meets it: banner, usage text, every
// refused option or argument, sources that cannot be found, and the exit
// status of each outcome.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "support/files.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/tr_fixture.h"

namespace {

// Runs tarsel as a child process in a fresh temporary directory and judges it by exit status,
// error text and the names left in the directory. The tables give the complete list of expected
// message lines, so an extra or reordered message fails a case. message_lines drops the banner
// before that comparison, which leaves the exact banner text to the first test. Most cases plant a
// good source next to the bad argument, so an unwanted output file would show in the listing.
const char* const BANNER =
    "\n    TARSEL  Hybrid Lossless Wavefile Compressor  OS2 Version 3.4o 04-04-04\n";

TEST(CompressorOptions, BannerAndUsage) {
  TempDir dir;
  // The two runs differ in where the usage text goes: standard output with status 0 for an empty
  // command line, the error stream with status 1 after refusals.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               std::vector<std::string>{"-q", "-j5", "-fh"}}) {
    RunResult r = tarsel(args, dir.path);
    // The usage text still shows after refused options, on the error
    // stream with the refusals, and the run failed.
    EXPECT_EQ(r.exit_code, args.empty() ? 0 : 1) << r.err;
    EXPECT_EQ(r.err.rfind(BANNER, 0), 0u) << r.err;
    // After refusals the usage text is cut from the error stream at " Usage:" and runs to the end,
    // so the newline count below also covers whatever is printed after it.
    const std::string usage = args.empty() ? r.out : r.err.substr(r.err.find(" Usage:"));
    if (!args.empty()) EXPECT_EQ(r.out, "");
    EXPECT_EQ(usage.rfind(" Usage:   TARSEL [-options] [@]infile[.wav]|- [[@]outfile[.tr]|outpath]\n"
                          "             (infile may contain wildcards: ?,*)\n\n Options: -bn",
                          0),
              0u)
        << usage;
    EXPECT_TRUE(contains(usage, "\n          -y  = yes to all warnings (use with caution!)\n\n"));
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 18);
  }
  EXPECT_TRUE(list_dir(dir.path).empty());
}

TEST(CompressorOptions, RefusedArgumentsStopTheRun) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  // 3 and 4801 lie just outside the accepted range of 4 to 4800, and a bare -b is refused as out
  // of range too. In -bx the missing number is reported first, then x is read as an option letter
  // of its own. The -s2 case carries -b320 so that the hybrid-only refusal does not join the
  // expected lines.
  const Case cases[] = {
      {{"-b3", "a.wav"}, {"hybrid spec must be 4 to 4800!"}},
      {{"-b4801", "a.wav"}, {"hybrid spec must be 4 to 4800!"}},
      {{"-b", "a.wav"}, {"hybrid spec must be 4 to 4800!"}},
      {{"-bx", "a.wav"}, {"hybrid spec must be 4 to 4800!", "illegal option: x !"}},
      {{"-j2", "a.wav"}, {"-j0 or -j1 only!"}},
      {{"-s2", "-b320", "a.wav"}, {"-s0 or -s1 only!"}},
      {{"-r", "a.wav"}, {"-r1 or -r2 only!"}},
      {{"-r3", "a.wav"}, {"-r1 or -r2 only!"}},
      {{"-fz", "a.wav"}, {"illegal option: z !"}},
      {{"-fh", "a.wav"}, {"high and fast modes are mutually exclusive!"}},
      {{"-f", "-h", "a.wav"}, {"high and fast modes are mutually exclusive!"}},
      {{"-c", "a.wav"}, {"-s, -n and -c options are for hybrid mode (-b) only!"}},
      {{"-s0", "a.wav"}, {"-s, -n and -c options are for hybrid mode (-b) only!"}},
      {{"-n", "a.wav"}, {"-s, -n and -c options are for hybrid mode (-b) only!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    write_file(dir.file("a.wav"), wav_with_frames(100));
    RunResult r = tarsel(c.args, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(message_lines(r.err), c.lines) << r.err;
    // The source is valid and present, so a missing a.tr shows that the refusal stopped the run
    // before anything was written.
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"a.wav"});
  }
}

TEST(CompressorOptions, AcceptedOptionGroups) {
  // -j1 needs no hybrid mode; a group reads numbers in place; case does not matter.
  const std::vector<std::string> groups[] = {{"-j1"}, {"-fJ0t"}, {"-FF", "-y"}, {"-Y", "-f", "-j"}};
  for (const std::vector<std::string>& g : groups) {
    SCOPED_TRACE(g[0]);
    TempDir dir;
    write_file(dir.file("a.wav"), wav_with_frames(100));
    std::vector<std::string> args = g;
    args.push_back("a.wav");
    RunResult r = tarsel(args, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(path_exists(dir.file("a.tr")));
  }
}

TEST(CompressorOptions, SourcesNotFoundAndExitStatus) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> lines;
  };
  // An empty list file ends with status 0, while a pattern without a match prints the same line
  // and ends with 1. The system's reason follows for a list file that does not exist, but not for
  // a directory given as one.
  const Case cases[] = {
      {"missing file", {"song"}, 1, {"file song.wav not found!"}},
      {"missing upper-case file", {"SONG"}, 1, {"file SONG.WAV not found!"}},
      {"raw keeps the name", {"-r2", "song"}, 1, {"file song not found!"}},
      {"a directory is no source", {"sub.wav"}, 1, {"file sub.wav not found!"}},
      {"pattern without match", {"q*.wav"}, 1, {"nothing to do!"}},
      {"pattern matching only a directory", {"s*.wav"}, 1, {"nothing to do!"}},
      {"list without names", {"@empty.txt"}, 0, {"nothing to do!"}},
      {"missing list file", {"@none.txt"}, 1, {"file none.txt not found!", "  (No such file or directory)"}},
      {"a directory is no list file", {"@sub.wav"}, 1, {"file sub.wav not found!"}},
      {"missing output list", {"a.wav", "@none.txt"}, 1, {"file none.txt not found!", "  (No such file or directory)"}},
      {"empty output list", {"a.wav", "@empty.txt"}, 1, {"output spec file is empty!"}},
      {"several sources, one output file", {"*.wav", "x.tr"}, 1, {"x.tr is not a valid output path"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("a.wav"), wav_with_frames(10));
    write_file(dir.file("b.wav"), wav_with_frames(10));
    // Holds a CR LF line and a bare LF line, which both count as empty, so the list has content
    // but no names.
    write_file(dir.file("empty.txt"), {'\r', '\n', '\n'});
    // A directory with a source's extension: "s*.wav" matches nothing else here, and "*.wav" still
    // finds the two files a.wav and b.wav.
    ASSERT_EQ(::mkdir(dir.file("sub.wav").c_str(), 0777), 0);
    RunResult r = tarsel(c.args, dir.path);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(message_lines(r.err), c.lines) << r.err;
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"a.wav", "b.wav", "empty.txt", "sub.wav"}));
  }
}

TEST(CompressorOptions, OneFailedFileFailsTheBatch) {
  TempDir dir;
  // The bad file sorts before b.wav, so b.tr can appear only if the batch goes on after a failure.
  write_file(dir.file("a.wav"), {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});
  write_file(dir.file("b.wav"), wav_with_frames(10));
  RunResult r = tarsel({"-f", "*.wav"}, dir.path);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(contains(r.err, "\na.wav:\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "\na.wav is not a valid .WAV file!\n\nb.wav:\n")) << r.err;
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"a.wav", "b.tr", "b.wav"}));

  write_file(dir.file("a.wav"), wav_with_frames(10));
  // b.tr is left from the first run, so -y answers the overwrite warning in advance.
  r = tarsel({"-f", "-y", "*.wav"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
