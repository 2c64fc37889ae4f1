// Console output, the yes/no/all question and the break flag. All console
// text goes to the standard error stream.
//
// The error stream is either a terminal or a log (a file, a pipe). At a
// terminal a status line stays open while its progress text is updated in
// place, and a message line overwrites it from the first column. A log gets
// no progress text, and each message line begins on a line of its own, so
// that it reads as plain lines. The console keeps track of the open line to
// do either.
#pragma once

#include <cstdarg>
#include <cstdint>

// Whether the error stream is a terminal; asked of the system once, on first
// use, unless set before. Setting it also starts a fresh line (for tests,
// which capture the stream).
bool console_is_terminal();
void set_console_terminal(bool terminal);

// Writes formatted text to the error stream with no line end (status lines,
// progress text, questions, the echo of answers).
void console_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One console line, never cut. At a terminal: a carriage return (so an open
// status line is overwritten from its first column), the formatted text,
// spaces over whatever of the open line it leaves, a line feed. In a log: a
// line feed first when a line is open, the text, a line feed.
void message_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

void end_line();

// Ends the open line, if there is one (a status line whose file stopped with
// no message line, at the end of the program).
void finish_console_line();

// The progress text that follows a status line: "   0% done..." first, then,
// each time the rounded percentage changes, twelve backspaces and the new
// "%3d% done..." over the last twelve characters. Shown only at a terminal.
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
// 'n' or 'a'. At a terminal each letter is echoed in place ("%c\b") and
// other keys ring the bell; a log gets the confirmed letter once. Ctrl-C
// writes "^C" and ends the program with exit code 1.
// With no terminal (or at its end of input) the answer is 'n' and
// `automatic`, when given, is set to true (else to false).
char ask_yes_no_all(bool* automatic = nullptr);

// Break flag: set by SIGINT and SIGTERM.
void install_break_handlers();  // also ignores SIGPIPE
void clear_break();
bool check_break(bool poll);
