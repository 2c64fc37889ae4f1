// The break flag: how SIGINT, SIGTERM and SIGHUP stop the programs. The
// lowest file layer looks at it (a read or write that waits ends on a
// break) and needs nothing else of the console.
#pragma once

#include <csignal>

// Break flag: set by SIGINT, SIGTERM and SIGHUP (a closed terminal or
// connection), each of which ends the file in progress cleanly. A break
// signal that the program inherited as ignored (nohup, a background job)
// stays ignored.
void install_break_handlers();  // also ignores SIGPIPE and SIGXFSZ
void add_break_signals(sigset_t& set);
// Sets the flag to `sig` unless a break came before (the first one counts).
void set_break(int sig);
void clear_break();
bool check_break(bool poll);
// The signal that set the flag, 0 for none.
int break_signal();

// The end of both programs, after their clean-up: ends an open console line
// and flushes the streams; then, when a break signal set the flag, ends the
// program by that signal with its default action (so that a shell or make
// sees the program killed by it, 128 + the signal's number, and stops too).
// Otherwise, or when that signal was ignored from the start, gives back
// `status`.
int end_program(int status);
