// Runs a built program as a user would: arguments, standard input, captured
// standard output and error, exit status, with a time limit, an optional
// file-size limit and an optional signal sent when a text appears on
// standard error. run_with_terminal also gives the child a pseudo-terminal
// as its controlling terminal and types keys into it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RunOptions {
  std::string cwd;                 // empty: current directory
  std::string stdin_data;          // fed to stdin, then closed; stdin is /dev/null when empty and no stdin_file
  std::string stdin_file;          // non-empty: stdin is opened from this file instead
  std::string stdout_file;         // non-empty: stdout goes to this file instead of being captured
  bool stdout_reader_gone = false; // stdout is a pipe whose reading end is closed before the child starts
  bool stdout_closed = false;      // the child starts without a standard output (as after ">&-")
  int64_t file_size_limit = -1;    // bytes; >= 0 sets RLIMIT_FSIZE in the child (SIGXFSZ keeps its default action)
  std::string signal_when_stderr_contains;  // when stderr first contains this text, send `signal_to_send`
                                            // (to the child's process group when it has its own)
  int signal_to_send = 2;          // SIGINT
  // The signal also waits until the child sleeps in a call that waits (a
  // FIFO's open or read): it then comes while that call waits, not before.
  bool signal_when_waiting = false;
  int then_signal = 0;             // non-zero: sent too, once the child sleeps again after the first
  std::vector<int> ignored_signals;  // the child starts with these ignored (nohup, a background job)
  double timeout_seconds = 60;     // the child is killed after this (result.timed_out = true)
  bool no_controlling_terminal = true;  // child calls setsid(), so it has no /dev/tty (questions answer 'n')
  // The child's standard error is a pseudo-terminal, which is also its
  // controlling terminal; `err` is what reached the terminal, byte for byte
  // (no output translation).
  bool stderr_terminal = false;
};

// exit_code is the status of a normal exit, else -1 with term_signal set.
struct RunResult {
  int exit_code = -1;
  int term_signal = 0;
  bool timed_out = false;
  std::string out, err;
};

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Each step waits until the child's stderr holds `wait_for` (searched from the
// end of the previous step's match; empty matches at once), then until the
// child has turned off line mode on the terminal (at most 0.3 s), then writes
// `keys` to the terminal. Example keys: "y\r", "\r" (Enter), "\x03" (Ctrl-C). The
// terminal's output (echo, bells) is read and dropped so the child never blocks.
struct TerminalStep {
  std::string wait_for;
  std::string keys;
};
RunResult run_with_terminal(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<TerminalStep>& script, const RunOptions& options = {});
