// The yes/no/all question: single keys from the controlling terminal, read
// without echo and without waiting for a line end. The terminal is put back
// as it was on every way out, including Ctrl-C and a break signal.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "common/break_flag.h"
#include "common/console.h"

namespace {

constexpr char CTRL_C = 3;
constexpr char BELL = 7;

struct Terminal {
  int fd = -1;
  termios saved{};
  sigset_t saved_mask{};
};

// Opens the controlling terminal and switches it to single-key input. With
// ISIG off, Ctrl-C arrives as a key; with ICRNL off, Enter arrives as a
// carriage return. False when there is no terminal to talk to.
bool open_terminal(Terminal& t) {
  t.fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t.fd < 0) return false;
  if (::tcgetattr(t.fd, &t.saved) != 0) {
    ::close(t.fd);
    t.fd = -1;
    return false;
  }
  termios raw = t.saved;
  raw.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW keeps keys typed ahead of the question.
  if (::tcsetattr(t.fd, TCSANOW, &raw) != 0) {
    ::close(t.fd);
    t.fd = -1;
    return false;
  }
  // Break signals stay blocked except while waiting in ppoll, so one that
  // arrives at any moment of the question is seen, never slept through.
  sigset_t breaks;
  sigemptyset(&breaks);
  add_break_signals(breaks);
  sigprocmask(SIG_BLOCK, &breaks, &t.saved_mask);
  return true;
}

void close_terminal(Terminal& t) {
  ::tcsetattr(t.fd, TCSANOW, &t.saved);
  ::close(t.fd);
  sigprocmask(SIG_SETMASK, &t.saved_mask, nullptr);
}

// Ctrl-C typed (with ISIG off it is a key, not a signal) counts as SIGINT;
// a break signal that came while waiting keeps its own.
[[noreturn]] void interrupted(Terminal& t) {
  close_terminal(t);
  console_text("^C\n");
  set_break(SIGINT);
  std::exit(end_program(1));
}

// Next key, or -1 at the terminal's end of input (hang-up, read error).
int next_key(Terminal& t) {
  for (;;) {
    if (check_break(false)) interrupted(t);
    pollfd pfd{t.fd, POLLIN, 0};
    int ready = ::ppoll(&pfd, 1, nullptr, &t.saved_mask);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    unsigned char key;
    ssize_t got = ::read(t.fd, &key, 1);
    if (got == 1) return key;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return -1;
  }
}

// At a terminal each letter is echoed with the cursor kept on it, and a key
// that means nothing rings the bell; a log gets only the confirmed answer.
void echo_letter(int key) {
  if (console_is_terminal()) console_text("%c\b", key);
}

void ring_bell() {
  if (console_is_terminal()) console_text("%c", BELL);
}

}  // namespace

char ask_yes_no_all(bool* automatic) {
  // The question and its echo go to the console as they are typed, also in
  // a part of the run whose lines are otherwise kept.
  DirectConsole direct;
  if (automatic) *automatic = false;
  Terminal t;
  if (!open_terminal(t)) {
    if (automatic) *automatic = true;
    return 'n';
  }
  char answer = 0;
  int typed = 0;  // the answer's key as typed
  for (;;) {
    int key = next_key(t);
    if (key < 0) {
      close_terminal(t);
      if (automatic) *automatic = true;
      return 'n';
    }
    switch (key) {
      case CTRL_C:
        interrupted(t);
      case '\r':
      case '\n':
        if (!answer) {
          ring_bell();
          break;
        }
        if (!console_is_terminal()) console_text("%c", typed);
        end_line();
        close_terminal(t);
        return answer;
      case 'Y': case 'y':
      case 'N': case 'n':
      case 'A': case 'a':
        echo_letter(key);
        typed = key;
        answer = char(key | 0x20);  // the lower-case letter
        break;
      default:
        ring_bell();
        break;
    }
  }
}
