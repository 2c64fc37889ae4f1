#include "common/file_job.h"

#include "common/break_flag.h"
#include "common/console.h"
#include "common/parallel_batch.h"

#include <optional>

int run_jobs_in_sequence(const Batch& batch, OutputGuard& guard, const JobMaker& make) {
  guard.set_phase(GuardPhase::sequential);
  BatchStatus status;
  for (const std::string& entry : batch.entries) {
    const std::string input = input_name(batch, entry);
    if (check_break(false)) {
      // A break that came after the last block of a file let it finish.
      message_line("interrupted: %s and any later files not started", input.c_str());
      status.failed = true;
      break;
    }
    FileResult result;
    {
      // Quiet, a file is named only when it has something to say.
      std::optional<ConsoleCapture> lines;
      if (console_quiet())
        lines.emplace(file_heading(input));
      else if (batch.entries.size() > 1)
        console_text("%s", file_heading(input).c_str());
      result = run_job(*make(input, entry), guard);
    }
    status.add(result);
    if (status.stopped) break;
  }
  return status.failed ? 1 : 0;
}

int run_jobs(const Batch& batch, unsigned jobs, OutputGuard& guard, const JobMaker& make) {
  const unsigned workers = batch_workers(batch, jobs);
  if (workers <= 1) return run_jobs_in_sequence(batch, guard, make);
  return run_parallel_batch(batch, workers, guard, make);
}
