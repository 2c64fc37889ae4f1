#include "support/programs.h"

RunResult tarsel(const std::vector<std::string>& args, const std::string& cwd, RunOptions options) {
  options.cwd = cwd;
  return run_program(TARSEL_BIN, args, options);
}

RunResult untarsel(const std::vector<std::string>& args, const std::string& cwd, RunOptions options) {
  options.cwd = cwd;
  return run_program(UNTARSEL_BIN, args, options);
}

// A status line ("creating %s," and the like, with any progress text after
// it) or a question, left open by a file that stopped without a message line
// at a terminal, or on a line of its own in a log.
static bool is_open_line(const std::string& line) {
  for (const char* status : {"creating ", "restoring ", "verifying ", "unpacking "})
    if (line.rfind(status, 0) == 0 && (line.back() == ',' || contains(line, "% done..."))) return true;
  return contains(line, "(yes/no/all)? ") || contains(line, "hybrid mode with raw files? ");
}

std::vector<std::string> message_lines(const std::string& err) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(start, end - start);
    size_t cr = line.rfind('\r');
    if (cr != std::string::npos) line = line.substr(cr + 1);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    const bool banner = contains(line, "TARSEL  Hybrid") || contains(line, "Packs wave files") ||
                        contains(line, "Restores .tr files");
    if (!line.empty() && !banner && !is_open_line(line)) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}
