// Running the built programs as a user would, in a directory of the test's
// own, and reading what they said.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/process.h"

using Bytes = std::vector<uint8_t>;

// tarsel or untarsel with `args`, in `cwd`.
RunResult tarsel(const std::vector<std::string>& args, const std::string& cwd, RunOptions options = {});
RunResult untarsel(const std::vector<std::string>& args, const std::string& cwd, RunOptions options = {});

// The status a shell shows for the run: the exit code, or 128 + the signal
// that ended it.
inline int shell_status(const RunResult& r) { return r.term_signal != 0 ? 128 + r.term_signal : r.exit_code; }

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The message lines of either program's error stream: banner removed, each
// line cut back to what follows its last carriage return (so a status line
// that a message overwrote at a terminal leaves only the message) and
// without the spaces that cleared the rest of that line, and the lines the
// programs leave open for what follows (status lines, questions) left out.
std::vector<std::string> message_lines(const std::string& err);

// The last `n` bytes (all of them when there are fewer).
inline Bytes tail_of(const Bytes& b, size_t n) { return n <= b.size() ? Bytes(b.end() - long(n), b.end()) : b; }
