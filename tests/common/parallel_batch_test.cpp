// The parallel batch with stand-in file steps: the same exit status as a
// sequential run, checks in input order, the longest files first, files that
// meet one another coded in input order, each file's lines whole, and a
// break that stops every worker.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/parallel_batch.h"
#include "common/break_flag.h"
#include "common/console.h"
#include "support/capture.h"

namespace {

using R = FileResult;

// One stand-in file: what its check and its coding come to, its size and
// what it writes.
struct Fake {
  std::string name;
  R check = R::done, code = R::done;
  uint64_t size = 1;
  std::vector<std::string> writes;
};

Batch batch_of(const std::vector<Fake>& files) {
  Batch batch;
  for (const Fake& f : files) batch.entries.push_back(f.name);
  batch.from_list = true;
  return batch;
}

// Runs the fakes as jobs; records the order of checks and codings.
struct FakeRun {
  explicit FakeRun(std::vector<Fake> f) : files(std::move(f)) {
    for (size_t i = 0; i < files.size(); ++i) index[files[i].name] = i;
  }

  struct Job : FileJob {
    Job(FakeRun& r, const Fake& f) : run(r), fake(f) {}
    FilePlan check(OutputGuard& guard) override {
      if (guard.phase() == GuardPhase::coding) {
        // Checked once more as the coding starts.
        std::lock_guard<std::mutex> hold(run.lock);
        run.rechecked.push_back(fake.name);
      } else {
        run.checked.push_back(fake.name);
      }
      for (const std::string& name : fake.writes)
        if (guard.exists(name)) run.planned_before.push_back(fake.name + ">" + name);
      FilePlan plan;
      plan.result = fake.check;
      plan.size = fake.size;
      plan.writes = fake.writes;
      return plan;
    }
    void release() override { ++run.set_aside; }
    FileResult code_checked(OutputGuard& guard) override {
      EXPECT_NE(guard.phase(), GuardPhase::planning);
      if (run.while_coding) run.while_coding(fake);
      std::lock_guard<std::mutex> hold(run.lock);
      run.coded.push_back(fake.name);
      return fake.code;
    }
    FakeRun& run;
    const Fake& fake;
  };

  int run(unsigned workers, const std::function<void(const Fake&)>& coding = {}) {
    while_coding = coding;
    OutputGuard guard({"wave", {".wav"}}, false);
    return run_parallel_batch(batch_of(files), workers, guard, [&](const std::string& input, const std::string& entry) {
      EXPECT_EQ(input, entry);
      return std::make_unique<Job>(*this, files[index.at(input)]);
    });
  }

  std::vector<Fake> files;
  std::map<std::string, size_t> index;
  std::function<void(const Fake&)> while_coding;
  std::vector<std::string> checked, rechecked, coded, planned_before;
  std::atomic<int> set_aside{0};
  std::mutex lock;
};

TEST(ParallelBatch, Workers) {
  EXPECT_EQ(worker_count(7), 7u);
  EXPECT_GE(worker_count(0), 1u);  // the cores this process may use
  // One file, or a pipe or device among the inputs (standard input too): a
  // sequential run.
  Batch batch;
  batch.from_list = true;
  batch.entries = {"a"};
  EXPECT_EQ(batch_workers(batch, 4), 1u);
  batch.entries = {"a", "/dev/null"};
  EXPECT_EQ(batch_workers(batch, 4), 1u);
  batch.entries = {"-", "a"};
  EXPECT_EQ(batch_workers(batch, 4), 1u);
  batch.entries = {"a", "b"};
  EXPECT_EQ(batch_workers(batch, 4), 4u);
  // No more workers than the limit on open files lets hold their files.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max == RLIM_INFINITY || saved.rlim_max >= 40) {
    rlimit low = saved;
    low.rlim_cur = 40;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const unsigned workers = batch_workers(batch, 30);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_GE(workers, 1u);
    EXPECT_LE(workers, 6u);
  }
}

