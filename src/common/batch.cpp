#include "common/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include "common/console.h"
#include "common/file_calls.h"
#include "common/file_names.h"
#include "common/file_rules.h"
#include "common/list_files.h"
#include "common/wildcards.h"

// "--help" or "--version", whichever comes first before "--"; null for none.
static const char* long_option(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == END_OF_OPTIONS) break;
    if (arg == "--help" || arg == "--version") return arg.c_str();
  }
  return nullptr;
}

std::vector<std::string> start_program(int argc, char** argv, const ProgramTexts& texts, bool& answered) {
  open_missing_standard_handles();
  install_break_handlers();
  process_umask();  // read while no other thread creates files
  std::atexit(finish_console_line);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  answered = false;
  if (const char* asked = long_option(args)) {
    if (std::string(asked) == "--help") {
      texts.print_usage();
    } else {
      std::printf("%s %s\n", texts.name, texts.version);
      std::fflush(stdout);
    }
    answered = true;
    return {};
  }
  texts.print_banner();
  return args;
}

bool take_file_argument(const std::string& arg, FileArguments& files) {
  if (!files.has_input) {
    files.input_spec = arg;
    files.has_input = true;
  } else if (!files.has_output) {
    files.output_spec = arg;
    files.has_output = true;
  } else {
    message_line("extra unknown argument: %s !", arg.c_str());
    return false;
  }
  return true;
}

constexpr const char* JOBS_OPTION = "--jobs";

bool read_jobs_option(const std::string& arg, unsigned& jobs) {
  const std::string prefix = std::string(JOBS_OPTION) + "=";
  bool ok = arg.size() > prefix.size() && arg.size() <= prefix.size() + 5 && arg.compare(0, prefix.size(), prefix) == 0;
  unsigned value = 0;
  for (size_t i = prefix.size(); ok && i < arg.size(); ++i) {
    ok = arg[i] >= '0' && arg[i] <= '9';
    value = value * 10 + unsigned(arg[i] - '0');
  }
  if (!ok) {
    message_line("--jobs=n takes a number n (0 = one per core)!");
    return false;
  }
  jobs = value;
  return true;
}

// "--jobs", with or without "=N".
static bool is_jobs_option(const std::string& arg) {
  const size_t length = std::char_traits<char>::length(JOBS_OPTION);
  return arg.compare(0, length, JOBS_OPTION) == 0 && (arg.size() == length || arg[length] == '=');
}

bool read_argument_list(const std::vector<std::string>& args, FileArguments& files,
                        const std::function<void(const char* letters)>& read_group) {
  bool ok = true;
  bool options_ended = false;
  for (const std::string& arg : args) {
    if (!options_ended && arg == END_OF_OPTIONS)
      options_ended = true;
    else if (!options_ended && is_jobs_option(arg))
      ok = read_jobs_option(arg, files.jobs) && ok;
    else if (!options_ended && is_option_group(arg))
      read_group(arg.c_str() + 1);
    else if (!take_file_argument(arg, files))
      ok = false;
  }
  return ok;
}

OutputPlan plan_outputs(bool has_spec, const std::string& spec, bool spec_is_path) {
  OutputPlan plan;
  plan.has_spec = has_spec;
  plan.is_path = has_spec && spec_is_path;
  plan.spec = has_spec ? spec : std::string();
  plan.append_extension = !has_spec || plan.is_path || find_extension(spec) == std::string::npos;
  return plan;
}

std::string output_base_name(const OutputPlan& plan, const std::string& entry, const std::string& input) {
  if (plan.is_path) return plan.spec + without_extension(last_component(entry));
  if (!plan.has_spec) return without_extension(input);
  return plan.spec;
}

std::string input_name(const Batch& batch, const std::string& entry) {
  return batch.from_list ? entry : batch.directory + entry;
}

bool find_inputs(std::string& spec, const char* default_extension, Batch& batch) {
  if (!spec.empty() && spec[0] == '@') {
    const std::string list_name = spec.substr(1);
    if (!read_name_list(list_name, batch.entries)) {
      message_line("file %s not found!", list_name.c_str());
      return false;
    }
    batch.from_list = true;
    return true;
  }
  if (default_extension != nullptr) spec = with_default_extension(spec, default_extension);
  batch.directory = directory_part(spec);
  for (const FoundEntry& found : find_matching_files(spec))
    if (!found.is_directory) batch.entries.push_back(found.name);
  return true;
}

bool read_output_spec(std::string& spec) {
  if (spec.empty() || spec[0] != '@') return true;
  const std::string list_name = spec.substr(1);
  if (!read_first_name(list_name, spec)) {
    message_line("file %s not found!", list_name.c_str());
    return false;
  }
  if (spec.empty()) {
    message_line("output spec file is empty!");
    return false;
  }
  return true;
}

int report_no_inputs(const Batch& batch, const std::string& spec) {
  if (batch.from_list || has_wildcards(spec)) {
    message_line("nothing to do!");
    // An empty list asked for nothing; a pattern asked for files that are
    // not there.
    return batch.from_list ? 0 : 1;
  }
  message_line("file %s not found!", spec.c_str());
  return 1;
}

