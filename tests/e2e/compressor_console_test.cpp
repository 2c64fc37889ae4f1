// tarsel at a terminal: the overwrite and raw-hybrid questions answered by
// keys (and unanswered without a terminal), and a break during coding.
#include <cstdio>

#include "e2e/compressor_fixture.h"

namespace {

using namespace tarsel_test;

const Bytes OLD_OUTPUT{'o', 'l', 'd'};

TEST(CompressorConsole, OverwriteQuestion) {
  const std::string question = "overwrite out.tr (yes/no/all)? ";
  struct Case {
    const char* what;
    std::vector<TerminalStep> keys;  // empty: no terminal at all
    std::vector<std::string> options;
    int exit_code;
    bool overwritten;
    const char* shown;  // expected on the error stream after the question
  };
  const Case cases[] = {
      {"yes", {{question, "y\r"}}, {}, 0, true, "y\b\n"},
      {"upper-case yes", {{question, "Y\r"}}, {}, 0, true, "Y\b\n"},
      {"no", {{question, "n\r"}}, {}, 0, false, "n\b\n"},
      {"Enter first rings the bell", {{question, "\r"}, {"\a", "y\r"}}, {}, 0, true, "\ay\b\n"},
      {"other keys ring the bell", {{question, "x"}, {"\a", "a\r"}}, {}, 0, true, "\aa\b\n"},
      {"the last letter counts", {{question, "yn\r"}}, {}, 0, false, "y\bn\b\n"},
      {"Ctrl-C ends the program", {{question, "\x03"}}, {}, 1, false, "^C\n"},
      {"no terminal: nobody said no", {}, {}, 1, false, ""},
      {"-y asks nothing", {}, {"-y"}, 0, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("in.wav"), wav_with_frames(50));
    write_file(dir.file("out.tr"), OLD_OUTPUT);
    std::vector<std::string> args{"-f"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"in.wav", "out.tr"});
    RunOptions options;
    options.cwd = dir.path;
    options.timeout_seconds = 20;
    RunResult r = c.keys.empty() ? run_program(TARSEL_BIN, args, options)
                                 : run_with_terminal(TARSEL_BIN, args, c.keys, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    Bytes now = read_file(dir.file("out.tr"));
    EXPECT_EQ(now != OLD_OUTPUT, c.overwritten);
    if (c.overwritten) EXPECT_TRUE(has_stream_magic(stream_header_of(now)));
    if (c.shown == nullptr) {
      EXPECT_FALSE(contains(r.err, "overwrite")) << r.err;
    } else {
      EXPECT_TRUE(contains(r.err, question + c.shown)) << r.err;
    }
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"in.wav", "out.tr"}));
  }
}

TEST(CompressorConsole, AllAnswersEveryLaterQuestion) {
  TempDir dir;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) write_file(dir.file(name), wav_with_frames(20));
  for (const char* name : {"a.tr", "b.tr", "c.tr"}) write_file(dir.file(name), OLD_OUTPUT);
  RunOptions options;
  options.cwd = dir.path;
  options.timeout_seconds = 20;
  // 'n' for the first keeps it, 'a' for the second covers the third too.
  RunResult r = run_with_terminal(TARSEL_BIN, {"-f", "*.wav"},
                                  {{"overwrite a.tr (yes/no/all)? ", "n\r"},
                                   {"overwrite b.tr (yes/no/all)? ", "a\r"}},
                                  options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(contains(r.err, "overwrite c.tr"));
  EXPECT_EQ(read_file(dir.file("a.tr")), OLD_OUTPUT);
  EXPECT_NE(read_file(dir.file("b.tr")), OLD_OUTPUT);
  EXPECT_NE(read_file(dir.file("c.tr")), OLD_OUTPUT);
}

TEST(CompressorConsole, RawHybridQuestion) {
  const std::string question = "are you sure you want to use hybrid mode with raw files? ";
  const std::string unavailable = "can't compress in.pcm, this mode is not available in this version!";
  struct Case {
    const char* what;
    std::vector<TerminalStep> keys;
    std::vector<std::string> options;
    int exit_code;
    std::vector<std::string> lines;  // message lines after the question
  };
  const Case cases[] = {
      {"no: nothing to do", {{question, "n\r"}}, {"-r2", "-b320"}, 0, {}},
      {"no, after a refused option", {{question, "n\r"}}, {"-r2", "-b320", "-j7"}, 1, {}},
      {"yes: the file is tried", {{question, "y\r"}}, {"-r2", "-b320"}, 1, {unavailable}},
      {"all counts as yes", {{question, "a\r"}}, {"-r1", "-b8"}, 1, {unavailable}},
      {"no terminal", {}, {"-r2", "-b320"}, 1, {}},
      {"-y asks nothing", {}, {"-r2", "-b320", "-y"}, 1, {unavailable}},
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
    if (c.options.back() == "-j7") EXPECT_TRUE(contains(r.err, "-j0 or -j1 only!"));
    EXPECT_EQ(after, c.lines) << r.err;
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"in.pcm"});
  }
}

TEST(CompressorConsole, ProgressText) {
  // Each rounded percentage once, stepping back over the previous text.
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
    std::string text;
  };
  const Case cases[] = {
      {10, progress({100})},
      {4096 * 3, progress({33, 67, 100})},
      {4096 * 200, progress(every_percent)},
      {0, "creating out.tr,\rcreated out.tr with "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    TempDir dir;
    write_file(dir.file("in.wav"), wav_with_frames(c.frames));
    RunResult r = tarsel({"-ff", "in.wav", "out.tr"}, dir.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(contains(r.err, c.text)) << r.err;
  }
}

TEST(CompressorConsole, BreakDuringCoding) {
  TempDir dir;
  WavSpec spec;
  spec.frames = 3000000;
  spec.signal = WavSpec::Signal::noise;
  write_file(dir.file("a.wav"), make_wav(spec));
  write_file(dir.file("b.wav"), wav_with_frames(10));
  for (int signal : {2, 15}) {  // SIGINT, SIGTERM
    SCOPED_TRACE(signal);
    RunOptions options;
    options.cwd = dir.path;
    options.signal_when_stderr_contains = "% done";
    options.signal_to_send = signal;
    RunResult r = tarsel({"-f", "*.wav"}, dir.path, options);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.term_signal, 0);
    // The file in progress is removed and the batch stops.
    EXPECT_FALSE(contains(r.err, "created"));
    EXPECT_FALSE(contains(r.err, "b.wav:"));
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"a.wav", "b.wav"}));
  }
}

}  // namespace
