// What a piece of code in the test program writes to the error stream.
#pragma once

#include <functional>
#include <string>

// Everything `run` writes to the error stream, byte for byte. The console
// starts on a fresh line and writes as to a log (a file or a pipe), or with
// `terminal` as to a terminal.
std::string stderr_of(const std::function<void()>& run, bool terminal = false);

// The same text without the carriage returns that begin every message line.
std::string without_returns(const std::string& text);
