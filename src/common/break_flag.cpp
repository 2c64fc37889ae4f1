// The program-wide break flag. SIGINT, SIGTERM and SIGHUP set it asynchronously and
// interrupt a blocked file call; the programs look at it before each file,
// after each block and before a file counts as done, and give up the
// current file there. Once the program has cleaned up, it ends by the signal
// that set the flag, so that its caller (a shell loop, make) stops too.
#include <atomic>
#include <csignal>
#include <cstdio>

#include <pthread.h>

#include "common/break_flag.h"
#include "common/console.h"

// The first break signal that came, 0 for none. Lock-free, so the handler
// may set it and every thread of a parallel batch read it.
static std::atomic<int> break_flag{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The break signals that were ignored when the program started (under
// nohup, or SIGINT in a background job): they stay ignored.
static sigset_t ignored_at_start;

extern "C" void on_break_signal(int sig) { set_break(sig); }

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
  sigemptyset(&ignored_at_start);
  for (int sig : BREAK_SIGNALS) {
    struct sigaction inherited {};
    if (sigaction(sig, nullptr, &inherited) == 0 && !(inherited.sa_flags & SA_SIGINFO) &&
        inherited.sa_handler == SIG_IGN) {
      sigaddset(&ignored_at_start, sig);
      continue;
    }
    sigaction(sig, &action, nullptr);
  }

  // A closed pipe on an output, or a file grown past the size limit, must
  // be a write failure with its message and clean-up, not a silent end of
  // the program that leaves a partial file.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

void set_break(int sig) {
  int none = 0;
  break_flag.compare_exchange_strong(none, sig);
}

void clear_break() { break_flag.store(0); }

int break_signal() { return break_flag.load(); }

bool check_break(bool poll) {
  // A waiting key means nothing by itself: the terminal's interrupt key
  // raises SIGINT, which sets the flag. So polling leaves the keyboard alone.
  (void)poll;
  return break_flag.load(std::memory_order_relaxed) != 0;
}

int end_program(int status) {
  finish_console_line();
  std::fflush(nullptr);
  // From here on a break signal that was handled takes its default action:
  // one that comes now ends the program at once (there is nothing left to
  // clean up), one that came before is raised below.
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  sigset_t breaks;
  sigemptyset(&breaks);
  for (int sig : BREAK_SIGNALS) {
    if (sigismember(&ignored_at_start, sig)) continue;
    sigaction(sig, &by_default, nullptr);
    sigaddset(&breaks, sig);
  }
  pthread_sigmask(SIG_UNBLOCK, &breaks, nullptr);
  const int sig = break_signal();
  if (sig != 0 && sigismember(&breaks, sig)) std::raise(sig);
  return status;
}
