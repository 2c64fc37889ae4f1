/*
 * Parses the tab-separated manifest into entries in file order, reporting a malformed line as a
 * test failure and reading on.
 */
#include "support/golden_manifest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

std::vector<GoldenEntry> read_golden_manifest(const std::string& dir) {
  std::vector<GoldenEntry> entries;
  // A manifest that cannot be opened gives an empty list and no failure here.
  std::ifstream in(dir + "/manifest.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    // An empty last cell yields no field, so a line ending in a tab after six cells counts six and
    // is rejected.
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() != 7) {
      ADD_FAILURE() << "manifest line with " << fields.size() << " fields: " << line;
      continue;
    }
    entries.push_back({dir, fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]});
  }
  return entries;
}
