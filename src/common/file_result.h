// What became of one file of a batch, in both programs, and what the batch
// makes of it.
#pragma once

enum class FileResult {
  done,        // everything asked for this file was done
  failed,      // this file failed or was skipped; the batch goes on
  stop_batch,  // this file failed so that the batch must stop
  declined,    // an overwrite question was answered "no" at the terminal:
               // skipped, but nobody's failure
};

// The exit status of a batch follows from its files: any file that failed,
// or stopped the batch, makes the run fail.
struct BatchStatus {
  bool failed = false;
  bool stopped = false;

  void add(FileResult result) {
    if (result == FileResult::failed || result == FileResult::stop_batch) failed = true;
    if (result == FileResult::stop_batch) stopped = true;
  }
};
