#include "common/break_flag.h"
#include "common/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <cstdio>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <pthread.h>
#include <unistd.h>

#include "support/capture.h"

namespace {

// The same calls written to a terminal and to a log: at a terminal the
// status line is kept open with its progress in place and a message line
// overwrites it, clearing what it leaves; in a log there is no progress text
// and a message line starts on a line of its own.
TEST(Console, LinesAtATerminalAndInALog) {
  const std::string back(12, '\b');
  std::string long_text(2000, 'x');
  auto status_progress_message = [] {
    console_text("creating %s,", "song.tr");
    ProgressText progress;
    progress.start();
    progress.show(42, 100);
    message_line("file %s not found!", "x.wav");
  };
  struct Case {
    const char* what;
    std::function<void()> run;
    std::string terminal, log;
  } cases[] = {
      {"message after a status line and its progress", status_progress_message,
       // 30 columns were written; the message's 21 leave 9 to clear.
       "creating song.tr,   0% done..." + back + " 42% done...\rfile x.wav not found!" + std::string(9, ' ') + "\n",
       "creating song.tr,\nfile x.wav not found!\n"},
      {"message longer than the open line",
       [] {
         console_text("ab");
         message_line("%s", "longer");
       },
       "ab\rlonger\n", "ab\nlonger\n"},
      {"message on a fresh line", [] { message_line("%s", "alone"); }, "\ralone\n", "alone\n"},
      {"line ended by the heading of the next file",
       [] {
         console_text("\n%s:\n", "a.wav");
         message_line("%s", "m");
       },
       "\na.wav:\n\rm\n", "\na.wav:\nm\n"},
      {"echo of an answer ends the line",
       [] {
         console_text("overwrite x (yes/no/all)? ");
         console_text("%c\b", 'y');
         end_line();
         message_line("%s", "m");
       },
       "overwrite x (yes/no/all)? y\b\n\rm\n", "overwrite x (yes/no/all)? y\b\nm\n"},
      {"long message kept whole", [&] { message_line("[%s]", long_text.c_str()); }, "\r[" + long_text + "]\n",
       "[" + long_text + "]\n"},
      {"line of exactly the short buffer", [] { message_line("%511d", 7); },
       "\r" + std::string(510, ' ') + "7\n", std::string(510, ' ') + "7\n"},
      {"one past it", [] { message_line("%512d", 7); }, "\r" + std::string(511, ' ') + "7\n",
       std::string(511, ' ') + "7\n"},
      {"end of line", [] { end_line(); }, "\n", "\n"},
      {"an open line is finished", [] {
         console_text("creating x,");
         finish_console_line();
         finish_console_line();
       },
       "creating x,\n", "creating x,\n"},
      {"progress: each rounded percentage once",
       [] {
         ProgressText progress;
         progress.start();
         for (uint64_t done : {1, 2, 50, 51, 199, 200}) progress.show(done, 200);
       },
       "   0% done..." + back + "  1% done..." + back + " 25% done..." + back + " 26% done..." + back +
           "100% done...",
       ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stderr_of(c.run, true), c.terminal) << c.what;
    EXPECT_EQ(stderr_of(c.run, false), c.log) << c.what;
  }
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
    std::raise(SIGHUP);
    if (break_signal() != SIGHUP) return 7;
    std::raise(SIGINT);  // the first break counts
    if (break_signal() != SIGHUP) return 8;
    return 0;
  });
  EXPECT_EQ(failed_step, 0);
}

// The end of a program: by the break signal that came, with its default
// action, so that a shell sees 128 + its number; with the status when none
// came; and a break signal ignored from the start sets nothing and stays
// ignored, also at the end.
TEST(Console, EndProgramByTheBreakSignal) {
  struct Case {
    const char* what;
    int ignored_at_start;  // 0: none
    int raised;            // 0: none
    int status;            // as a shell shows it
  } cases[] = {
      {"no break", 0, 0, 7},
      {"SIGINT", 0, SIGINT, 128 + SIGINT},
      {"SIGTERM", 0, SIGTERM, 128 + SIGTERM},
      {"SIGHUP", 0, SIGHUP, 128 + SIGHUP},
      {"SIGHUP ignored, as under nohup", SIGHUP, SIGHUP, 7},
      {"SIGINT ignored, as in a background job", SIGINT, SIGINT, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in_child([&] {
                for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
                if (c.ignored_at_start != 0) std::signal(c.ignored_at_start, SIG_IGN);
                install_break_handlers();
                if (c.raised != 0) std::raise(c.raised);
                if (check_break(false) != (c.raised != 0 && c.raised != c.ignored_at_start)) return 99;
                return end_program(7);
              }),
              c.status)
        << c.what;
  }
}

}  // namespace

namespace {

// A capture keeps a thread's text until it goes and writes it as a log gets
// it, also at a terminal: no progress text, the open line ended, the heading
// first, and nothing at all (not even the heading) when nothing was said.
TEST(Console, CaptureKeepsTheLinesOfOneFile) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "log");
    const std::string text = stderr_of(
        [&] {
          console_text("before");
          {
            ConsoleCapture lines("\nx.wav:\n");
            console_text("creating %s,", "x.tr");
            ProgressText progress;
            progress.start();
            progress.show(50, 100);
            message_line("created %s", "x.tr");
            console_text("open");
            std::fputs("|written meanwhile|", stderr);  // past the console: shows where the block lands
          }
          { ConsoleCapture silent("\nquiet.wav:\n"); }
        },
        terminal);
    EXPECT_EQ(text, "before|written meanwhile|\n\nx.wav:\ncreating x.tr,\ncreated x.tr\nopen\n");
  }
}

// A question in a captured part writes out the heading and what was kept,
// is asked directly (at a terminal with its echo in place), and what follows
// it is kept again, without a second heading.
TEST(Console, QuestionInACapture) {
  const std::string text = stderr_of(
      [] {
        ConsoleCapture lines("\na.wav:\n");
        console_text("overwrite %s (yes/no/all)? ", "a.tr");
        {
          DirectConsole direct;
          EXPECT_TRUE(console_is_terminal());
          console_text("y\b");
          end_line();
        }
        EXPECT_FALSE(console_is_terminal());
        message_line("created a.tr");
      },
      true);
  EXPECT_EQ(text, "\na.wav:\noverwrite a.tr (yes/no/all)? y\b\ncreated a.tr\n");
}

// A break that reaches a thread while its line waits for a full pipe does
// not cut the line.
TEST(Console, ABreakDoesNotCutALine) {
  EXPECT_EQ(in_child([] {
              alarm(10);  // a cut line leaves the reader below waiting
              install_break_handlers();
              int ends[2];
              if (pipe(ends) != 0 || dup2(ends[1], STDERR_FILENO) < 0) return 1;
              set_console_terminal(false);
              const std::string line(200000, 'x');  // far more than a pipe holds
              std::thread writer([&] { message_line("%s", line.c_str()); });
              std::string got;
              char piece[4096];
              while (got.size() < line.size() + 1) {
                // Twice: the second finds a write that has moved nothing yet.
                for (int k = 0; k < 2; ++k) {
                  pthread_kill(writer.native_handle(), SIGINT);
                  usleep(300);
                }
                const ssize_t n = read(ends[0], piece, sizeof piece);
                if (n <= 0) return 2;
                got.append(piece, size_t(n));
              }
              writer.join();
              return got == line + "\n" ? 0 : 3;
            }),
            0);
}

}  // namespace
