#include "common/console.h"

#include <cmath>
#include <cstdio>
#include <string>

// stderr is unbuffered, so every call below reaches the console at once and
// in order with the progress text written around it.

void console_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void message_line(const char* format, ...) {
  // Formatted into one buffer so the line goes out in a single write; the
  // buffer grows for long texts rather than cutting them.
  char small[512];
  small[0] = '\r';
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(small + 1, sizeof small - 2, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;  // console failures are ignored
  }
  if (size_t(length) + 2 <= sizeof small - 1) {
    small[1 + length] = '\n';
    std::fwrite(small, 1, size_t(length) + 2, stderr);
  } else {
    std::string line(size_t(length) + 3, '\0');
    line[0] = '\r';
    std::vsnprintf(line.data() + 1, size_t(length) + 1, format, again);
    line[1 + size_t(length)] = '\n';
    std::fwrite(line.data(), 1, size_t(length) + 2, stderr);
  }
  va_end(again);
}

void end_line() { std::fputc('\n', stderr); }

void ProgressText::start() {
  shown_ = 0;
  console_text("   0%% done...");
}

void ProgressText::show(uint64_t done, uint64_t total) {
  const int percent = int(std::floor(100.0 * double(done) / double(total) + 0.5));
  if (percent == shown_) return;
  shown_ = percent;
  console_text("\b\b\b\b\b\b\b\b\b\b\b\b%3d%% done...", percent);
}