TEST(ParallelBatch, ExitStatusAsInASequentialRun) {
  struct Case {
    std::vector<std::pair<R, R>> results;  // check, code
    int status;
  };
  const Case cases[] = {
      {{{R::done, R::done}, {R::done, R::done}, {R::done, R::done}}, 0},
      {{{R::declined, R::done}, {R::done, R::done}, {R::declined, R::done}}, 0},
      {{{R::failed, R::done}, {R::done, R::done}, {R::done, R::done}}, 1},
      {{{R::done, R::done}, {R::done, R::failed}, {R::done, R::done}}, 1},
      {{{R::done, R::declined}, {R::done, R::done}, {R::done, R::done}}, 0},
      {{{R::done, R::done}, {R::done, R::stop_batch}, {R::done, R::done}}, 1},
  };
  for (const Case& c : cases) {
    std::vector<Fake> files;
    for (size_t i = 0; i < c.results.size(); ++i)
      files.push_back({"f" + std::to_string(i), c.results[i].first, c.results[i].second, 1, {}});
    // The same files in sequence.
    {
      FakeRun run(files);
      OutputGuard guard({"wave", {".wav"}}, false);
      int sequential = -1;
      stderr_of([&] {
        sequential = run_jobs_in_sequence(batch_of(files), guard, [&](const std::string& input, const std::string&) {
          return std::make_unique<FakeRun::Job>(run, run.files[run.index.at(input)]);
        });
      });
      EXPECT_EQ(sequential, c.status);
      EXPECT_EQ(run.set_aside, 0) << "a sequential run codes each file as its check left it";
    }
    for (unsigned workers : {1u, 3u}) {
      FakeRun run(files);
      int status = -1;
      stderr_of([&] { status = run.run(workers); });
      EXPECT_EQ(status, c.status) << workers << " workers";
      // Every check let go of its files before the coding, and each file is
      // checked again as its coding starts.
      EXPECT_EQ(size_t(run.set_aside), run.checked.size());
      std::vector<std::string> rechecked = run.rechecked, coded = run.coded;
      std::sort(rechecked.begin(), rechecked.end());
      std::sort(coded.begin(), coded.end());
      EXPECT_EQ(rechecked, coded);
      // Only what passed its check is coded.
      for (size_t i = 0; i < files.size(); ++i) {
        const bool coded = std::find(run.coded.begin(), run.coded.end(), files[i].name) != run.coded.end();
        if (files[i].check != R::done) {
          EXPECT_FALSE(coded) << files[i].name;
        }
      }
    }
  }
}

TEST(ParallelBatch, OrderOfChecksAndCoding) {
  // b is the longest; c writes what a writes, and d writes a's input, so a,
  // c and d meet one another and go in input order in one unit (8 bytes).
  FakeRun run({{"a", R::done, R::done, 1, {"out/x"}},
               {"b", R::done, R::done, 5, {"out/y"}},
               {"c", R::done, R::done, 3, {"out/x"}},
               {"d", R::done, R::done, 4, {"a"}},
               {"e", R::done, R::done, 2, {"out/e"}}});
  stderr_of([&] { EXPECT_EQ(run.run(1), 0); });
  EXPECT_EQ(run.checked, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(run.coded, (std::vector<std::string>{"a", "c", "d", "b", "e"}));
  // What an earlier file writes counts as there for a later one.
  EXPECT_EQ(run.planned_before, (std::vector<std::string>{"c>out/x"}));
}

// Several files at once, each with a status line and two lines: every
// file's lines arrive together, whole, and under its heading.
TEST(ParallelBatch, EachFilesLinesWhole) {
  std::vector<Fake> files;
  for (int i = 0; i < 12; ++i) files.push_back({"f" + std::to_string(i), R::done, R::done, 1, {}});
  FakeRun run(files);
  std::atomic<int> busy{0}, most{0};
  const std::string text = stderr_of(
      [&] {
        run.run(4, [&](const Fake& f) {
          const int now = ++busy;
          for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
          }
          console_text("creating %s,", f.name.c_str());
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          message_line("first %s", f.name.c_str());
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          message_line("second %s", f.name.c_str());
          --busy;
        });
      },
      true);
  EXPECT_GT(most.load(), 1);
  // Every file's block is there once, in one piece, and nothing else.
  size_t blocks_length = 0;
  for (const Fake& f : files) {
    const std::string block =
        "\n" + f.name + ":\ncreating " + f.name + ",\nfirst " + f.name + "\nsecond " + f.name + "\n";
    const size_t at = text.find(block);
    EXPECT_NE(at, std::string::npos) << f.name << "\n" << text;
    EXPECT_EQ(text.find(block, at + 1), std::string::npos) << f.name;
    blocks_length += block.size();
  }
  EXPECT_EQ(text.size(), blocks_length) << text;
  EXPECT_EQ(run.coded.size(), files.size());
}

