#include "common/parallel_batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <signal.h>

#include "common/break_flag.h"
#include "common/console.h"
#include "common/file_calls.h"
#include "common/file_names.h"
#include "common/file_steps.h"

unsigned worker_count(unsigned jobs) {
  if (jobs != 0) return jobs;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0) return unsigned(CPU_COUNT(&cpus));
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

// A worker holds up to four files open at once (the source and its
// correction file, the output and its correction file); a few more are the
// program's own. More workers than the descriptor limit allows would fail
// files that a sequential run codes.
constexpr unsigned FILES_PER_WORKER = 4;
constexpr unsigned FILES_OF_THE_PROGRAM = 16;

unsigned workers_within_file_limit(unsigned workers) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return workers;
  const uint64_t room = limit.rlim_cur > FILES_OF_THE_PROGRAM ? limit.rlim_cur - FILES_OF_THE_PROGRAM : 0;
  const uint64_t most = std::max<uint64_t>(1, room / FILES_PER_WORKER);
  return unsigned(std::min<uint64_t>(workers, most));
}

unsigned batch_workers(const Batch& batch, unsigned jobs) {
  if (batch.entries.size() <= 1) return 1;
  for (const std::string& entry : batch.entries) {
    const std::string input = input_name(batch, entry);
    if (is_standard_stream(input) || names_special_file(input)) return 1;
  }
  return workers_within_file_limit(worker_count(jobs));
}

namespace {

// Files coded one after the other by one worker, in input order.
struct WorkUnit {
  std::vector<size_t> files;
  uint64_t size = 0;
};

// Groups the files that passed their check: a file that names what an
// earlier one writes or reads (by entry_key) joins its unit, and units that
// a file links are merged.
class UnitBuilder {
 public:
  void add(size_t file, const std::vector<std::string>& names, uint64_t size) {
    size_t unit = parent_.size();
    parent_.push_back(unit);
    files_.push_back({file});
    sizes_.push_back(size);
    for (const std::string& name : names) {
      const std::string key = entry_key(name);
      auto found = unit_of_.find(key);
      if (found == unit_of_.end()) {
        unit_of_.emplace(key, unit);
        continue;
      }
      const size_t other = root(found->second), mine = root(unit);
      if (other == mine) continue;
      // The earlier unit takes in the later one.
      const size_t keep = std::min(other, mine), gone = std::max(other, mine);
      parent_[gone] = keep;
      files_[keep].insert(files_[keep].end(), files_[gone].begin(), files_[gone].end());
      files_[gone].clear();
      sizes_[keep] += sizes_[gone];
      sizes_[gone] = 0;
    }
  }

  // The units, the longest first (in input order among equals).
  std::vector<WorkUnit> units() {
    std::vector<WorkUnit> out;
    for (size_t u = 0; u < parent_.size(); ++u) {
      if (parent_[u] != u) continue;
      std::sort(files_[u].begin(), files_[u].end());
      out.push_back({files_[u], sizes_[u]});
    }
    std::stable_sort(out.begin(), out.end(), [](const WorkUnit& a, const WorkUnit& b) { return a.size > b.size; });
    return out;
  }

 private:
  size_t root(size_t u) {
    while (parent_[u] != u) u = parent_[u] = parent_[parent_[u]];
    return u;
  }

  std::vector<size_t> parent_;
  std::vector<std::vector<size_t>> files_;
  std::vector<uint64_t> sizes_;
  std::map<std::string, size_t> unit_of_;
};

// The coding part of a parallel batch: workers take units from a shared
// list until it is empty, a break comes or a file stops the batch.
class WorkerPool {
 public:
  WorkerPool(const std::vector<std::string>& inputs, std::vector<std::unique_ptr<FileJob>>& jobs,
             std::vector<WorkUnit> units, OutputGuard& guard)
      : inputs_(inputs), jobs_(jobs), units_(std::move(units)), guard_(guard) {}

