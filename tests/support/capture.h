// What a piece of code in the test program writes to the error stream.
#pragma once

#include <functional>
#include <string>

// Everything `run` writes to the error stream, byte for byte.
std::string stderr_of(const std::function<void()>& run);

// The same text without the carriage returns that begin every message line.
std::string without_returns(const std::string& text);