// In a child process, where the break handlers can be installed: returns
// whether `body` returned true, with a time limit against a hang.
// `ignored` is a signal the child starts with ignored (0: none).
bool in_child(const std::function<bool()>& body, int ignored = 0) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    if (ignored != 0) signal(ignored, SIG_IGN);
    install_break_handlers();
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ParallelBatch, BreakStartsNoOtherFile) {
  // During the coding: the file in progress ends as it will; the others are
  // counted.
  EXPECT_TRUE(in_child([] {
    FakeRun run({{"a", R::done, R::done, 3, {}}, {"b", R::done, R::done, 2, {}}, {"c", R::done, R::done, 1, {}}});
    int status = -1;
    const std::string text = stderr_of([&] { status = run.run(1, [](const Fake&) { std::raise(SIGINT); }); });
    return status == 1 && run.coded == std::vector<std::string>{"a"} &&
           text == "interrupted: 2 files not started\n";
  }));
  // During the checks: nothing is coded.
  EXPECT_TRUE(in_child([] {
    FakeRun run({{"a", R::done, R::done, 1, {}}, {"b", R::done, R::done, 1, {}}, {"c", R::done, R::done, 1, {}}});
    struct RaisingJob : FakeRun::Job {
      using FakeRun::Job::Job;
      FilePlan check(OutputGuard& guard) override {
        if (fake.name == "b") std::raise(SIGINT);
        return FakeRun::Job::check(guard);
      }
    };
    OutputGuard guard({"wave", {".wav"}}, false);
    int status = -1;
    const std::string text = stderr_of([&] {
      status = run_parallel_batch(batch_of(run.files), 2, guard, [&](const std::string& input, const std::string&) {
        return std::make_unique<RaisingJob>(run, run.files[run.index.at(input)]);
      });
    });
    const std::vector<std::string>& coded = run.coded;
    return status == 1 && coded.empty() && text == "interrupted: c and any later files not started\n";
  }));
}

// A worker that waits in a read (a stalled pipe) is woken by a break that
// reached another thread, and gives up its file; also by a SIGTERM when
// SIGINT was ignored from the start.
TEST(ParallelBatch, BreakWakesAWorkerThatWaits) {
  for (const auto& [sent, ignored] : {std::pair{SIGINT, 0}, std::pair{SIGTERM, int(SIGINT)}}) {
    EXPECT_TRUE(in_child([sent = sent] {
      int pipe_ends[2];
      if (pipe(pipe_ends) != 0) return false;
      FakeRun run({{"a", R::done, R::failed, 2, {}}, {"b", R::done, R::done, 1, {}}});
      std::atomic<bool> woken{false};
      std::thread breaker([sent] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(getpid(), sent);  // reaches the main thread, which is free to take it
      });
      int status = -1;
      stderr_of([&] {
        status = run.run(2, [&](const Fake& f) {
          if (f.name != "a") return;
          char byte;
          while (read(pipe_ends[0], &byte, 1) < 0 && !check_break(false)) {
          }
          woken = true;
        });
      });
      breaker.join();
      return status == 1 && woken;
    }, ignored)) << strsignal(sent);
  }
}

}  // namespace
