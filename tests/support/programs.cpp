#include "support/programs.h"

RunResult tarsel(const std::vector<std::string>& args, const std::string& cwd, RunOptions options) {
  options.cwd = cwd;
  return run_program(TARSEL_BIN, args, options);
}

RunResult untarsel(const std::vector<std::string>& args, const std::string& cwd, RunOptions options) {
  options.cwd = cwd;
  return run_program(UNTARSEL_BIN, args, options);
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
    const bool banner = contains(line, "TARSEL  Hybrid") || contains(line, "Packs wave files") ||
                        contains(line, "Restores .tr files");
    if (!line.empty() && !banner) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}
