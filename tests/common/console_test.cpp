#include "common/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "support/capture.h"

namespace {

TEST(Console, Lines) {
  std::string long_text(2000, 'x');
  struct Case {
    const char* what;
    std::string shown;
    std::string expected;
  } cases[] = {
      {"message after a status line",
       stderr_of([] {
         console_text("creating %s,", "song.tr");
         console_text("%3d%% done...\b\b\b\b\b\b\b\b\b\b\b\b", 42);
         message_line("file %s not found!", "x.wav");
       }),
       "creating song.tr, 42% done...\b\b\b\b\b\b\b\b\b\b\b\b\rfile x.wav not found!\n"},
      {"long message kept whole",
       stderr_of([&] { message_line("[%s]", long_text.c_str()); }),
       "\r[" + long_text + "]\n"},
      {"line of exactly the short buffer", stderr_of([] { message_line("%509d", 7); }),
       "\r" + std::string(508, ' ') + "7\n"},
      {"one past it", stderr_of([] { message_line("%510d", 7); }),
       "\r" + std::string(509, ' ') + "7\n"},
      {"end of line", stderr_of([] { end_line(); }), "\n"},
      {"progress: each rounded percentage once",
       stderr_of([] {
         ProgressText progress;
         progress.start();
         for (uint64_t done : {1, 2, 50, 51, 199, 200}) progress.show(done, 200);
       }),
       "   0% done...\b\b\b\b\b\b\b\b\b\b\b\b  1% done...\b\b\b\b\b\b\b\b\b\b\b\b 25% done..."
       "\b\b\b\b\b\b\b\b\b\b\b\b 26% done...\b\b\b\b\b\b\b\b\b\b\b\b100% done..."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected) << c.what;
}

// Runs `body` in a child process (signal handlers installed there stay out
// of the test program) and gives its exit status.
template <typename Body>
int in_child(Body body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Console, BreakFlag) {
  int failed_step = in_child([] {
    install_break_handlers();
    if (check_break(false)) return 1;
    std::raise(SIGINT);
    if (!check_break(false) || !check_break(false)) return 2;  // stays set
    if (!check_break(true)) return 3;
    clear_break();
    if (check_break(true)) return 4;
    std::raise(SIGTERM);
    if (!check_break(false)) return 5;
    clear_break();
    std::raise(SIGPIPE);  // ignored: the process goes on
    if (check_break(false)) return 6;
    return 0;
  });
  EXPECT_EQ(failed_step, 0);
}

}  // namespace
