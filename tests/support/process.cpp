#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Whether the process sleeps in a call that waits (state S), as
// /proc/<pid>/stat shows it.
bool sleeps(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char text[512] = {};
  const size_t got = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  const char* end_of_name = std::strrchr(text, ')');
  return got > 0 && end_of_name != nullptr && end_of_name[1] == ' ' && end_of_name[2] == 'S';
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void set_flags(int fd, bool nonblocking) {
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (nonblocking) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Only async-signal-safe calls from here on: the child of fork().
[[noreturn]] void child_fail(const char* what) {
  const char* reason = strerror(errno);
  ssize_t ignored = write(2, what, strlen(what));
  ignored = write(2, ": ", 2);
  ignored = write(2, reason, strlen(reason));
  ignored = write(2, "\n", 1);
  (void)ignored;
  _exit(127);
}

// Reads what `fd` has now into `sink`; closes `fd` at end of file or on error.
void drain(int& fd, std::string* sink) {
  char buf[65536];
  while (fd >= 0) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      if (sink) sink->append(buf, size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      close_fd(fd);
    }
  }
}

void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 10);
    } else {
      return;
    }
  }
}

// A program that asks a question writes it and then switches its terminal to
// single-key mode. Keys typed before the switch would be cooked by the line
// discipline (CR turned into LF, Ctrl-C into a signal), so wait for the
// switch, as a person would wait to see the question; a program that reads
// whole lines never switches and gets its keys after a short pause.
void wait_for_key_mode(int& master, std::string* sink) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  termios mode;
  while (master >= 0 && tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) &&
         std::chrono::steady_clock::now() < give_up) {
    drain(master, sink);
    usleep(2000);
  }
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options, const std::vector<TerminalStep>* script) {
  using clock = std::chrono::steady_clock;
  // A child that exits before reading all its input must not kill the test.
  signal(SIGPIPE, SIG_IGN);

  RunResult result;
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const bool feed = options.stdin_file.empty() && !options.stdin_data.empty();
  const bool capture_out = options.stdout_file.empty();  // or a pipe without its reader
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  int master = -1, slave = -1;
  bool ok = (!feed || pipe2(in, O_CLOEXEC) == 0) && (!capture_out || pipe2(out, O_CLOEXEC) == 0) &&
            pipe2(err, O_CLOEXEC) == 0;
  const bool terminal = script || options.stderr_terminal;
  if (ok && terminal) {
    ok = openpty(&master, &slave, nullptr, nullptr, nullptr) == 0;
    if (ok) {
      set_flags(master, true);
      set_flags(slave, false);
      // What the child writes arrives as written ("\n" is not turned into
      // "\r\n"); keys typed are still cooked until the child asks for
      // single keys.
      termios mode;
      if (options.stderr_terminal && tcgetattr(slave, &mode) == 0) {
        mode.c_oflag &= ~tcflag_t(OPOST);
        tcsetattr(slave, TCSANOW, &mode);
      }
    }
  }
  // Nobody reads it: every write fails (SIGPIPE is the child's to handle).
  if (ok && options.stdout_reader_gone) close_fd(out[0]);
  pid_t pid = ok ? fork() : -1;
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGTTIN, SIGTTOU}) signal(sig, SIG_DFL);
    for (int sig : options.ignored_signals) signal(sig, SIG_IGN);
    if (terminal) {
      if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) < 0) child_fail("controlling terminal");
    } else if (options.no_controlling_terminal) {
      setsid();
    }
    int fd0 = feed ? in[0]
                   : open(options.stdin_file.empty() ? "/dev/null" : options.stdin_file.c_str(), O_RDONLY);
    if (fd0 < 0 || dup2(fd0, 0) < 0) child_fail(options.stdin_file.empty() ? "/dev/null" : options.stdin_file.c_str());
    int fd1 = capture_out ? out[1] : open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd1 < 0 || dup2(fd1, 1) < 0) child_fail(options.stdout_file.c_str());
    if (dup2(options.stderr_terminal ? slave : err[1], 2) < 0) child_fail("stderr");
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) < 0) child_fail(options.cwd.c_str());
    if (options.file_size_limit >= 0) {
      rlimit limit{rlim_t(options.file_size_limit), rlim_t(options.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) < 0) child_fail("file size limit");
    }
    if (options.stdout_closed) close(1);
    execv(program.c_str(), argv.data());
    child_fail(program.c_str());
  }
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (pid < 0) {
    close_fd(in[1]);
    close_fd(out[0]);
    close_fd(err[0]);
    close_fd(master);
    close_fd(slave);
    result.err = "cannot start " + program + ": " + strerror(errno);
    return result;
  }
  // The slave stays open here until the end so that keys typed before the
  // child opens /dev/tty are kept, and reads of the master never fail early.
  for (int fd : {in[1], out[0], err[0]})
    if (fd >= 0) set_flags(fd, true);

  const bool own_group = terminal || options.no_controlling_terminal;
  std::string* terminal_sink = options.stderr_terminal ? &result.err : nullptr;
  const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                           std::chrono::duration<double>(options.timeout_seconds));
  size_t fed = 0, step = 0, search_from = 0;
  bool signalled = options.signal_when_stderr_contains.empty() && !options.signal_when_waiting;
  bool then_signalled = options.then_signal == 0;
  int status = 0;
  bool exited = false;
  while (!exited) {
    if (clock::now() >= deadline) {
      result.timed_out = true;
      if (own_group) kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    pollfd fds[4];
    int n = 0;
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    if (out[0] >= 0) fds[n++] = {out[0], POLLIN, 0};
    if (err[0] >= 0) fds[n++] = {err[0], POLLIN, 0};
    if (master >= 0) fds[n++] = {master, POLLIN, 0};
    // While a pipe is open its end of file wakes us; after that only the
    // exit is left to wait for.
    const bool watching = options.signal_when_waiting && !(signalled && then_signalled);
    poll(fds, nfds_t(n), out[0] >= 0 || err[0] >= 0 ? (watching ? 2 : 100) : 2);

    if (in[1] >= 0) {
      ssize_t w = write(in[1], options.stdin_data.data() + fed, options.stdin_data.size() - fed);
      if (w > 0) fed += size_t(w);
      if (fed == options.stdin_data.size() || (w < 0 && errno != EAGAIN && errno != EINTR)) close_fd(in[1]);
    }
    drain(out[0], &result.out);
    drain(err[0], &result.err);
    drain(master, terminal_sink);
    // Like a key press at a terminal: the whole group of the child gets it.
    if (signalled && !then_signalled && (!options.signal_when_waiting || sleeps(pid))) {
      then_signalled = true;
      kill(own_group ? -pid : pid, options.then_signal);
    }
    if (!signalled && result.err.find(options.signal_when_stderr_contains) != std::string::npos &&
        (!options.signal_when_waiting || sleeps(pid))) {
      signalled = true;
      kill(own_group ? -pid : pid, options.signal_to_send);
    }
    while (script && step < script->size()) {
      const TerminalStep& s = (*script)[step];
      size_t at = result.err.find(s.wait_for, search_from);
      if (at == std::string::npos) break;
      search_from = at + s.wait_for.size();
      wait_for_key_mode(master, terminal_sink);
      write_all(master, s.keys);
      ++step;
    }
    pid_t w = waitpid(pid, &status, WNOHANG);
    exited = w == pid || (w < 0 && errno == ECHILD);
  }
  // Whatever the child wrote before it ended is in the pipes (and the
  // terminal, whose slave is still open here) now.
  drain(out[0], &result.out);
  drain(err[0], &result.err);
  drain(master, terminal_sink);
  close_fd(in[1]);
  close_fd(out[0]);
  close_fd(err[0]);
  close_fd(master);
  close_fd(slave);
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.term_signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  return run(program, args, options, nullptr);
}

RunResult run_with_terminal(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<TerminalStep>& script, const RunOptions& options) {
  return run(program, args, options, &script);
}
