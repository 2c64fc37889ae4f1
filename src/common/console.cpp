#include "common/console.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include <unistd.h>

// stderr is unbuffered, so every call below reaches the console at once and
// in order with the progress text written around it.

namespace {

int terminal_style = -1;  // -1: not yet asked

// Guards the console's state and keeps each write in one piece.
std::mutex console_lock;

// The capture of this thread, if it has one.
thread_local ConsoleCapture* active_capture = nullptr;

// The line being written: where the cursor stands, and how many columns
// hold text (backspaces and carriage returns move the cursor back over it).
size_t cursor_column = 0;
size_t line_extent = 0;

void note_written(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    switch (text[i]) {
      case '\n':
        cursor_column = line_extent = 0;
        break;
      case '\r':
        cursor_column = 0;
        break;
      case '\b':
        if (cursor_column > 0) --cursor_column;
        break;
      case '\a':
        break;
      default:
        if (++cursor_column > line_extent) line_extent = cursor_column;
        break;
    }
  }
}

// The whole text on the error stream. A break that reaches this thread while
// the stream waits (a full pipe, a terminal on hold) interrupts the write;
// the rest still goes out, so that no line is cut.
void write_stderr(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    done += std::fwrite(text.data() + done, 1, text.size() - done, stderr);
    if (done == text.size() || !std::ferror(stderr) || errno != EINTR) break;
    std::clearerr(stderr);
  }
}

void write_direct(const std::string& text) {
  std::lock_guard<std::mutex> hold(console_lock);
  note_written(text.data(), text.size());
  write_stderr(text);
}

void write_console(const std::string& text) {
  if (active_capture != nullptr)
    active_capture->keep(text);
  else
    write_direct(text);
}

// A block of kept text, begun on a line of its own.
void write_block(const std::string& block) {
  std::lock_guard<std::mutex> hold(console_lock);
  const std::string text = line_extent > 0 ? "\n" + block : block;
  note_written(text.data(), text.size());
  write_stderr(text);
}

// How many columns of the line being written hold text: in the capture, or
// on the console.
size_t open_line_extent() {
  if (active_capture != nullptr) return active_capture->open_extent();
  std::lock_guard<std::mutex> hold(console_lock);
  return line_extent;
}

// The formatted text; empty when formatting fails (console failures are
// ignored).
std::string format_text(const char* format, va_list args) {
  char small[512];
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (length > 0 && size_t(length) < sizeof small) {
    text.assign(small, size_t(length));
  } else if (length > 0) {
    text.resize(size_t(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(size_t(length));
  }
  va_end(again);
  return text;
}

}  // namespace

bool console_is_terminal() {
  if (active_capture != nullptr) return false;
  std::lock_guard<std::mutex> hold(console_lock);
  if (terminal_style < 0) terminal_style = ::isatty(STDERR_FILENO) ? 1 : 0;
  return terminal_style == 1;
}

void set_console_terminal(bool terminal) {
  std::lock_guard<std::mutex> hold(console_lock);
  terminal_style = terminal ? 1 : 0;
  cursor_column = line_extent = 0;
}

void console_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  write_console(text);
}

namespace {

std::atomic<bool> quiet{false};

void write_line(const std::string& text) {
  // The whole line goes out in a single write.
  std::string line;
  const size_t extent = open_line_extent();
  if (console_is_terminal()) {
    line = "\r" + text;
    if (extent > text.size()) line.append(extent - text.size(), ' ');
  } else {
    if (extent > 0) line = "\n";
    line += text;
  }
  line += '\n';
  write_console(line);
}

}  // namespace

void set_console_quiet(bool on) { quiet = on; }
bool console_quiet() { return quiet; }

void message_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  write_line(text);
}

void report_line(const char* format, ...) {
  if (quiet) return;
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  write_line(text);
}

void status_text(const char* format, ...) {
  if (quiet) return;
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  write_console(text);
}

void end_line() { write_console("\n"); }

void finish_console_line() {
  if (open_line_extent() > 0) end_line();
}

ConsoleCapture::ConsoleCapture(std::string heading) : outer_(active_capture), heading_(std::move(heading)) {
  active_capture = this;
}

ConsoleCapture::~ConsoleCapture() {
  flush();
  active_capture = outer_;
}

void ConsoleCapture::keep(const std::string& text) {
  text_ += text;
  const size_t end = text.rfind('\n');
  line_extent_ = end == std::string::npos ? line_extent_ + text.size() : text.size() - end - 1;
}

void ConsoleCapture::flush_open() {
  if (text_.empty()) return;
  write_block(heading_ + text_);
  heading_.clear();
  text_.clear();
  line_extent_ = 0;
}

void ConsoleCapture::flush() {
  if (line_extent_ > 0) keep("\n");
  flush_open();
}

DirectConsole::DirectConsole() : held_(active_capture) {
  if (held_ != nullptr) held_->flush_open();
  active_capture = nullptr;
}

DirectConsole::~DirectConsole() { active_capture = held_; }

void ProgressText::start() {
  shown_ = 0;
  if (console_is_terminal() && !quiet) console_text("   0%% done...");
}

void ProgressText::show(uint64_t done, uint64_t total) {
  if (!console_is_terminal() || quiet) return;
  const int percent = int(std::floor(100.0 * double(done) / double(total) + 0.5));
  if (percent == shown_) return;
  shown_ = percent;
  console_text("\b\b\b\b\b\b\b\b\b\b\b\b%3d%% done...", percent);
}
