// untarsel's command line as a user meets it: banner and usage, option and
// argument errors with their exit statuses, how inputs are found (extension
// completion, quoted wildcards, list files) and how outputs are named.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "support/files.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/tr_fixture.h"

namespace {

// Builds compressed files in memory, writes them to a temporary directory and runs untarsel on
// them as a child process. sample supplies the compressed bytes together with the source they must
// restore to, and put places them, creating parent directories on the way. The tests then look at
// exit status, console text and the files that appeared. Expected names and messages sit in tables
// whose rows get a new directory, while the wildcard and list file tests make several runs in one
// directory, where earlier outputs stay behind.
const char* const BANNER =
    "\n      UNTARSEL  Hybrid Lossless Wavefile Decompressor  OS2 Version 3.4o 04-04-04\n";

// Returns a compressed file with the given stored extension, built on first request and kept in a
// static map for the rest of the process. Inserting into a std::map does not move its elements, so
// references handed out earlier stay valid when another extension is added.
const TrFile& sample(const char* extension = "wav") {
  static std::map<std::string, TrFile> made;
  auto it = made.find(extension);
  if (it == made.end()) {
    TrSpec s = small_spec(400);
    s.extension = extension;
    it = made.emplace(extension, make_tr(s)).first;
  }
  return it->second;
}

// Creates the parent directories of a relative name by cutting it at successive slashes:
// "a/b/c.tr" makes "a", then "a/b", and leaves "c.tr" alone. The result of mkdir is ignored,
// because several files may share a directory that already exists.
void make_dirs_for(const TempDir& dir, const std::string& name) {
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
    mkdir(dir.file(name.substr(0, slash)).c_str(), 0777);
}

// Writes a test file under the temporary directory, making its parent directories first so that
// names such as "sub/b.tr" can be used directly.
void put(const TempDir& dir, const std::string& name, const Bytes& bytes) {
  make_dirs_for(dir, name);
  write_file(dir.file(name), bytes);
}

TEST(DecompressorCommandLine, UsageAndBanner) {
  TempDir dir;
  RunResult r = untarsel({}, dir.path);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err.rfind(BANNER, 0), 0u) << r.err;
  const std::string usage =
      " Usage:   UNTARSEL [-options] [@]infile[.tr] [[@]outfile[.wav]|outpath|-]\n"
      "             (infile may contain wildcards: ?,*)\n"
      "\n"
      " Options: -d  = delete source file if successful (use with caution!)\n"
      "          -t  = copy input file's time stamp to output file\n"
      "          -v  = verify source data only (no output file created)\n"
      "          -y  = yes to overwrite warning (use with caution!)\n"
      "\n";
  // Compares the options text word for word as a prefix; what follows it is checked only for its
  // number of lines.
  EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
  // One closing line of our own after the options.
  std::string rest = r.out.substr(usage.size());
  EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << rest;
}

