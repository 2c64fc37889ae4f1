// One file of a batch, as both programs code it, and the run over every
// file of a batch. A job has two steps: `check` (every refusal and question,
// before anything is created) and `code` (the outputs made and written). A
// sequential run checks and codes each file in turn; a parallel batch
// checks every file first, in input order, and codes those that may go on
// on its workers. The same two steps serve both.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/file_result.h"
#include "common/inputs.h"
#include "common/output_guard.h"

// What the check of one file found.
struct FilePlan {
  FileResult result = FileResult::done;  // anything but done: the file is finished
  std::vector<std::string> writes;       // the names of the outputs it will write
  uint64_t size = 0;                     // the bytes it will read (the longest go first)
};

class FileJob {
 public:
  virtual ~FileJob() = default;

  // Opens the file's inputs and asks `guard` about its outputs (the guard's
  // phase tells a sequential run from a parallel batch's planning or
  // coding). Creates and writes nothing. Reports each refusal with its line.
  virtual FilePlan check(OutputGuard& guard) = 0;

  // Closes what check opened: a parallel batch checks every file before it
  // codes any, and holds none of them open meanwhile.
  void set_aside() {
    release();
    set_aside_ = true;
  }

  // After a check that came to done: creates the outputs, codes the file,
  // publishes the outputs through `guard`, reports the result. A job that
  // was set aside is checked once more first (in the coding phase, which
  // asks nothing): what earlier files did may have changed what its names
  // reach.
  FileResult code(OutputGuard& guard) {
    if (set_aside_) {
      set_aside_ = false;
      const FileResult checked = check(guard).result;
      if (checked != FileResult::done) return checked;
    }
    return code_checked(guard);
  }

 protected:
  // What set_aside closes.
  virtual void release() = 0;
  // code, once the file's check holds.
  virtual FileResult code_checked(OutputGuard& guard) = 0;

 private:
  bool set_aside_ = false;
};

// One job on its own: check, then code when the check came to done.
inline FileResult run_job(FileJob& job, OutputGuard& guard) {
  const FileResult checked = job.check(guard).result;
  return checked == FileResult::done ? job.code(guard) : checked;
}

// The job for one input: its full name and the entry it came from.
using JobMaker = std::function<std::unique_ptr<FileJob>(const std::string& input, const std::string& entry)>;

// Runs every file of `batch`, with up to `jobs` files at once (0: one per
// core; see batch_workers). In sequence: a break before a file fails the
// run and starts no other ("interrupted: %s and any later files not
// started"), each file is headed by file_heading when there are several
// (quiet: when it has something to say, also alone), and a
// file that stops the batch starts no other. Returns the exit status: 1
// when any file failed, else 0.
int run_jobs(const Batch& batch, unsigned jobs, OutputGuard& guard, const JobMaker& make);

// The line that heads a file's lines in a batch: "\n%s:\n", or "%s:\n"
// when the console is quiet (where it heads only a file that failed).
// (Quiet, there are no other lines to keep it apart from.)
inline std::string file_heading(const std::string& input) {
  return (console_quiet() ? "" : "\n") + input + ":\n";
}

// The same in sequence, whatever the number of files.
int run_jobs_in_sequence(const Batch& batch, OutputGuard& guard, const JobMaker& make);
