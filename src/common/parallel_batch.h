// The parallel batch (--jobs): several files of a batch coded at once.
#pragma once

#include "common/file_job.h"

// Files are independent, so a batch may code several at once, one per
// worker thread. The user sees the same run as a sequential one, in another
// order: every refusal and question comes first, in input order, on the
// main thread (each job's check, the guard planning); then the files that
// may go on are coded by the workers (each job's code, the guard coding),
// the longest first, and each file's lines appear together, whole, when it
// is done. The exit status is that of the same batch run in sequence.

// How many workers "--jobs=N" asks for: N, or for 0 the cores this process
// may run on.
unsigned worker_count(unsigned jobs);

// How many workers code `batch`: one (a sequential run, exactly as without
// the option) for a single file or when any input is a pipe or a device,
// which can be read only once, else worker_count(jobs), or fewer when the
// limit on open files would not let that many hold their files.
unsigned batch_workers(const Batch& batch, unsigned jobs);

// Runs the batch with up to `workers` files at once. Files that share a
// name (one writes what another writes or reads) are coded one after the
// other in input order, by the same worker, so that they meet as in a
// sequential run. A break stops every worker (each file in progress is given
// up, its outputs removed) and starts no other file ("interrupted: %zu
// files not started"); a file that stops the batch starts no other.
int run_parallel_batch(const Batch& batch, unsigned workers, OutputGuard& guard, const JobMaker& make);
