#include "support/capture.h"

#include <gtest/gtest.h>

#include <cstdio>

std::string stderr_of(const std::function<void()>& run) {
  std::fflush(stderr);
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
