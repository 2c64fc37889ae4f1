#include "common/break_flag.h"
#include "common/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

enum class Terminal {
  keys,      // the keys are typed once the question waits
  ahead,     // the keys are typed before the question is asked
  sigterm,   // a break signal arrives while it waits
  hangup,    // the terminal goes away while it waits
  none,      // the process has no controlling terminal
};

struct Asked {
  int exit_code = -1;  // -1: killed or hung
  int term_signal = 0;  // the signal that ended it
  std::string err;     // what reached the error stream
  char answer = 0;     // 0: the question never returned
  bool automatic = false;
  bool terminal_restored = false;
};

bool same_termios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Asks the question in a child process whose controlling terminal is a
// fresh pseudo-terminal and whose error stream is a pipe. The keys are
// written only once the child has switched the terminal to single keys.
Asked ask_through_terminal(Terminal how, const std::string& keys = "", bool console_terminal = true) {
  Asked asked;
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return asked;
  termios before;
  tcgetattr(slave, &before);
  int err[2], result[2];
  if (pipe(err) != 0 || pipe(result) != 0) return asked;

  if (how == Terminal::ahead && write(master, keys.data(), keys.size()) != ssize_t(keys.size()))
    return asked;
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    close(err[0]);
    close(result[0]);
    setsid();
    if (how != Terminal::none) ioctl(slave, TIOCSCTTY, 0);
    close(slave);
    dup2(err[1], 2);
    close(err[1]);
    install_break_handlers();
    signal(SIGHUP, SIG_IGN);
    set_console_terminal(console_terminal);  // the error stream is a pipe either way
    bool automatic = false;
    char answer = ask_yes_no_all(&automatic);
    char report[2] = {answer, char(automatic)};
    if (write(result[1], report, 2) != 2) _exit(3);
    _exit(0);
  }
  close(err[1]);
  close(result[1]);

  const double deadline = now() + 20;
  if (how == Terminal::keys || how == Terminal::sigterm || how == Terminal::hangup) {
    termios current;
    while (tcgetattr(slave, &current) == 0 && (current.c_lflag & ICANON) && now() < deadline)
      usleep(1000);
    if (how == Terminal::keys && write(master, keys.data(), keys.size()) != ssize_t(keys.size()))
      kill(pid, SIGKILL);
    if (how == Terminal::sigterm) kill(pid, SIGTERM);
    if (how == Terminal::hangup) {
      close(master);
      master = -1;
    }
  }

  char buf[256];
  for (;;) {
    pollfd pfd{err[0], POLLIN, 0};
    if (poll(&pfd, 1, 100) == 0) {
      if (now() > deadline) {
        kill(pid, SIGKILL);
        break;
      }
      continue;
    }
    ssize_t got = read(err[0], buf, sizeof buf);
    if (got <= 0) break;
    asked.err.append(buf, size_t(got));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) asked.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) asked.term_signal = WTERMSIG(status);
  char report[2];
  if (read(result[0], report, 2) == 2) {
    asked.answer = report[0];
    asked.automatic = report[1] != 0;
  }
  termios after;
  asked.terminal_restored = tcgetattr(slave, &after) == 0 && same_termios(before, after);

  close(err[0]);
  close(result[0]);
  close(slave);
  if (master >= 0) close(master);
  return asked;
}

TEST(YesNoAll, TypedAnswers) {
  struct Case {
    const char* keys;
    char answer;
    const char* shown;  // with the console at a terminal
    const char* log;    // with the console in a log
  } cases[] = {
      {"y\r", 'y', "y\b\n", "y\n"},
      {"Y\r", 'y', "Y\b\n", "Y\n"},              // echoed as typed, answered in lower case
      {"n\r", 'n', "n\b\n", "n\n"},
      {"A\r", 'a', "A\b\n", "A\n"},
      {"yn\r", 'n', "y\bn\b\n", "n\n"},          // the later letter replaces the earlier
      {"\ry\r", 'y', "\ay\b\n", "y\n"},          // Enter with no answer rings the bell
      {"x\x1b" "a\r", 'a', "\a\aa\b\n", "a\n"},  // other keys ring the bell
      {"n\n", 'n', "n\b\n", "n\n"},              // a line feed is taken as Enter too
  };
  for (const Case& c : cases) {
    for (Terminal how : {Terminal::keys, Terminal::ahead}) {
      for (bool console_terminal : {true, false}) {
        Asked asked = ask_through_terminal(how, c.keys, console_terminal);
        EXPECT_EQ(asked.exit_code, 0) << c.keys;
        EXPECT_EQ(asked.answer, c.answer) << c.keys;
        EXPECT_FALSE(asked.automatic) << c.keys;
        EXPECT_EQ(asked.err, console_terminal ? c.shown : c.log) << c.keys;
        EXPECT_TRUE(asked.terminal_restored) << c.keys;
      }
    }
  }
}

TEST(YesNoAll, InterruptEndsTheProgram) {
  struct Case {
    const char* what;
    Terminal how;
    const char* keys;
    const char* shown;
    int signal;  // the program ends as this signal ends it
  } cases[] = {
      {"Ctrl-C", Terminal::keys, "\x03", "^C\n", SIGINT},
      {"Ctrl-C after a letter", Terminal::keys, "y\x03y\r", "y\b^C\n", SIGINT},
      {"break signal while waiting", Terminal::sigterm, "", "^C\n", SIGTERM},
  };
  for (const Case& c : cases) {
    Asked asked = ask_through_terminal(c.how, c.keys);
    EXPECT_EQ(asked.term_signal, c.signal) << c.what;
    EXPECT_EQ(asked.answer, 0) << c.what;
    EXPECT_EQ(asked.err, c.shown) << c.what;
    EXPECT_TRUE(asked.terminal_restored) << c.what;
  }
}

TEST(YesNoAll, NoTerminalAnswersNoByItself) {
  for (Terminal how : {Terminal::none, Terminal::hangup}) {
    Asked asked = ask_through_terminal(how);
    EXPECT_EQ(asked.exit_code, 0);
    EXPECT_EQ(asked.answer, 'n');
    EXPECT_TRUE(asked.automatic);
    EXPECT_EQ(asked.err, "");
  }
}

}  // namespace
