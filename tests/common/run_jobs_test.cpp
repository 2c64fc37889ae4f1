#include "common/file_job.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/break_flag.h"
#include "support/capture.h"

namespace {

// The error stream's text while `run` runs, carriage returns removed.
std::string messages_of(const std::function<void()>& run) { return without_returns(stderr_of(run)); }

// A job whose check passes and whose coding is `step`.
struct StepJob : FileJob {
  explicit StepJob(std::function<FileResult()> s) : step(std::move(s)) {}
  FilePlan check(OutputGuard&) override { return {}; }
  void release() override {}
  FileResult code_checked(OutputGuard&) override { return step(); }
  std::function<FileResult()> step;
};

// Runs `step` as the coding of every file, in sequence.
int run_steps(const Batch& batch, const std::function<FileResult(const std::string&, const std::string&)>& step) {
  OutputGuard guard({"wave", {".wav"}}, false);
  return run_jobs_in_sequence(batch, guard, [&](const std::string& input, const std::string& entry) {
    return std::make_unique<StepJob>([&step, input, entry] { return step(input, entry); });
  });
}

TEST(RunJobs, RunOverEveryInput) {
  struct Case {
    std::vector<FileResult> results;
    int status;
    size_t files_run;
  };
  using R = FileResult;
  const Case cases[] = {
      {{R::done, R::done, R::done}, 0, 3},
      {{R::declined, R::done, R::declined}, 0, 3},  // answered at the terminal: nobody failed
      {{R::failed, R::done, R::done}, 1, 3},
      {{R::done, R::stop_batch, R::done}, 1, 2},
  };
  for (const Case& c : cases) {
    Batch batch;
    batch.directory = "d/";
    batch.entries = {"a", "b", "c"};
    std::vector<std::string> seen;
    std::string headings = messages_of([&] {
      EXPECT_EQ(run_steps(batch,
                          [&](const std::string& input, const std::string& entry) {
                            seen.push_back(input + "=" + entry);
                            return c.results[seen.size() - 1];
                          }),
                c.status);
    });
    ASSERT_EQ(seen.size(), c.files_run);
    EXPECT_EQ(seen[0], "d/a=a");
    EXPECT_EQ(headings.rfind("\nd/a:\n\nd/b:\n", 0), 0u) << headings;
  }
  // A break that lets the file in progress finish stops the batch before
  // the next one, with a line that says so. (In a child process, where the
  // break handlers can be installed.)
  const pid_t pid = fork();
  if (pid == 0) {
    install_break_handlers();
    Batch batch;
    batch.entries = {"a", "b"};
    int runs = 0;
    int status = -1;
    const std::string text = messages_of([&] {
      status = run_steps(batch, [&](const std::string&, const std::string&) {
        ++runs;
        std::raise(SIGINT);
        return FileResult::done;
      });
    });
    const bool ok = status == 1 && runs == 1 &&
                    text == "\na:\ninterrupted: b and any later files not started\n";
    _exit(ok ? 0 : 1);
  }
  int child = 0;
  ASSERT_EQ(waitpid(pid, &child, 0), pid);
  EXPECT_TRUE(WIFEXITED(child) && WEXITSTATUS(child) == 0);

  // A single input has no heading.
  Batch one;
  one.entries = {"x"};
  EXPECT_EQ(messages_of([&] { run_steps(one, [](const std::string&, const std::string&) { return FileResult::done; }); }),
            "");
}

}  // namespace
