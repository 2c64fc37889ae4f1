// Console output, the yes/no/all question and the break flag. All console
// text goes to the standard error stream.
#pragma once

#include <cstdarg>
#include <cstdint>

// Writes formatted text to the error stream with no line end (status lines,
// progress text, questions).
void console_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One console line: a carriage return (so an open status line is overwritten
// from its first column), the formatted text, a line feed. Never cut.
void message_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

void end_line();

// The progress text that follows a status line: "   0% done..." first, then,
// each time the rounded percentage changes, twelve backspaces and the new
// "%3d% done..." over the last twelve characters.
class ProgressText {
 public:
  void start();
  // Shows floor(100 x done / total + 0.5) when it differs from the last
  // value shown (0 after start). `total` must not be 0.
  void show(uint64_t done, uint64_t total);

 private:
  int shown_ = 0;
};

// Reads single keys from the controlling terminal, without echo and without
// waiting for Enter, until a letter is confirmed with Enter; returns 'y',
// 'n' or 'a'. Ctrl-C writes "^C" and ends the program with exit code 1.
// With no terminal (or at its end of input) the answer is 'n' and
// `automatic`, when given, is set to true (else to false).
char ask_yes_no_all(bool* automatic = nullptr);

// Break flag: set by SIGINT and SIGTERM.
void install_break_handlers();  // also ignores SIGPIPE
void clear_break();
bool check_break(bool poll);
