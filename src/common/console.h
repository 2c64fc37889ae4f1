// Console output, the yes/no/all question and the break flag. All console
// text goes to the standard error stream.
#pragma once

#include <cstdarg>

// Writes formatted text to the error stream with no line end (status lines,
// progress text, questions).
void console_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One console line: a carriage return (so an open status line is overwritten
// from its first column), the formatted text, a line feed. Never cut.
void message_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

void end_line();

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