TEST(DecompressorCommandLine, ArgumentErrorsAndStatuses) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the start of a line of its own on standard error
    int exit_code;
    bool restores;  // x.wav appears
  };
  // With three names they are all inputs, so x.tr is restored even though a.wav is then reported
  // missing and the status is 1. The -vd row prints its message but keeps status 0. An extension
  // is completed in the case of the name, as MISSING.TR shows. Messages that end in " in " stop
  // there because the rest of the line varies.
  const Case cases[] = {
      {{"-x", "x.tr"}, "illegal option: x !", 1, false},
      {{"-vq", "x.tr"}, "illegal option: q !", 1, false},
      {{"-X"}, "illegal option: X !", 1, false},
      {{"x.tr", "a.wav", "b.wav"}, "file a.wav not found!", 1, true},  // three inputs
      {{"-v", "x.tr", "out.wav"}, "an outfile name and verify mode are incompatible!", 1, false},
      {{"-vd", "x.tr"}, "can't delete in verify mode!", 0, false},
      {{"-VY", "x"}, "verified x.tr in ", 0, false},
      {{"-y", "x"}, "restored x.wav in ", 0, true},
      {{"missing.tr"}, "file missing.tr not found!", 1, false},
      {{"missing"}, "file missing.tr not found!", 1, false},
      {{"MISSING"}, "file MISSING.TR not found!", 1, false},
      {{"-"}, "can't restore from standard input, give a compressed file name!", 1, false},
      {{"*.none"}, "nothing to do!", 1, false},
      {{"dir*"}, "nothing to do!", 1, false},
      {{"@nolist"}, "file nolist not found!", 1, false},
      {{"@dir.tr"}, "file dir.tr not found!", 1, false},
      {{"@empty.lst"}, "nothing to do!", 0, false},
      {{"x.tr", "@nolist"}, "file nolist not found!", 1, false},
      {{"x.tr", "@empty.lst"}, "output spec file is empty!", 1, false},
      {{"*.tr", "single.wav"}, "single.wav is not a valid output path", 1, false},
      {{"*.tr", "nodir/"}, "can't create file nodir/x.wav!", 1, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    put(dir, "x.tr", sample().tr);
    // A second compressed file makes "*.tr" stand for several inputs, which is what turns
    // single.wav into an invalid output path.
    put(dir, "y.tr", sample().tr);
    put(dir, "empty.lst", {'\n', '\r', '\n'});
    // A directory with the compressed extension, which is neither an input for "dir*" nor usable
    // as a list file.
    mkdir(dir.file("dir.tr").c_str(), 0777);
    RunResult r = untarsel(c.args, dir.path);
    std::string what = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(r.exit_code, c.exit_code) << what << "\n" << r.err;
    // The leading newline ties the message to the start of a line, so the same words inside a
    // longer line do not count.
    EXPECT_TRUE(contains(r.err, "\n" + c.message)) << what << "\n" << r.err;
    EXPECT_EQ(path_exists(dir.file("x.wav")), c.restores) << what;
    // The source has to survive in every row, including the one that asks for deletion together
    // with verify.
    EXPECT_TRUE(path_exists(dir.file("x.tr"))) << what;
    EXPECT_FALSE(path_exists(dir.file("a.wav")) || path_exists(dir.file("single.wav"))) << what;
  }
}

