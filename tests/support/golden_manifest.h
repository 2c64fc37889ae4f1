// The manifest of the checked-in streams in tests/golden (see its README):
// one entry per stream, with what it restores to.
#pragma once

#include <string>
#include <vector>

struct GoldenEntry {
  std::string dir;      // the golden folder
  std::string file;     // streams/<file>.tr, and streams/<file>.trc when it has one
  std::string kind;
  std::string options;  // tarsel's options, "-" for none; "none" when no compressor made it
  std::string source;   // sources/<source>, "none" when no compressor made it
  std::string source_sha, restored_sha, without_trc_sha;

  bool compressor_made() const { return source != "none"; }
  bool has_trc() const { return without_trc_sha != "-"; }
  std::string tr() const { return dir + "/streams/" + file + ".tr"; }
  std::string trc() const { return dir + "/streams/" + file + ".trc"; }
};

// Every entry of <dir>/manifest.tsv; a line that is not one fails the test.
std::vector<GoldenEntry> read_golden_manifest(const std::string& dir);
