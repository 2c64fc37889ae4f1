// The parallel batch (--jobs): several files of a batch coded at once.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/batch.h"

// Files are independent, so a batch may code several at once, one per
// worker thread. The user sees the same run as a sequential one, in another
// order: every refusal and question comes first, in input order, on the
// main thread (`check`); then the files that may go on are coded by the
// workers (`code`), the longest first, and each file's lines appear
// together, whole, when it is done. The exit status is that of the same
// batch run in sequence.

// How many workers "--jobs=N" asks for: N, or for 0 the cores this process
// may run on.
unsigned worker_count(unsigned jobs);

// How many workers code `batch`: one (a sequential run, exactly as without
// the option) for a single file or when any input is a pipe or a device,
// which can be read only once, else worker_count(jobs), or fewer when the
// limit on open files would not let that many hold their files.
unsigned batch_workers(const Batch& batch, unsigned jobs);

// The outputs planned by the files checked so far. An output that an
// earlier file of the batch will write counts as existing for a later one,
// as it would in a sequential run (it is asked about, or refused). Names
// are compared by their directory (device and inode) and last component.
class PlannedNames {
 public:
  bool contains(const std::string& name) const;
  void add(const std::string& name);

 private:
  std::set<std::string> keys_;
};

// What the check of one file found before coding starts.
struct FilePlan {
  FileResult result = FileResult::done;  // anything but done: the file is finished
  std::vector<std::string> writes;       // the names of the outputs it will write
  uint64_t size = 0;                     // the bytes it will read (the longest go first)
};

struct ParallelSteps {
  // On the main thread, in input order: every refusal and question that
  // comes before anything is created; nothing is written. `earlier` holds
  // the outputs of the files checked before.
  std::function<FilePlan(const std::string& input, const std::string& entry, const PlannedNames& earlier)> check;
  // On a worker: the file's whole work, with every question answered.
  FileStep code;
};

// Runs the batch with up to `workers` files at once. Files that share a
// name (one writes what another writes or reads) are coded one after the
// other in input order, by the same worker, so that they meet as in a
// sequential run. A break stops every worker (each file in progress is given
// up, its outputs removed) and starts no other file ("interrupted: %zu
// files not started"); a file that stops the batch starts no other.
int run_parallel_batch(const Batch& batch, unsigned workers, const ParallelSteps& steps);

// One file's work as both programs hand it to a batch. `run` does all of
// it, asking before an existing output is replaced unless `yes_to_all` is
// set (the answer "all" sets it); `check` is its part before anything is
// created, as ParallelSteps::check.
struct FileWork {
  std::function<FileResult(const std::string& input, const std::string& entry, bool& yes_to_all)> run;
  std::function<FilePlan(const std::string& input, const std::string& entry, bool& yes_to_all,
                         const PlannedNames& earlier)>
      check;
};

// Runs the batch with batch_workers(batch, jobs) workers: with one, in
// sequence (run_batch); with more, in parallel, the checks asking every
// question and each file then run with its questions answered.
int run_files(const Batch& batch, unsigned jobs, bool yes_to_all, const FileWork& work);

// Whether `name` exists, or will once an `earlier` file of a parallel batch
// (none: null) has written it.
bool exists_or_planned(const std::string& name, const PlannedNames* earlier);

// An output that an earlier file of this run has written (or, in a parallel
// batch, will write) is never replaced, whatever -y or an answer says: of two
// sources that give one output name only the second's audio would be kept,
// and with -d neither source. Reports the refusal ("%s is the output of an
// earlier file, not overwritten") and returns true.
bool refuses_earlier_output(const std::string& name, const PlannedNames* earlier);