TEST(DecompressorCommandLine, OutputNames) {
  struct Case {
    const char* what;
    std::string input_file;  // created
    const char* extension;   // stored in it
    std::vector<std::string> args;
    std::string output;  // expected to appear
  };
  // For completion the case of the whole path counts: "music/SONG" gets .tr because of its
  // lower-case directory, "MUSIC/SONG" gets .TR. A stored extension that is empty or contains a
  // slash is left off, giving plain "x". A name such as "-x.tr" that comes from a pattern is taken
  // as a file, not as options.
  const Case cases[] = {
      {"completed with .tr", "x.tr", "wav", {"x"}, "x.wav"},
      {"lower-case directory completes with .tr", "music/SONG.tr", "wav", {"music/SONG"}, "music/SONG.wav"},
      {"capitals complete with .TR", "MUSIC/SONG.TR", "WAV", {"MUSIC/SONG"}, "MUSIC/SONG.WAV"},
      {"no stored extension", "x.tr", "", {"x.tr"}, "x"},
      {"unsafe stored extension", "x.tr", "a/b", {"x.tr"}, "x"},
      {"output without extension gets the restored one", "x.tr", "aif", {"x.tr", "out"}, "out.aif"},
      {"output with extension used unchanged", "x.tr", "wav", {"x.tr", "out.raw"}, "out.raw"},
      {"output directory", "x.tr", "wav", {"x.tr", "o"}, "o/x.wav"},
      {"output directory ending in a slash", "x.tr", "wav", {"x.tr", "o/"}, "o/x.wav"},
      {"dot is the current directory", "sub/x.tr", "wav", {"sub/x.tr", "."}, "x.wav"},
      {"long names", "a_rather_long_directory/a_very_long_file_name.tr", "wav",
       {"a_rather_long_directory/a_very_long_file_name"}, "a_rather_long_directory/a_very_long_file_name.wav"},
      {"name beginning with a dash from a pattern", "-x.tr", "wav", {"*.tr"}, "-x.wav"},
      {"colons and backslashes are ordinary", "a:b\\c.tr", "wav", {"a:b\\c"}, "a:b\\c.wav"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    put(dir, c.input_file, sample(c.extension).tr);
    // Present in all rows, though only the two output directory rows write into it.
    mkdir(dir.file("o").c_str(), 0777);
    RunResult r = untarsel(c.args, dir.path);
    EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(read_file(dir.file(c.output)), sample(c.extension).source) << c.what << "\n" << r.err;
  }

  // An absolute path is a file argument, not an option group.
  TempDir dir;
  put(dir, "x.tr", sample().tr);
  // Running from "/" means the files are found through their full paths and not through the
  // working directory.
  RunResult r = untarsel({dir.file("x.tr"), dir.file("abs.wav")}, "/");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(path_exists(dir.file("abs.wav")));
}

TEST(DecompressorCommandLine, QuotedWildcardsMatchTheLastComponentInByteOrder) {
  TempDir dir;
  // s2 is written before s1, so creation order cannot pass for byte order. For "s?.tr", s10 is one
  // character too long, S3 differs in case and .s4 begins with a dot.
  for (const char* name : {"in/s2.tr", "in/s1.tr", "in/s10.tr", "in/S3.tr", "in/.s4.tr"}) put(dir, name, sample().tr);
  mkdir(dir.file("in/s5.tr").c_str(), 0777);
  mkdir(dir.file("out").c_str(), 0777);

  RunResult r = untarsel({"in/s?.tr", "out"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(list_dir(dir.file("out")), (std::vector<std::string>{"s1.wav", "s2.wav"}));
  size_t first = r.err.find("\nin/s1.tr:\n"), second = r.err.find("\nin/s2.tr:\n");
  // Both headings must be found before their positions are compared: npos is the largest size_t,
  // so a missing second heading would still satisfy the comparison.
  EXPECT_NE(first, std::string::npos) << r.err;
  EXPECT_NE(second, std::string::npos) << r.err;
  EXPECT_LT(first, second);

  // A dot-file only for a pattern that begins with a dot, as in the shell.
  r = untarsel({"-v", "in/*"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const char* name : {"verified in/s1.tr", "verified in/s10.tr", "verified in/S3.tr"})
    EXPECT_TRUE(contains(r.err, name)) << name << "\n" << r.err;
  EXPECT_FALSE(contains(r.err, ".s4.tr")) << r.err;
  r = untarsel({"-v", "in/.*"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "verified in/.s4.tr")) << r.err;
}

TEST(DecompressorCommandLine, ListFiles) {
  TempDir dir;
  const std::string long_name = "d/" + std::string(120, 'n') + ".tr";
  put(dir, "a.tr", sample().tr);
  put(dir, "sub/b.tr", sample().tr);
  put(dir, long_name, sample().tr);
  const std::string list = "a.tr\n\n\nsub/b.tr\r\n" + long_name;  // last line without a line end
  put(dir, "list.lst", Bytes(list.begin(), list.end()));
  // Begins with an empty line, so the output name is the first line that is not empty; "first"
  // then gets the restored extension and becomes first.wav.
  put(dir, "outname.lst", {'\n', 'f', 'i', 'r', 's', 't', '\n', 's', 'e', 'c', 'o', 'n', 'd', '\n'});

  RunResult r = untarsel({"@list.lst"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("a.wav")), sample().source);
  EXPECT_EQ(read_file(dir.file("sub/b.wav")), sample().source);
  EXPECT_EQ(read_file(dir.file("d/" + std::string(120, 'n') + ".wav")), sample().source);

  // The output name taken from the first line of a list file.
  r = untarsel({"a.tr", "@outname.lst"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("first.wav")), sample().source);
  EXPECT_FALSE(path_exists(dir.file("second.wav")));

  // A name in the list that is missing fails that file only.
  put(dir, "gaps.lst", {'n', 'o', '.', 't', 'r', '\n', 'a', '.', 't', 'r', '\n'});
  // a.wav exists from the first run, hence -y. The missing name comes first in the list, so
  // restoring a.wav shows that the run continued, while the status still reports the failure.
  r = untarsel({"-y", "@gaps.lst"}, dir.path);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(contains(r.err, "can't open file no.tr!")) << r.err;
  EXPECT_TRUE(contains(r.err, "restored a.wav")) << r.err;
}

}  // namespace
