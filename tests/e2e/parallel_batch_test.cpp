// Both programs with --jobs: the same outputs and the same exit status as a
// sequential run, every question before any coding, -d for each file that
// succeeded, a break that leaves no output in progress behind, and a batch
// whose files meet one another.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/tr_fixture.h"
#include "support/wav_fixture.h"

namespace {

// Sources of several lengths, so that the longest-first order is not the
// input order.
std::vector<std::pair<std::string, Bytes>> sources() {
  std::vector<std::pair<std::string, Bytes>> files;
  const uint32_t frames[] = {3000, 40000, 100, 12000, 1};
  for (size_t i = 0; i < std::size(frames); ++i) {
    WavSpec spec;
    spec.frames = frames[i];
    spec.seed = uint32_t(i + 1);
    spec.channels = i % 2 == 0 ? 2 : 1;
    spec.bits = i == 3 ? 24 : 16;
    files.emplace_back(std::string(1, char('a' + i)) + ".wav", make_wav(spec));
  }
  return files;
}

void write_sources(const TempDir& dir, const std::vector<std::pair<std::string, Bytes>>& files) {
  for (const auto& [name, bytes] : files) write_file(dir.file(name), bytes);
}

size_t count_of(const std::vector<std::string>& lines, const std::string& part) {
  return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return contains(l, part); }));
}

// Hidden entries: temporary outputs left behind.
bool has_hidden(const std::string& path) {
  for (const std::string& name : list_dir(path))
    if (name[0] == '.') return true;
  return false;
}

