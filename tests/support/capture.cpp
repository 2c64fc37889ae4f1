/*
 * Runs a callback while gtest captures the error stream, flushing before and after so that
 * buffered text falls on the right side.
 */
#include "support/capture.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/console.h"

std::string stderr_of(const std::function<void()>& run, bool terminal) {
  std::fflush(stderr);
  set_console_terminal(terminal);
  testing::internal::CaptureStderr();
  run();
  std::fflush(stderr);
  return testing::internal::GetCapturedStderr();
}

std::string without_returns(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}