bool plan_batch_outputs(Batch& batch, bool has_output, std::string& output_spec, bool check_path) {
  const bool is_path = has_output && check_path && check_output_path(output_spec);
  if (batch.entries.size() > 1 && has_output && check_path && !is_path) {
    message_line("%s is not a valid output path", output_spec.c_str());
    return false;
  }
  batch.plan = plan_outputs(has_output, output_spec, is_path);
  // A device or a FIFO named as the output (/dev/null) is used as it is.
  if (has_output && !is_path && names_special_file(output_spec)) batch.plan.append_extension = false;
  return true;
}

int run_batch(const Batch& batch, const FileStep& step) {
  BatchStatus status;
  for (const std::string& entry : batch.entries) {
    const std::string input = input_name(batch, entry);
    if (check_break(false)) {
      // A break that came after the last block of a file let it finish.
      message_line("interrupted: %s and any later files not started", input.c_str());
      status.failed = true;
      break;
    }
    if (batch.entries.size() > 1) console_text("\n%s:\n", input.c_str());
    status.add(step(input, entry));
    if (status.stopped) break;
  }
  return status.failed ? 1 : 0;
}

unsigned worker_count(unsigned jobs) {
  if (jobs != 0) return jobs;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0) return unsigned(CPU_COUNT(&cpus));
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

unsigned batch_workers(const Batch& batch, unsigned jobs) {
  if (batch.entries.size() <= 1) return 1;
  for (const std::string& entry : batch.entries)
    if (names_special_file(input_name(batch, entry))) return 1;
  return worker_count(jobs);
}

bool PlannedNames::contains(const std::string& name) const {
  return keys_.count(entry_key(name)) != 0;
}

void PlannedNames::add(const std::string& name) { keys_.insert(entry_key(name)); }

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
  WorkerPool(const Batch& batch, const std::vector<std::string>& inputs, std::vector<WorkUnit> units,
             const FileStep& code)
      : batch_(batch), inputs_(inputs), units_(std::move(units)), code_(code) {}

  // Runs the units on up to `workers` threads and waits for them; a break
  // is passed on to every worker that is still busy (it interrupts a file
  // call that waits). Adds the files' results to `status`.
  void run(unsigned workers, BatchStatus& status) {
    workers = std::max(1u, std::min<unsigned>(workers, unsigned(units_.size())));
    std::vector<std::thread> threads;
    busy_ = std::make_unique<std::atomic<bool>[]>(workers);
    for (unsigned w = 0; w < workers; ++w) {
      busy_[w] = true;
      try {
        threads.emplace_back([this, w] { work(w); });
      } catch (const std::system_error&) {
        busy_[w] = false;
        break;  // as many as the system gives
      }
    }
    if (threads.empty()) {
      busy_[0] = true;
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
      for (size_t w = 0; w < threads.size(); ++w)
        if (busy_[w]) ::pthread_kill(threads[w].native_handle(), SIGINT);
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
          ConsoleCapture lines("\n" + inputs_[i] + ":\n");
          result = code_(inputs_[i], batch_.entries[i]);
        }
        std::lock_guard<std::mutex> hold(lock_);
        status_.add(result);
      }
    }
    std::lock_guard<std::mutex> hold(lock_);
    busy_[w] = false;
    ++done_workers_;
    done_.notify_all();
  }

  void count_not_started(size_t n) {
    std::lock_guard<std::mutex> hold(lock_);
    not_started_ += n;
  }

  const Batch& batch_;
  const std::vector<std::string>& inputs_;
  const std::vector<WorkUnit> units_;
  const FileStep& code_;
  std::atomic<size_t> next_unit_{0};
  std::unique_ptr<std::atomic<bool>[]> busy_;
  std::mutex lock_;
  std::condition_variable done_;
  size_t done_workers_ = 0;
  size_t not_started_ = 0;
  BatchStatus status_;
};

}  // namespace

int run_parallel_batch(const Batch& batch, unsigned workers, const ParallelSteps& steps) {
  BatchStatus status;
  std::vector<std::string> inputs;
  UnitBuilder builder;
  PlannedNames planned;
  bool checked_all = true;
  for (size_t i = 0; i < batch.entries.size(); ++i) {
    inputs.push_back(input_name(batch, batch.entries[i]));
    if (check_break(false)) {
      message_line("interrupted: %s and any later files not started", inputs[i].c_str());
      status.failed = true;
      checked_all = false;
      break;
    }
    FilePlan plan;
    {
      // The heading shows only when the check has something to say.
      ConsoleCapture lines("\n" + inputs[i] + ":\n");
      plan = steps.check(inputs[i], batch.entries[i], planned);
    }
    if (plan.result != FileResult::done) {
      status.add(plan.result);
      if (status.stopped) {
        checked_all = false;
        break;
      }
      continue;
    }
    std::vector<std::string> names = plan.writes;
    for (const std::string& name : plan.writes) planned.add(name);
    names.push_back(inputs[i]);
    builder.add(i, names, plan.size);
  }
  // A check that stops the batch, or a break, leaves nothing to code.
  if (checked_all) {
    std::vector<WorkUnit> units = builder.units();
    if (!units.empty()) WorkerPool(batch, inputs, std::move(units), steps.code).run(workers, status);
  }
  return status.failed ? 1 : 0;
}
