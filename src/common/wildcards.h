// Wildcard search: '*' and '?' in the last component of a pattern, matched
// case-sensitively against every entry of the directory except "." and "..",
// dot-files included. Matches come in byte order of their names, so batches
// are reproducible. A pattern without wildcards finds the named entry itself.
#pragma once

#include <string>
#include <vector>

struct FoundEntry {
  std::string name;  // bare name, without the directory part
  bool is_directory;
};

std::vector<FoundEntry> find_matching_files(const std::string& pattern);

// Whether `name` matches `pattern` ('*' any run, '?' any one byte).
bool wildcard_match(const std::string& pattern, const std::string& name);
