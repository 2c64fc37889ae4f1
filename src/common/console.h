// Console output and the yes/no/all question. All console text goes to the
// standard error stream.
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
#include <string>

// Console calls may come from several threads at once (a parallel batch):
// every write is one piece, under one lock.
//
// Whether the error stream is a terminal; asked of the system once, on first
// use, unless set before. A thread with a ConsoleCapture sees a log. Setting it also starts a fresh line (for tests,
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

// --quiet: from now on the lines below, the progress text and the banner
// are left out; failures (message_line) and questions still show.
void set_console_quiet(bool on);
bool console_quiet();
// A status line (the open line a file's progress follows: "creating %s,").
void status_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line that reports what went well or what was noticed on the way (a
// result line, a deleted source, a passed-over file), not a failure.
void report_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

void end_line();

// Ends the open line, if there is one (a status line whose file stopped with
// no message line, at the end of the program).
void finish_console_line();

// While one lives, the console text of its thread is kept instead of being
// written, so that the lines of one file of a parallel batch reach the
// console together, whole, once the file is done. Kept text is written as a
// log gets it (no progress text, every line complete), whether or not the
// error stream is a terminal. A question asked meanwhile first writes the
// heading and what was kept, and is asked at the console as usual; what
// follows it is kept again.
class ConsoleCapture {
 public:
  // `heading` is written before the kept text, but only if there is any.
  explicit ConsoleCapture(std::string heading = std::string());
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  // Writes out what is still kept (flush).
  ~ConsoleCapture();

  // Writes the heading (once) and the kept text in one piece, ending a line
  // the text left open; afterwards nothing is kept.
  void flush();

  // Used by the console itself.
  void keep(const std::string& text);
  size_t open_extent() const { return line_extent_; }
  // Writes the heading (once) and the kept text as they stand, an open line
  // left open (a question follows on it).
  void flush_open();

 private:
  ConsoleCapture* outer_;
  std::string heading_;
  std::string text_;
  size_t line_extent_ = 0;
};

// While one lives, the calling thread writes to the console directly, with
// what its capture kept so far written first (for a question and its echo).
class DirectConsole {
 public:
  DirectConsole();
  DirectConsole(const DirectConsole&) = delete;
  DirectConsole& operator=(const DirectConsole&) = delete;
  ~DirectConsole();

 private:
  ConsoleCapture* held_;
};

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
// writes "^C" and ends the program as a SIGINT would (end_program), and so
// does a break signal that comes while the question waits.
// With no terminal (or at its end of input) the answer is 'n' and
// `automatic`, when given, is set to true (else to false).
char ask_yes_no_all(bool* automatic = nullptr);