TEST(ParallelBatch, SameFilesAsASequentialRun) {
  const auto files = sources();
  for (const char* mode : {"-f", "-h", "-b320"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    write_sources(dir, files);
    ASSERT_EQ(mkdir(dir.file("seq").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("par").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("back").c_str(), 0755), 0);
    const bool hybrid = std::string(mode) == "-b320";
    std::vector<std::string> args{mode, "*.wav", "seq/"};
    if (hybrid) args.insert(args.begin(), "-c");
    RunResult seq = tarsel(args, dir.path);
    ASSERT_EQ(seq.exit_code, 0) << seq.err;
    args.back() = "par/";
    args.insert(args.begin(), "--jobs=3");
    RunResult par = tarsel(args, dir.path);
    ASSERT_EQ(par.exit_code, 0) << par.err;
    EXPECT_EQ(list_dir(dir.file("par")), list_dir(dir.file("seq")));
    for (const std::string& name : list_dir(dir.file("seq")))
      EXPECT_EQ(read_file(dir.file("par/" + name)), read_file(dir.file("seq/" + name))) << name;
    // Each file's heading, status line and result line, together.
    for (const auto& [name, bytes] : files)
      EXPECT_TRUE(contains(par.err, "\n" + name + ":\ncreating par/" + name.substr(0, 1) + ".tr" +
                                        (hybrid ? " (+.trc)," : ",") + "\ncreated par/"))
          << par.err;
    EXPECT_FALSE(contains(par.err, "% done")) << par.err;

    RunResult back = untarsel({"--jobs=0", "par/*.tr", "back/"}, dir.path);
    ASSERT_EQ(back.exit_code, 0) << back.err;
    for (const auto& [name, bytes] : files) EXPECT_EQ(read_file(dir.file("back/" + name)), bytes) << name;
    RunResult verify = untarsel({"--jobs=2", "-v", "par/*.tr"}, dir.path);
    EXPECT_EQ(verify.exit_code, 0) << verify.err;
    EXPECT_EQ(count_of(message_lines(verify.err), "verified"), files.size()) << verify.err;
  }
}

// Existing outputs are asked about first, in input order, before anything is
// coded; "n" keeps one, "y" replaces another, the rest go on.
TEST(ParallelBatch, QuestionsComeFirstInInputOrder) {
  const Bytes old_output{'o', 'l', 'd'};
  struct Case {
    const char* binary;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, Bytes>> inputs;
    const char *kept, *replaced, *made;  // outputs
  };
  const TrFile one = make_tr(small_spec(2000)), two = make_tr(small_spec(300)), three = make_tr(small_spec(900));
  const auto wavs = sources();
  const Case cases[] = {
      {TARSEL_BIN, {"-f", "--jobs=4", "*.wav"}, {wavs[0], wavs[1], wavs[2]}, "a.tr", "c.tr", "b.tr"},
      {UNTARSEL_BIN, {"--jobs=4", "*.tr"}, {{"a.tr", one.tr}, {"b.tr", two.tr}, {"c.tr", three.tr}}, "a.wav",
       "c.wav", "b.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binary);
    TempDir dir;
    write_sources(dir, c.inputs);
    write_file(dir.file(c.kept), old_output);
    write_file(dir.file(c.replaced), old_output);
    RunOptions options;
    options.cwd = dir.path;
    options.stderr_terminal = true;
    const std::string first = std::string("overwrite ") + c.kept, second = std::string("overwrite ") + c.replaced;
    RunResult r = run_with_terminal(c.binary, c.args, {{first, "n\r"}, {second, "y\r"}}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;  // a typed "no" is nobody's failure
    const size_t asked_last = r.err.find(second);
    ASSERT_NE(r.err.find(first), std::string::npos) << r.err;
    ASSERT_NE(asked_last, std::string::npos) << r.err;
    EXPECT_LT(r.err.find(first), asked_last);
    // Nothing was coded before the last answer.
    const char* result_word = c.binary == std::string(TARSEL_BIN) ? "created" : "restored";
    EXPECT_GT(r.err.find(result_word), asked_last) << r.err;
    EXPECT_EQ(read_file(dir.file(c.kept)), old_output);
    EXPECT_NE(read_file(dir.file(c.replaced)), old_output);
    EXPECT_TRUE(path_exists(dir.file(c.made)));
    EXPECT_FALSE(has_hidden(dir.path));
  }
}

// The outcome of a batch with failures is the sequential one: the same
// outputs, the same exit status; -d deletes exactly the sources that were
// done. Without a terminal an existing output is not replaced.
TEST(ParallelBatch, FailuresAndDeletionAsInSequence) {
  const auto wavs = sources();
  const TrFile tr = make_tr(small_spec(800));
  struct Case {
    const char* binary;
    std::vector<std::string> options;
    std::vector<std::pair<std::string, Bytes>> inputs;
    const char* existing_output;  // there before, never replaced
    int status;
  };
  const Bytes not_audio{'n', 'o', 'p', 'e'};
  const Case cases[] = {
      {TARSEL_BIN, {"-f", "-d", "*.wav"}, {wavs[0], wavs[1], {"c.wav", not_audio}, wavs[3]}, nullptr, 1},
      {TARSEL_BIN, {"-d", "*.wav"}, {wavs[0], wavs[1], wavs[2]}, "b.tr", 1},
      {TARSEL_BIN, {"-d", "*.wav"}, {wavs[0], wavs[1], wavs[2]}, nullptr, 0},
      {UNTARSEL_BIN, {"-d", "*.tr"}, {{"a.tr", tr.tr}, {"b.tr", not_audio}, {"c.tr", tr.tr}}, nullptr, 1},
      {UNTARSEL_BIN, {"-d", "*.tr"}, {{"a.tr", tr.tr}, {"b.tr", tr.tr}}, "a.wav", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> outcome[2];
    int status[2] = {-1, -1};
    for (int parallel = 0; parallel < 2; ++parallel) {
      SCOPED_TRACE(testing::Message() << c.binary << " " << c.options[0] << (parallel ? " parallel" : " sequential"));
      TempDir dir;
      write_sources(dir, c.inputs);
      if (c.existing_output) write_file(dir.file(c.existing_output), {'o', 'l', 'd'});
      std::vector<std::string> args = c.options;
      if (parallel) args.insert(args.begin(), "--jobs=0");
      RunOptions options;
      options.cwd = dir.path;
      RunResult r = run_program(c.binary, args, options);
      status[parallel] = r.exit_code;
      EXPECT_EQ(r.exit_code, c.status) << r.err;
      for (const std::string& name : list_dir(dir.path)) outcome[parallel].push_back(name + "=" + std::to_string(read_file(dir.file(name)).size()));
      const std::vector<std::string> lines = message_lines(r.err);
      EXPECT_EQ(count_of(lines, "deleted source file"), count_of(lines, c.binary == std::string(TARSEL_BIN) ? "created" : "restored"))
          << r.err;
      if (c.existing_output) {
        EXPECT_EQ(read_file(dir.file(c.existing_output)), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(count_of(lines, "no answer from a terminal"), 1u) << r.err;
      }
    }
    EXPECT_EQ(outcome[1], outcome[0]);
    EXPECT_EQ(status[1], status[0]);
  }
}

// Two files of a list that give one output name: the first writes it, the
// second is refused, whatever -y says, so no source's audio is lost (with
// -d the first source is gone by then). The same in sequence and in
// parallel, for both programs.
TEST(ParallelBatch, FilesThatShareAnOutput) {
  const auto wavs = sources();
  const TrFile tr_a = make_tr(small_spec(3000));
  TrSpec other = small_spec(500);
  other.very_fast = true;
  const TrFile tr_b = make_tr(other);
  struct Case {
    const char* binary;
    std::vector<std::string> options;
    const char* ext;  // of the sources
    const Bytes* first;
    const Bytes* second;
    const Bytes* first_audio;  // what the output restores to
    const char* output;
  };
  const Case cases[] = {
      {TARSEL_BIN, {"-f"}, "wav", &wavs[0].second, &wavs[1].second, &wavs[0].second, "out/a.tr"},
      {TARSEL_BIN, {"-f", "-y", "-d"}, "wav", &wavs[0].second, &wavs[1].second, &wavs[0].second, "out/a.tr"},
      {UNTARSEL_BIN, {"-y", "-d"}, "tr", &tr_a.tr, &tr_b.tr, &tr_a.source, "out/a.wav"},
  };
  for (const Case& c : cases) {
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
      SCOPED_TRACE(testing::Message() << c.binary << " " << c.options.size() << " options " << jobs);
      const bool deletes = c.options.back() == std::string("-d");
      TempDir dir;
      ASSERT_EQ(mkdir(dir.file("x").c_str(), 0755), 0);
      ASSERT_EQ(mkdir(dir.file("y").c_str(), 0755), 0);
      ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
      const std::string ext = c.ext;
      write_file(dir.file("x/a." + ext), *c.first);
      write_file(dir.file("y/a." + ext), *c.second);
      write_file(dir.file("z." + ext), *c.first);
      const std::string list = "x/a." + ext + "\ny/a." + ext + "\nz." + ext + "\n";
      write_file(dir.file("list"), Bytes(list.begin(), list.end()));
      std::vector<std::string> args = c.options;
      args.insert(args.begin(), jobs);
      args.push_back("@list");
      args.push_back("out/");
      RunResult r = run_program(c.binary, args, [&] {
        RunOptions o;
        o.cwd = dir.path;
        return o;
      }());
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_TRUE(contains(r.err, std::string(c.output) + " is the output of an earlier file, not overwritten"))
          << r.err;
      // The second source is kept; the first is in the output.
      EXPECT_EQ(read_file(dir.file("y/a." + ext)), *c.second);
      EXPECT_EQ(path_exists(dir.file("x/a." + ext)), !deletes);
      if (std::string(c.binary) == TARSEL_BIN) {
        RunResult back = untarsel({"out/a.tr", "a.wav"}, dir.path);
        EXPECT_EQ(back.exit_code, 0) << back.err;
        EXPECT_EQ(read_file(dir.file("a.wav")), *c.first_audio);
        EXPECT_TRUE(path_exists(dir.file("out/z.tr")));
      } else {
        EXPECT_EQ(read_file(dir.file("out/a.wav")), *c.first_audio);
        EXPECT_TRUE(path_exists(dir.file("out/z.wav")));
      }
    }
  }
}

// A symbolic link stands for the file it names: a file read or replaced
// through a link meets the file that names its target as in a sequential
// run. Here b.wav is a link to a.wav, which -d deletes once a.wav is done;
// or the existing output b.tr is a link to a.wav, whose deletion must not
// take b's output with it.
TEST(ParallelBatch, LinksMeetTheFilesTheyNameAsInSequence) {
  WavSpec long_spec;
  long_spec.frames = 400000;
  const Bytes long_wav = make_wav(long_spec), short_wav = wav_with_frames(10);
  struct Case {
    const char* link;   // to a.wav, the long source
    const char* other;  // the short source
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"b.wav", "c.wav", {"-d", "?.wav"}, 1},
      {"b.tr", "b.wav", {"-y", "-d", "?.wav"}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> outcome[2];
    for (int parallel = 0; parallel < 2; ++parallel) {
      SCOPED_TRACE(testing::Message() << c.link << (parallel ? " parallel" : " sequential"));
      TempDir dir;
      write_file(dir.file("a.wav"), long_wav);
      write_file(dir.file(c.other), short_wav);
      ASSERT_EQ(symlink("a.wav", dir.file(c.link).c_str()), 0);
      std::vector<std::string> args = c.args;
      if (parallel) args.insert(args.begin(), "--jobs=4");
      RunResult r = tarsel(args, dir.path);
      EXPECT_EQ(r.exit_code, c.status) << r.err;
      for (const std::string& name : list_dir(dir.path))
        outcome[parallel].push_back(name + "=" + std::to_string(read_file(dir.file(name)).size()));
    }
    EXPECT_EQ(outcome[1], outcome[0]);
  }
}

// A break while files are coded: each file in progress is given up and
// leaves nothing behind, no file starts after it, the run fails. The signal
// comes when the short files' lines appear, while the long one is coded.
// The break is sent when a short file is done, while the long one is coded.
// On a busy machine the long file may be done before the break arrives;
// such a run shows nothing, and is tried again with a longer file.
TEST(ParallelBatch, BreakLeavesNoOutputInProgress) {
  struct Case {
    const char* binary;
    std::vector<std::string> args;
    std::vector<std::string> names;  // the long file first
    const char* signal_when;
    const char* given_up;
    const char* result_word;
    const char* long_output;
  };
  const Case cases[] = {
      {TARSEL_BIN, {"-f", "--jobs=2", "*.wav"}, {"a.wav", "b.wav", "c.wav"}, "created b.tr",
       "interrupted: a.wav given up", "created", "a.tr"},
      {UNTARSEL_BIN, {"--jobs=2", "*.tr"}, {"a.tr", "b.tr", "c.tr"}, "restored b.wav", "interrupted: a.tr given up",
       "restored", "a.wav"},
  };
  const Bytes short_wav = wav_with_frames(10);
  const Bytes short_tr = make_tr(small_spec(10)).tr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binary);
    const bool packing = c.binary == std::string(TARSEL_BIN);
    for (uint32_t scale : {1u, 4u, 16u}) {
      SCOPED_TRACE("long file scaled by " + std::to_string(scale));
      Bytes long_file;
      if (packing) {
        WavSpec long_wav;
        long_wav.frames = 1000000 * scale;
        long_wav.signal = WavSpec::Signal::noise;
        long_file = make_wav(long_wav);
      } else {
        TrSpec long_spec = small_spec(500000 * scale);
        long_spec.very_fast = true;
        long_file = make_tr(long_spec).tr;
      }
      TempDir dir;
      write_file(dir.file(c.names[0]), long_file);
      for (size_t i = 1; i < c.names.size(); ++i) write_file(dir.file(c.names[i]), packing ? short_wav : short_tr);
      RunOptions options;
      options.cwd = dir.path;
      options.signal_when_stderr_contains = c.signal_when;
      RunResult r = run_program(c.binary, c.args, options);
      const std::vector<std::string> left = list_dir(dir.path);
      const bool long_done = std::count(left.begin(), left.end(), c.long_output) == 1;
      if (long_done && scale < 16) continue;  // the break came too late

      EXPECT_EQ(r.term_signal, SIGINT) << r.err;
      const std::vector<std::string> lines = message_lines(r.err);
      EXPECT_EQ(count_of(lines, c.given_up), 1u) << r.err;
      // The third file was done before the break, given up, or not started.
      const std::string third = c.names[2];
      EXPECT_EQ(count_of(lines, c.result_word) + count_of(lines, "interrupted: " + third + " given up") +
                    count_of(lines, "interrupted: 1 file not started"),
                2u)
          << r.err;
      EXPECT_FALSE(has_hidden(dir.path));
      EXPECT_FALSE(long_done);
      for (const std::string& name : c.names) EXPECT_EQ(std::count(left.begin(), left.end(), name), 1) << name;
      break;
    }
  }
}

}  // namespace
