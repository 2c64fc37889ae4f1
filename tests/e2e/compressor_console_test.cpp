// tarsel at a terminal: the raw-hybrid question answered by keys (and
// unanswered without a terminal), and the progress text. The overwrite
// question and a break during coding are in both_programs_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "support/files.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/tr_fixture.h"

namespace {

TEST(CompressorConsole, RawHybridQuestion) {
  const std::string question = "are you sure you want to use hybrid mode with raw files? ";
  // The result line, up to its ratio.
  const std::string created = "created in.tr with ";
  struct Case {
    const char* what;
    std::vector<TerminalStep> keys;
    std::vector<std::string> options;
    int exit_code;
    std::string line;  // the start of the message line after the question, if any
  };
  const Case cases[] = {
      {"no: nothing to do", {{question, "n\r"}}, {"-r2", "-b320"}, 0, ""},
      {"no, after a refused option", {{question, "n\r"}}, {"-r2", "-b320", "-j7"}, 1, ""},
      {"yes: the file is compressed", {{question, "y\r"}}, {"-r2", "-b320"}, 0, created},
      {"all counts as yes", {{question, "a\r"}}, {"-r1", "-b8"}, 0, created},
      {"no terminal", {}, {"-r2", "-b320"}, 1, "no answer from a terminal: nothing compressed (-y answers yes)"},
      {"-y asks nothing", {}, {"-r2", "-b320", "-y"}, 0, created},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("in.pcm"), Bytes(400, 7));
    std::vector<std::string> args = c.options;
    args.push_back("in.pcm");
    RunOptions options;
    options.cwd = dir.path;
    options.timeout_seconds = 20;
    RunResult r = c.keys.empty() ? run_program(TARSEL_BIN, args, options)
                                 : run_with_terminal(TARSEL_BIN, args, c.keys, options);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    size_t asked = r.err.find(question);
    EXPECT_EQ(asked != std::string::npos, c.options.back() != "-y") << r.err;
    std::vector<std::string> after =
        message_lines(asked == std::string::npos ? r.err : r.err.substr(asked + question.size()));
    if (!after.empty() && after[0].size() <= 3) after.erase(after.begin());  // the echoed answer
    if (c.options.back() == "-j7") {
      EXPECT_TRUE(contains(r.err, "-j0 or -j1 only!"));
    }
    if (c.line.empty()) {
      EXPECT_TRUE(after.empty()) << r.err;
      EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"in.pcm"});
    } else {
      ASSERT_EQ(after.size(), 1u) << r.err;
      EXPECT_EQ(after[0].substr(0, c.line.size()), c.line) << r.err;
      std::vector<std::string> left = {"in.pcm"};
      if (c.exit_code == 0) left.push_back("in.tr");
      EXPECT_EQ(list_dir(dir.path), left);
    }
  }
}

// At a terminal the progress follows the status line in place, each rounded
// percentage once, stepping back over the previous text, and the result
// line overwrites it; in a log (stderr a pipe) neither progress text nor
// carriage returns appear, and the result line has a line of its own.
TEST(CompressorConsole, ProgressTextAtATerminalOnly) {
  auto progress = [](const std::vector<int>& steps) {
    std::string text = "creating out.tr,   0% done...";
    for (int percent : steps) {
      char step[16];
      std::snprintf(step, sizeof step, "%3d%% done...", percent);
      text += std::string(12, '\b') + step;
    }
    return text + "\rcreated out.tr with ";
  };
  std::vector<int> every_percent;
  for (int percent = 1; percent <= 100; ++percent) every_percent.push_back(percent);
  struct Case {
    uint32_t frames;  // stereo 16-bit: 4096 frames per block
    std::string terminal;
  };
  const Case cases[] = {
      {10, progress({100})},
      {4096 * 3, progress({33, 67, 100})},
      {4096 * 200, progress(every_percent)},
      {0, "creating out.tr,\rcreated out.tr with "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    for (bool terminal : {true, false}) {
      TempDir dir;
      write_file(dir.file("in.wav"), wav_with_frames(c.frames));
      RunOptions options;
      options.stderr_terminal = terminal;
      RunResult r = tarsel({"-ff", "in.wav", "out.tr"}, dir.path, options);
      EXPECT_EQ(r.exit_code, 0);
      if (terminal) {
        EXPECT_TRUE(contains(r.err, c.terminal)) << r.err;
      } else {
        EXPECT_TRUE(contains(r.err, "\ncreating out.tr,\ncreated out.tr with ")) << r.err;
        EXPECT_EQ(r.err.find_first_of("\r\b"), std::string::npos) << r.err;
      }
    }
  }
}

}  // namespace
