// Both programs on a POSIX host as a Linux user meets them: a pattern the
// shell expanded never costs a source, outputs keep a source's privacy,
// extensions follow the case of names of any length, the console suits a
// log as well as a terminal, and --help, --version and -- work.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/tr_fixture.h"

namespace {

const Bytes& small_wav() {
  static const Bytes wav = wav_with_frames(300);
  return wav;
}

const Bytes& small_tr() {
  static const Bytes tr = make_tr(small_spec(300)).tr;
  return tr;
}

// What a program of these tests is given: a small source for tarsel, its
// compressed file for untarsel. Written under each of `present`, beside an
// empty folder "in".
const Bytes& lay_out_inputs(const TempDir& dir, const char* binary, const std::vector<std::string>& present) {
  const Bytes& input = std::string(binary) == TARSEL_BIN ? small_wav() : small_tr();
  ::mkdir(dir.file("in").c_str(), 0777);
  for (const std::string& name : present) write_file(dir.file(name), input);
  return input;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// A program run through the shell, for what only the shell sets up (umask,
// redirections); `command` follows the program's name.
RunResult through_shell(const char* binary, const std::string& before, const std::string& command,
                        const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  return run_program("/bin/sh", {"-c", before + "exec " + binary + " " + command}, options);
}

// "tarsel -y in/*.wav" with two matches reaches tarsel as two file
// arguments, "untarsel a.tr b.tr" likewise: an existing file of the input
// kind can never be an output, so both are inputs and both are coded, each
// into its own output; the sources are never touched. A second argument of
// another kind is the output as before, and an existing correction file is
// still never replaced by untarsel.
TEST(ShellExpandedPattern, EveryMatchIsAnInput) {
  const std::string why = " (an unquoted pattern may have been expanded by the shell)";
  struct Case {
    const char* what;
    const char* binary;
    std::vector<std::string> present;  // each holds the tarsel or untarsel input
    std::vector<std::string> args;
    std::vector<std::string> outputs;  // what the run writes; empty: refused
    std::string line;                  // the refusal
  };
  const Case cases[] = {
      {"tarsel -y", TARSEL_BIN, {"a.wav", "b.wav"}, {"-y", "a.wav", "b.wav"}, {"a.tr", "b.tr"}, ""},
      {"tarsel, no terminal", TARSEL_BIN, {"a.wav", "b.wav"}, {"a.wav", "b.wav"}, {"a.tr", "b.tr"}, ""},
      {"tarsel -y, in a directory", TARSEL_BIN, {"in/a.wav", "in/b.wav"}, {"-y", "in/a.wav", "in/b.wav"},
       {"in/a.tr", "in/b.tr"}, ""},
      {"tarsel -y, upper case", TARSEL_BIN, {"a.wav", "B.WAV"}, {"-y", "a.wav", "B.WAV"}, {"a.tr", "B.TR"}, ""},
      {"tarsel, three matches", TARSEL_BIN, {"a.wav", "b.wav", "c.wav"}, {"a.wav", "b.wav", "c.wav"},
       {"a.tr", "b.tr", "c.tr"}, ""},
      {"tarsel -y, a .wav name that is not there", TARSEL_BIN, {"a.wav"}, {"-y", "a.wav", "new.wav"}, {"new.wav"}, ""},
      {"untarsel -y", UNTARSEL_BIN, {"a.tr", "b.tr"}, {"-y", "a.tr", "b.tr"}, {"a.wav", "b.wav"}, ""},
      {"untarsel, no terminal", UNTARSEL_BIN, {"a.tr", "b.tr"}, {"a.tr", "b.tr"}, {"a.wav", "b.wav"}, ""},
      {"untarsel -y, upper case", UNTARSEL_BIN, {"a.tr", "B.TR"}, {"-y", "a.tr", "B.TR"}, {"a.wav", "B.wav"}, ""},
      {"untarsel -y, correction file", UNTARSEL_BIN, {"a.tr", "b.trc"}, {"-y", "a.tr", "b.trc"}, {},
       "b.trc is a compressed file, not overwritten"},
      {"untarsel -y, another kind of file", UNTARSEL_BIN, {"a.tr"}, {"-y", "a.tr", "b.wav"}, {"b.wav"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Bytes& input = lay_out_inputs(dir, c.binary, c.present);
    RunOptions options;
    options.cwd = dir.path;
    options.timeout_seconds = 20;
    RunResult r = run_program(c.binary, c.args, options);
    EXPECT_FALSE(contains(r.err, "overwrite ")) << "nothing is asked\n" << r.err;
    for (const std::string& name : c.present) EXPECT_EQ(read_file(dir.file(name)), input) << name;
    if (c.outputs.empty()) {
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_EQ(message_lines(r.err), std::vector<std::string>{c.line + why}) << r.err;
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      for (const std::string& name : c.outputs) EXPECT_TRUE(path_exists(dir.file(name))) << name;
    }
    std::vector<std::string> expected{"in"};
    for (const std::string& name : c.present)
      if (name.rfind("in/", 0) != 0) expected.push_back(name);
    for (const std::string& name : c.outputs)
      if (name.rfind("in/", 0) != 0) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list_dir(dir.path), expected);
  }
}

// An output written through a symbolic link replaces the file the link
// leads to; a link to a wave file (tarsel) or to a compressed or correction
// file (untarsel) is refused like the file itself, in a parallel batch too.
TEST(ShellExpandedPattern, NorThroughALink) {
  struct Case {
    const char* what;
    const char* binary;
    std::vector<std::string> present;                      // each holds the input
    std::vector<std::pair<std::string, std::string>> links;  // name, what it leads to
    std::vector<std::string> args;
    std::string refused;  // the link named in the refusal; empty: written through
    std::string target;
  };
  const Case cases[] = {
      {"tarsel -y", TARSEL_BIN, {"a.wav", "b.wav"}, {{"out.tr", "b.wav"}}, {"-y", "a.wav", "out.tr"}, "out.tr",
       "b.wav"},
      {"tarsel -y, correction file", TARSEL_BIN, {"a.wav", "b.wav"}, {{"a.trc", "b.wav"}}, {"-y", "-b320", "-c", "a.wav"},
       "a.trc", "b.wav"},
      {"tarsel -y --jobs=2, output folder", TARSEL_BIN, {"a.wav", "c.wav", "b.wav"}, {{"in/a.tr", "../b.wav"}},
       {"-y", "--jobs=2", "*.wav", "in/"}, "in/a.tr", "b.wav"},
      {"tarsel -y, a link to an old .tr", TARSEL_BIN, {"a.wav", "old.tr"}, {{"out.tr", "old.tr"}},
       {"-y", "a.wav", "out.tr"}, "", "old.tr"},
      {"untarsel -y", UNTARSEL_BIN, {"a.tr", "b.tr"}, {{"r.wav", "b.tr"}}, {"-y", "a.tr", "r.wav"}, "r.wav", "b.tr"},
      {"untarsel -y, correction file", UNTARSEL_BIN, {"a.tr", "b.trc"}, {{"r.wav", "b.trc"}}, {"-y", "a.tr", "r.wav"},
       "r.wav", "b.trc"},
      {"untarsel -y, a link to an old .wav", UNTARSEL_BIN, {"a.tr", "old.wav"}, {{"r.wav", "old.wav"}},
       {"-y", "a.tr", "r.wav"}, "", "old.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const bool packs = std::string(c.binary) == TARSEL_BIN;
    const Bytes& input = lay_out_inputs(dir, c.binary, c.present);
    for (const auto& [name, to] : c.links) ASSERT_EQ(::symlink(to.c_str(), dir.file(name).c_str()), 0);
    char* real_dir = ::realpath(dir.path.c_str(), nullptr);
    ASSERT_NE(real_dir, nullptr);
    const std::string target = std::string(real_dir) + "/" + c.target;
    ::free(real_dir);
    RunOptions options;
    options.cwd = dir.path;
    RunResult r = run_program(c.binary, c.args, options);
    if (c.refused.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_NE(read_file(target), input);
      continue;
    }
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::string what = packs ? "wave" : "compressed";
    const std::vector<std::string> lines = message_lines(r.err);
    const std::string line = c.refused + " leads to the " + what + " file " + target + ", not overwritten";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << r.err;
    for (const std::string& name : c.present) EXPECT_EQ(read_file(dir.file(name)), input) << name;
  }
}

// An output is made readable by its owner only while it is written; the
// finished one has its source's permission bits (never set-id bits), or
// 0666 less the umask when the source is standard input.
TEST(OutputPermissions, FollowTheSource) {
  struct Case {
    const char* what;
    const char* binary;
    mode_t source_mode;
    bool from_stdin;
    const char* umask;
    bool output_there;  // an output of mode 0666 is there already (replaced with -y)
    mode_t expected;
  };
  const Case cases[] = {
      {"tarsel, 0600", TARSEL_BIN, 0600, false, "022", false, 0600},
      {"tarsel, 0640", TARSEL_BIN, 0640, false, "022", false, 0640},
      {"tarsel, 0644", TARSEL_BIN, 0644, false, "077", false, 0644},
      {"tarsel, 0600 over a 0666 output", TARSEL_BIN, 0600, false, "000", true, 0600},
      {"tarsel, set-id bits", TARSEL_BIN, 06755, false, "022", false, 0755},
      {"tarsel, standard input, umask 022", TARSEL_BIN, 0600, true, "022", false, 0644},
      {"tarsel, standard input, umask 077", TARSEL_BIN, 0644, true, "077", false, 0600},
      {"untarsel, 0600", UNTARSEL_BIN, 0600, false, "022", false, 0600},
      {"untarsel, 0640", UNTARSEL_BIN, 0640, false, "022", false, 0640},
      {"untarsel, 0644", UNTARSEL_BIN, 0644, false, "077", false, 0644},
      {"untarsel, 0600 over a 0666 output", UNTARSEL_BIN, 0600, false, "000", true, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const bool packs = std::string(c.binary) == TARSEL_BIN;
    const std::string input = packs ? "in.wav" : "in.tr", output = packs ? "in.tr" : "in.wav";
    write_file(dir.file(input), packs ? small_wav() : small_tr());
    ASSERT_EQ(::chmod(dir.file(input).c_str(), c.source_mode), 0);
    if (c.output_there) {
      write_file(dir.file(output), {1});
      ASSERT_EQ(::chmod(dir.file(output).c_str(), 0666), 0);
    }
    const std::string args = c.from_stdin ? "-f - " + output + " <" + input : "-y " + input;
    RunResult r = through_shell(c.binary, std::string("umask ") + c.umask + "; ", args, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(mode_of(dir.file(output)), c.expected);
  }
}

// The lower-case test looks at the whole last component, whatever its
// length, so that a long lower-case name gets ".tr" and the README's
// "untarsel -v '*.tr'" finds it.
TEST(NamesOfAnyLength, LowerCaseExtensionsAndVerifyAll) {
  TempDir dir;
  for (const char* name : {"cd_metal_muldjord_armygeddon.wav", "Another_Long_Mixed_Name.wav", "AN_ALL_CAPITAL_NAME.WAV"})
    write_file(dir.file(name), small_wav());
  RunResult r = tarsel({"-f", "*.wav"}, dir.path);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = tarsel({"-f", "*.WAV"}, dir.path);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(list_dir(dir.path),
            (std::vector<std::string>{"AN_ALL_CAPITAL_NAME.TR", "AN_ALL_CAPITAL_NAME.WAV", "Another_Long_Mixed_Name.tr",
                                      "Another_Long_Mixed_Name.wav", "cd_metal_muldjord_armygeddon.tr",
                                      "cd_metal_muldjord_armygeddon.wav"}));
  r = untarsel({"-v", "*.tr"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "\nverified cd_metal_muldjord_armygeddon.tr in ")) << r.err;
  EXPECT_TRUE(contains(r.err, "\nverified Another_Long_Mixed_Name.tr in ")) << r.err;
  r = untarsel({"-v", "*.TR"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "\nverified AN_ALL_CAPITAL_NAME.TR in ")) << r.err;
  // Restored under the stored extension, found again by its own case.
  for (const char* name : {"cd_metal_muldjord_armygeddon", "AN_ALL_CAPITAL_NAME"}) {
    const std::string wav = std::string(name) + (name[0] == 'c' ? ".wav" : ".WAV");
    std::remove(dir.file(wav).c_str());
    r = untarsel({name}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir.file(wav)), small_wav()) << name;
  }
}

// A compressed file's header is completed after its audio, so it cannot go
// to standard output: "-" as tarsel's output is refused, and nothing named
// "-" or "-.TR" appears.
TEST(StandardStreams, TarselRefusesStandardOutput) {
  const std::vector<std::string> refused = {
      "can't write a compressed file to standard output, give an output file name!"};
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool stdin_source;
  };
  const Case cases[] = {
      {"a file to standard output", {"-f", "in.wav", "-"}, false},
      {"standard input to standard output", {"-f", "-", "-"}, true},
      {"after --", {"-f", "--", "in.wav", "-"}, false},
      {"from an output list file", {"-f", "in.wav", "@out.lst"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("in.wav"), small_wav());
    write_file(dir.file("out.lst"), {'-', '\n'});
    RunOptions options;
    if (c.stdin_source) options.stdin_file = dir.file("in.wav");
    RunResult r = tarsel(c.args, dir.path, options);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(message_lines(r.err), refused) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"in.wav", "out.lst"}));
  }
}

// Standard input names no file that -d could delete: no line about it and
// no failure.
TEST(StandardStreams, DeleteSourceWithStandardInput) {
  TempDir dir;
  RunOptions options;
  options.stdin_data.assign(small_wav().begin(), small_wav().end());
  RunResult r = tarsel({"-f", "-d", "-", "out.tr"}, dir.path, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(contains(r.err, "delete")) << r.err;
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"out.tr"});
}

TEST(LongOptions, HelpVersionAndEndOfOptions) {
  struct Program {
    const char* binary;
    const char* name;
    std::string usage;  // what a bare call prints on standard output
  };
  const Program programs[] = {
      {TARSEL_BIN, "tarsel", run_program(TARSEL_BIN, {}).out},
      {UNTARSEL_BIN, "untarsel", run_program(UNTARSEL_BIN, {}).out},
  };
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(p.usage.rfind(" Usage:", 0), 0u) << p.usage;
    struct Case {
      std::vector<std::string> args;
      std::string out;
    };
    const Case cases[] = {
        {{"--help"}, p.usage},
        {{"--version"}, std::string(p.name) + " 3.4o 04-04-04\n"},
        {{"-f", "--help", "x", "y", "z"}, p.usage},      // answered before anything else
        {{"--version", "--help"}, std::string(p.name) + " 3.4o 04-04-04\n"},  // the first one counts
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args[0]);
      TempDir dir;
      RunResult r = run_program(p.binary, c.args);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, "") << "no banner";
    }
  }

  // "--" ends the options: a file whose name begins with '-' can be given,
  // and a later "--help" is a file name.
  TempDir dir;
  write_file(dir.file("-x.wav"), small_wav());
  RunResult r = tarsel({"-f", "--", "-x.wav"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(path_exists(dir.file("-x.tr")));
  std::remove(dir.file("-x.wav").c_str());
  r = untarsel({"--", "-x.tr"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("-x.wav")), small_wav());
  r = tarsel({"--", "--help"}, dir.path);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(message_lines(r.err), std::vector<std::string>{"file --help.wav not found!"});
  EXPECT_EQ(r.out, "");
  r = untarsel({"--", "-v"}, dir.path);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(message_lines(r.err), std::vector<std::string>{"file -v.tr not found!"});
  // Without "--" such a name is still an option group.
  r = tarsel({"-x.wav"}, dir.path);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(contains(r.err, "illegal option: x !")) << r.err;
}

// What a terminal shows after `text`: carriage returns go back to the first
// column, backspaces one column, line feeds start the next line, every
// other byte (but the bell) is put at the cursor.
std::vector<std::string> screen_of(const std::string& text) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (char c : text) {
    std::string& line = lines.back();
    if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\b') {
      if (column > 0) --column;
    } else if (c != '\a') {
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  return lines;
}

// Digits vary with the machine (times, ratios): each becomes '#'.
std::string masked(std::string text) {
  for (char& c : text)
    if (c >= '0' && c <= '9') c = '#';
  return text;
}

// The console of one file at a terminal and in a log: a terminal shows the
// progress in place and is left with the message lines and nothing of the
// progress behind them; a log gets the status lines and message lines as
// plain lines, without carriage returns, backspaces or progress text.
TEST(Console, AtATerminalAndInALog) {
  const std::vector<std::string> tarsel_banner = {
      "", "    TARSEL  Hybrid Lossless Wavefile Compressor  OS# Version #.#o ##-##-##",
      "    Packs wave files into .tr files that restore to them byte for byte", ""};
  const std::vector<std::string> untarsel_banner = {
      "", "      UNTARSEL  Hybrid Lossless Wavefile Decompressor  OS# Version #.#o ##-##-##",
      "      Restores .tr files to the exact wave files they were made from", ""};
  Bytes damaged = make_tr(small_spec(30000)).tr;
  damaged[damaged.size() / 2] ^= 0x5A;
  struct Case {
    const char* what;
    const char* binary;
    std::vector<std::string> args;
    std::vector<std::string> terminal;  // the screen afterwards, digits masked
    std::vector<std::string> log;       // the lines of the error stream, digits masked
  };
  const Case cases[] = {
      {"tarsel", TARSEL_BIN, {"-f", "in.wav", "out.tr"},
       {"created out.tr with ##.##% lossless comp in #.## secs", ""},
       {"creating out.tr,", "created out.tr with ##.##% lossless comp in #.## secs", ""}},
      // The message is shorter than the status line and its progress.
      {"untarsel to standard output", UNTARSEL_BIN, {"s.tr", "-"},
       {"unpacked s.tr in #.## seconds", ""},
       {"unpacking s.tr to stdout,", "unpacked s.tr in #.## seconds", ""}},
      {"untarsel, damaged", UNTARSEL_BIN, {"-v", "bad.tr"},
       {"CRC error detected, file does not verify!!", ""},
       {"verifying bad.tr,", "CRC error detected, file does not verify!!", ""}},
  };
  for (const Case& c : cases) {
    for (bool terminal : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (terminal ? ", terminal" : ", log"));
      TempDir dir;
      write_file(dir.file("in.wav"), wav_with_frames(30000));
      write_file(dir.file("s.tr"), make_tr(small_spec(30000)).tr);
      write_file(dir.file("bad.tr"), damaged);
      RunOptions options;
      options.cwd = dir.path;
      options.stderr_terminal = terminal;
      options.stdout_file = "/dev/null";
      RunResult r = run_program(c.binary, c.args, options);
      std::vector<std::string> lines = c.binary == std::string(TARSEL_BIN) ? tarsel_banner : untarsel_banner;
      const std::vector<std::string>& rest = terminal ? c.terminal : c.log;
      lines.insert(lines.end(), rest.begin(), rest.end());
      std::vector<std::string> shown = screen_of(r.err);
      // Spaces that cleared the rest of a line are no text.
      for (std::string& line : shown) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        line = masked(line);
      }
      EXPECT_EQ(shown, lines) << r.err;
      if (terminal) {
        EXPECT_TRUE(contains(r.err, "% done...")) << r.err;
      } else {
        EXPECT_EQ(r.err.find_first_of("\r\b"), std::string::npos) << r.err;
      }
    }
  }
}

// A question nobody can answer gets a line that says what became of the
// file, in both programs.
TEST(Console, OverwriteQuestionWithoutATerminal) {
  struct Case {
    const char* binary;
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {TARSEL_BIN, "in.wav", "in.tr"},
      {UNTARSEL_BIN, "in.tr", "in.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binary);
    TempDir dir;
    write_file(dir.file(c.input), c.binary == std::string(TARSEL_BIN) ? small_wav() : small_tr());
    write_file(dir.file(c.output), {1, 2, 3});
    RunOptions options;
    options.cwd = dir.path;
    RunResult r = run_program(c.binary, {c.input}, options);
    EXPECT_EQ(r.exit_code, 1);
    const std::string output = c.output;
    EXPECT_TRUE(contains(r.err, "overwrite " + output + " (yes/no/all)? \nno answer from a terminal: " + output +
                                    " not overwritten\n"))
        << r.err;
    EXPECT_EQ(read_file(dir.file(c.output)), (Bytes{1, 2, 3}));
  }
}

}  // namespace
