// Which files tarsel reads and which it writes: default extensions, output
// names, paths and ".", quoted wildcards, list files, standard input, and
// the names shown on the console.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "support/files.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/tr_fixture.h"

namespace {

// Creates `present` (names ending in '/' are directories), runs tarsel -f
// with `args` and returns the directory's entries afterwards, with
// subdirectories listed as "dir/name".
std::vector<std::string> run_in(const std::vector<std::string>& present,
                                const std::vector<std::string>& args, RunResult& r,
                                RunOptions options = {}) {
  TempDir dir;
  // Entries are created in the given order, so a directory such as "sub/" has to come before the
  // files inside it.
  for (const std::string& name : present) {
    if (name.back() == '/')
      EXPECT_EQ(::mkdir(dir.file(name).c_str(), 0777), 0);
    else
      write_file(dir.file(name), wav_with_frames(20));
  }
  // -f comes first so that the names in `args` keep their positions as source and output.
  std::vector<std::string> all{"-f"};
  all.insert(all.end(), args.begin(), args.end());
  r = tarsel(all, dir.path, options);
  std::vector<std::string> found;
  // Looks one level deep. An empty directory adds no entry, so "out/" or "dir.wav/" vanishes from
  // the result unless something was written into it.
  for (const std::string& name : list_dir(dir.path)) {
    struct stat st;
    if (::stat(dir.file(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      for (const std::string& inner : list_dir(dir.file(name))) found.push_back(name + "/" + inner);
    } else {
      found.push_back(name);
    }
  }
  return found;
}

TEST(CompressorNaming, OutputNames) {
  struct Case {
    std::vector<std::string> present;
    std::vector<std::string> args;
    std::vector<std::string> after;  // every file afterwards
    const char* shown;               // the result line's name
  };
  const Case cases[] = {
      {{"mix.wav"}, {"mix"}, {"mix.tr", "mix.wav"}, "mix.tr"},
      {{"MIX.WAV"}, {"MIX"}, {"MIX.TR", "MIX.WAV"}, "MIX.TR"},
      {{"MIX.WAV"}, {"MIX.WAV"}, {"MIX.TR", "MIX.WAV"}, "MIX.TR"},
      // The added extension takes the case of the source's.
      {{"Mix.WAV"}, {"Mix.WAV"}, {"Mix.TR", "Mix.WAV"}, "Mix.TR"},
      {{"LIVE_01.wav"}, {"LIVE_01.wav"}, {"LIVE_01.tr", "LIVE_01.wav"}, "LIVE_01.tr"},
      {{"日本語.wav"}, {"日本語.wav"}, {"日本語.tr", "日本語.wav"}, "日本語.tr"},
      {{"take.flac.wav"}, {"take.flac"}, {"take.flac.tr", "take.flac.wav"}, "take.flac.tr"},
      {{"mix.wav"}, {"mix.wav", "out.dat"}, {"mix.wav", "out.dat"}, "out.dat"},
      {{"mix.wav"}, {"mix.wav", "out"}, {"mix.wav", "out.tr"}, "out.tr"},
      {{"mix.wav"}, {"mix.wav", "OUT"}, {"OUT.tr", "mix.wav"}, "OUT.tr"},  // the source's case
      {{"MIX.WAV"}, {"MIX.WAV", "out"}, {"MIX.WAV", "out.TR"}, "out.TR"},
      {{"mix.wav", "sub/"}, {"mix.wav", "sub"}, {"mix.wav", "sub/mix.tr"}, "sub/mix.tr"},
      {{"mix.wav", "sub/"}, {"mix.wav", "sub/"}, {"mix.wav", "sub/mix.tr"}, "sub/mix.tr"},
      {{"sub/", "sub/mix.wav"}, {"sub/mix"}, {"sub/mix.tr", "sub/mix.wav"}, "sub/mix.tr"},
      {{"sub/", "sub/a.wav"}, {"sub/a.wav", "."}, {"a.tr", "sub/a.wav"}, "./a.tr"},
      // The case of the whole last component counts, whatever its length.
      {{"cd_metal_muldjord_armygeddon.wav"}, {"cd_metal_muldjord_armygeddon.wav"},
       {"cd_metal_muldjord_armygeddon.tr", "cd_metal_muldjord_armygeddon.wav"}, "cd_metal_muldjord_armygeddon.tr"},
      {{"longer_name.wav"}, {"longer_name.wav"}, {"longer_name.tr", "longer_name.wav"},
       "longer_name.tr"},
      {{"SONG.WAV"}, {"SONG.WAV"}, {"SONG.TR", "SONG.WAV"}, "SONG.TR"},
      {{"AN_ALL_CAPITAL_LONG_NAME.WAV"}, {"AN_ALL_CAPITAL_LONG_NAME"},
       {"AN_ALL_CAPITAL_LONG_NAME.TR", "AN_ALL_CAPITAL_LONG_NAME.WAV"}, "AN_ALL_CAPITAL_LONG_NAME.TR"},
      {{"sub/", "sub/Long_Mixed_Case_Name.WAV"}, {"sub/Long_Mixed_Case_Name.WAV"},
       {"sub/Long_Mixed_Case_Name.TR", "sub/Long_Mixed_Case_Name.WAV"}, "sub/Long_Mixed_Case_Name.TR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    RunResult r;
    std::vector<std::string> after = run_in(c.present, c.args, r);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(after, c.after);
    std::vector<std::string> lines = message_lines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind(std::string("created ") + c.shown + " with ", 0), 0u) << lines.back();
  }
}

TEST(CompressorNaming, DisplayNames) {
  // Over 30 characters: the file-name part, the last component of any length.
  const std::string deep = "a_directory_name_that_is_long/";
  struct Case {
    std::string output;
    std::string shown;
  };
  const Case cases[] = {
      {deep + "x.tr", "x.tr"},
      {deep + "a_long_output_name.tr", "a_long_output_name.tr"},
      {"short/x.tr", "short/x.tr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    RunResult r;
    // The listing is ignored here; the names on the console are what counts. Both directories
    // exist in every row.
    run_in({"a.wav", deep, "short/"}, {"a.wav", c.output}, r);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Standard error is no terminal in this run, so the status line ends with a newline instead of
    // being overwritten.
    EXPECT_TRUE(contains(r.err, "creating " + c.shown + ",\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "\ncreated " + c.shown + " with ")) << r.err;
  }
}

TEST(CompressorNaming, QuotedWildcards) {
  RunResult r;
  std::vector<std::string> after =
      run_in({"b.wav", "a.wav", ".hidden.wav", "B.WAV", "c.txt", "dir.wav/", "out/"}, {"*.wav"}, r);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Case-sensitive, dot-files left out as the shell leaves them out,
  // directories skipped.
  EXPECT_EQ(after, (std::vector<std::string>{".hidden.wav", "B.WAV", "a.tr", "a.wav", "b.tr", "b.wav", "c.txt"}));
  // One heading per source, in byte order of the names.
  size_t a = r.err.find("\na.wav:\n"), b = r.err.find("\nb.wav:\n");
  EXPECT_TRUE(a < b && b != std::string::npos) << r.err;

  // The resource files a Mac leaves on a stick ("._song.wav", no wave file)
  // are not picked up; a pattern that begins with a dot picks dot-files.
  TempDir stick;
  write_file(stick.file("song.wav"), wav_with_frames(20));
  write_file(stick.file("._song.wav"), Bytes(4096, 0));
  r = tarsel({"-f", "*.wav"}, stick.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(list_dir(stick.path), (std::vector<std::string>{"._song.wav", "song.tr", "song.wav"}));
  after = run_in({".a.wav", "b.wav"}, {".*.wav"}, r);
  EXPECT_EQ(after, (std::vector<std::string>{".a.tr", ".a.wav", "b.wav"})) << r.err;

  // Bracket expressions.
  after = run_in({"take1.wav", "take2.wav", "take3.wav"}, {"take[13].wav"}, r);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(after, (std::vector<std::string>{"take1.tr", "take1.wav", "take2.wav", "take3.tr", "take3.wav"}));

  after = run_in({"sub/", "sub/x1.wav", "sub/x2.wav", "sub/y.wav", "out/"}, {"sub/x?.wav", "out"}, r);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(after, (std::vector<std::string>{"out/x1.tr", "out/x2.tr", "sub/x1.wav", "sub/x2.wav",
                                             "sub/y.wav"}));
  EXPECT_TRUE(contains(r.err, "\nsub/x1.wav:\n")) << r.err;
}

TEST(CompressorNaming, ListFiles) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0777), 0);
  write_file(dir.file("a.wav"), wav_with_frames(20));
  write_file(dir.file("sub/B.WAV"), wav_with_frames(20));
  // Whole lines are names: carriage returns dropped, empty lines skipped,
  // no default extension, no cut at 80 characters.
  const std::string long_name(90, 'n');
  write_file(dir.file(long_name + ".wav"), wav_with_frames(20));
  std::string list = "a.wav\r\n\n\nsub/B.WAV\r\n" + long_name + ".wav";
  write_file(dir.file("list.txt"), Bytes(list.begin(), list.end()));
  RunResult r = tarsel({"-f", "@list.txt"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(path_exists(dir.file("a.tr")));
  EXPECT_TRUE(path_exists(dir.file("sub/B.TR")));
  EXPECT_TRUE(path_exists(dir.file(long_name + ".tr")));
  EXPECT_TRUE(contains(r.err, "\nsub/B.WAV:\n")) << r.err;

  // The output argument from a list file's first name; list entries into a path.
  write_file(dir.file("out.txt"), {'\n', 'o', 'u', 't', '/', '\n', 'x', '\n'});
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0777), 0);
  r = tarsel({"-f", "@list.txt", "@out.txt"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(list_dir(dir.file("out")), (std::vector<std::string>{"B.TR", "a.tr", long_name + ".tr"}));

  // A listed name is used as it stands.
  write_file(dir.file("bare.txt"), {'a', '\n'});
  r = tarsel({"-f", "@bare.txt"}, dir.path);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(message_lines(r.err), (std::vector<std::string>{"can't open file a!", "  (No such file or directory)"}));
}

TEST(CompressorNaming, StandardInput) {
  TempDir dir;
  WavSpec spec;
  spec.frames = 300;
  spec.trailing = {1, 2, 3};
  const Bytes wav = make_wav(spec);
  write_file(dir.file("in.wav"), wav);
  RunOptions from_file;
  from_file.stdin_file = dir.file("in.wav");
  RunOptions from_pipe;
  from_pipe.stdin_data.assign(wav.begin(), wav.end());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    RunOptions options;
    const char* output;
    const char* extension;
  };
  // The stored extension follows the case of the output name.
  const Case cases[] = {
      {"file, named output", {"-", "OUT.TR"}, from_file, "OUT.TR", "WAV"},
      {"pipe, named output", {"-", "piped.tr"}, from_pipe, "piped.tr", "wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"-f"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = tarsel(args, dir.path, c.options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Bytes tr = read_file(dir.file(c.output));
    StreamHeader h = stream_header_of(tr);
    EXPECT_EQ(h.total_samples, 300u);
    EXPECT_EQ(std::string(h.extension, 3), c.extension);
    // The stored RIFF header and the trailing data came through the pipe too.
    EXPECT_EQ(Bytes(tr.begin(), tr.begin() + 44), Bytes(wav.begin(), wav.begin() + 44));
    EXPECT_EQ(tail_of(tr, 19), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}));
    std::remove(dir.file(c.output).c_str());
  }
  // Without an output name, or into a directory, the name would be "-.TR",
  // which rm and untarsel take for options: refused, nothing written.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-f", "-"}, {"-f", "-", "."}}) {
    SCOPED_TRACE(args.back());
    RunResult r = tarsel(args, dir.path, from_pipe);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(message_lines(r.err), std::vector<std::string>{
                                        "can't name a compressed file after standard input, give an output file name!"});
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"in.wav"});
  }
}

}  // namespace