  // Runs the units on up to `workers` threads and waits for them; a break
  // is passed on to every worker that is still busy (it interrupts a file
  // call that waits). Adds the files' results to `status`.
  void run(unsigned workers, BatchStatus& status) {
    workers = std::max(1u, std::min<unsigned>(workers, unsigned(units_.size())));
    std::vector<std::thread> threads;
    busy_.assign(workers, 1);
    for (unsigned w = 0; w < workers; ++w) {
      try {
        threads.emplace_back([this, w] { work(w); });
      } catch (const std::system_error&) {
        break;  // as many as the system gives
      }
    }
    if (threads.empty()) {
      work(0);
    } else {
      wait_for(threads);
    }
    for (std::thread& t : threads) t.join();
    status.failed = status.failed || status_.failed;
    status.stopped = status.stopped || status_.stopped;
    // Files a break kept from starting fail the run, as in a sequential one.
    if (check_break(false) && not_started_ > 0) {
      message_line("interrupted: %zu file%s not started", not_started_, not_started_ == 1 ? "" : "s");
      status.failed = true;
    }
  }

 private:
  void wait_for(std::vector<std::thread>& threads) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      if (done_workers_ == threads.size()) return;
      done_.wait_for(hold, std::chrono::milliseconds(50));
      if (!check_break(false)) continue;
      // The signal that came is one the program handles (an ignored one
      // would wake nobody), and the flag keeps it.
      for (size_t w = 0; w < threads.size(); ++w)
        if (busy_[w]) ::pthread_kill(threads[w].native_handle(), break_signal());
    }
  }

  bool go_on() {
    std::lock_guard<std::mutex> hold(lock_);
    return !status_.stopped && !check_break(false);
  }

  void work(unsigned w) {
    for (;;) {
      const size_t u = next_unit_.fetch_add(1);
      if (u >= units_.size()) break;
      const std::vector<size_t>& files = units_[u].files;
      for (size_t k = 0; k < files.size(); ++k) {
        if (!go_on()) {
          count_not_started(files.size() - k);
          break;
        }
        const size_t i = files[k];
        FileResult result;
        {
          ConsoleCapture lines(file_heading(inputs_[i]));
          result = jobs_[i]->code(guard_);
          jobs_[i].reset();
        }
        std::lock_guard<std::mutex> hold(lock_);
        status_.add(result);
      }
    }
    std::lock_guard<std::mutex> hold(lock_);
    busy_[w] = 0;
    ++done_workers_;
    done_.notify_all();
  }

  void count_not_started(size_t n) {
    std::lock_guard<std::mutex> hold(lock_);
    not_started_ += n;
  }

  const std::vector<std::string>& inputs_;
  std::vector<std::unique_ptr<FileJob>>& jobs_;
  const std::vector<WorkUnit> units_;
  OutputGuard& guard_;
  std::atomic<size_t> next_unit_{0};
  std::vector<char> busy_;  // per worker, under the lock once threads run
  std::mutex lock_;
  std::condition_variable done_;
  size_t done_workers_ = 0;
  size_t not_started_ = 0;
  BatchStatus status_;
};

}  // namespace

int run_parallel_batch(const Batch& batch, unsigned workers, OutputGuard& guard, const JobMaker& make) {
  BatchStatus status;
  std::vector<std::string> inputs;
  std::vector<std::unique_ptr<FileJob>> jobs(batch.entries.size());
  UnitBuilder builder;
  bool checked_all = true;
  guard.set_phase(GuardPhase::planning);
  for (size_t i = 0; i < batch.entries.size(); ++i) {
    inputs.push_back(input_name(batch, batch.entries[i]));
    if (check_break(false)) {
      message_line("interrupted: %s and any later files not started", inputs[i].c_str());
      status.failed = true;
      checked_all = false;
      break;
    }
    std::unique_ptr<FileJob> job = make(inputs[i], batch.entries[i]);
    FilePlan plan;
    {
      // The heading shows only when the check has something to say.
      ConsoleCapture lines(file_heading(inputs[i]));
      plan = job->check(guard);
      job->set_aside();
    }
    if (plan.result != FileResult::done) {
      status.add(plan.result);
      if (status.stopped) {
        checked_all = false;
        break;
      }
      continue;
    }
    guard.plan(plan.writes);
    std::vector<std::string> names = plan.writes;
    names.push_back(inputs[i]);
    builder.add(i, names, plan.size);
    jobs[i] = std::move(job);
  }
  // A check that stops the batch, or a break, leaves nothing to code.
  if (checked_all) {
    std::vector<WorkUnit> units = builder.units();
    guard.set_phase(GuardPhase::coding);
    if (!units.empty()) WorkerPool(inputs, jobs, std::move(units), guard).run(workers, status);
  }
  return status.failed ? 1 : 0;
}
