// Wildcard search: '*', '?' and bracket expressions ("[ab]", "[!0-9]") in
// the last component of a pattern, matched case-sensitively against every
// entry of the directory except "." and "..", as the shell matches them: a
// name that begins with '.' only when the pattern begins with '.' too (so
// '*.wav' passes over "._song.wav"). Matches come in byte order of their
// names, so batches are reproducible. A pattern without wildcards, or one
// that matches nothing, finds the named entry itself.
#pragma once

#include <string>
#include <vector>

struct FoundEntry {
  std::string name;  // bare name, without the directory part
  bool is_directory;
};

std::vector<FoundEntry> find_matching_files(const std::string& pattern);

// Whether `name` matches `pattern` ('*' any run, '?' any one byte, '[...]'
// one byte of a class; a leading '.' only by a '.').
bool wildcard_match(const std::string& pattern, const std::string& name);
