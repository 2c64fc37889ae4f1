// The program-wide break flag. SIGINT, SIGTERM and SIGHUP set it asynchronously and
// interrupt a blocked file call; the programs look at it before each file,
// after each block and before a file counts as done, and give up the
// current file there.
#include <atomic>
#include <csignal>

#include "common/console.h"

// Lock-free, so the handler may set it and every thread of a parallel batch
// read it.
static std::atomic<int> break_flag{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_break_signal(int) { break_flag.store(1); }

constexpr int BREAK_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void add_break_signals(sigset_t& set) {
  for (int sig : BREAK_SIGNALS) sigaddset(&set, sig);
}

void install_break_handlers() {
  struct sigaction action {};
  action.sa_handler = on_break_signal;
  sigemptyset(&action.sa_mask);
  // No restarting: a break wakes up a read or write that waits (a stalled
  // pipe), and the file calls' loops retry only while no break is pending.
  for (int sig : BREAK_SIGNALS) sigaction(sig, &action, nullptr);

  // A closed pipe on an output, or a file grown past the size limit, must
  // be a write failure with its message and clean-up, not a silent end of
  // the program that leaves a partial file.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

void clear_break() { break_flag.store(0); }

bool check_break(bool poll) {
  // A waiting key means nothing by itself: the terminal's interrupt key
  // raises SIGINT, which sets the flag. So polling leaves the keyboard alone.
  (void)poll;
  return break_flag.load(std::memory_order_relaxed) != 0;
}
