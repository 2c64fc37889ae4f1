#include "decompressor/unpack_file.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "common/break_flag.h"
#include "common/console.h"
#include "common/file_calls.h"
#include "common/file_channel.h"
#include "common/file_names.h"
#include "common/file_rules.h"
#include "common/file_steps.h"
#include "common/output_guard.h"
#include "decompressor/output_names.h"
#include "decompressor/restore_steps.h"

namespace {

// One compressed file on its way to its output. The owners close the inputs
// and remove an output file on every way out that does not keep it; each
// step reports its own failure once.
struct UnpackRun {
  UnpackRun(const UnpackJob& j, const UnpackOptions& o) : job(j), options(o) {}

  const UnpackJob& job;
  const UnpackOptions& options;
  // Whether the empty correction file's line is left to the coding (a
  // parallel batch's planning check).
  bool quiet_check = false;

  // The compressed file and the correction file beside it.
  OpenedFile input;
  int64_t input_length = 0;
  FileTimes times{};
  int source_permissions = -1;  // what a restored file gets at the end
  CompressedInput stream;
  LocatedHeader located{};
  OpenedFile correction;
  std::string correction_name;
  int64_t correction_read = 0;  // bytes of the correction stream the restore read
  std::string suffix;  // " (+.trc)" while a correction file is in use

  // The output: a file created here, standard output, or none (verify).
  CreatedFile output_file;
  FileHandle output = NO_FILE;
  std::string output_name;
  std::vector<uint8_t> buffer;

  double start_time = 0;
};

// Progress on the console after the status line; a break stops the loop.
class ConsoleProgress : public UnpackProgress {
 public:
  void start() override { text_.start(); }
  void show(uint64_t done, uint64_t total) override { text_.show(done, total); }
  bool stop_requested() override { return check_break(true); }

 private:
  ProgressText text_;
};

// A break interrupts a file call that waits (a FIFO's open, a stalled
// pipe's read), which then fails or comes up short: the failure that follows
// is the break's, and is reported as one.
bool report_break(const UnpackRun& run) {
  if (!check_break(true)) return false;
  message_line("interrupted: %s given up", run.job.input.c_str());
  return true;
}

// A header cut short by a break is given up, not called invalid.
bool report_header_check(const UnpackRun& run, HeaderCheck check) {
  if (check == HeaderCheck::ok) return true;
  if (report_break(run)) return false;
  if (check == HeaderCheck::not_valid) message_line("%s is not a valid Tarsel file!", run.job.input.c_str());
  if (check == HeaderCheck::not_compatible) message_line("not compatible with this version of Tarsel file!");
  return false;
}

// Version 1 and 2 streams carry no checksums; a hybrid one is lossy.
bool result_is_lossy(const StreamHeader& header) {
  if (header.version < 3) return header.hybrid_bits != 0;
  return stream_is_lossy(header);
}

// ---- the compressed file, its header and its correction file

bool open_source(UnpackRun& run) {
  if (!run.input.open(run.job.input)) {
    // Opening a FIFO waits for its writer; a break ends the wait.
    if (!report_break(run)) {
      message_line("can't open file %s!", run.job.input.c_str());
      reason_line();
    }
    return false;
  }
  run.input_length = file_length(run.input.handle());
  run.times = read_file_times(run.input.handle());
  run.source_permissions = file_permissions(run.input.handle());
  run.stream.channel = file_channel<ByteChannel>(run.input.handle());
  return true;
}

// The correction file of that name, when it can belong to the stream. The
// input itself (given as x.trc, or a .trc that links to the compressed
// file) is none, nor is anything of that name that is not a regular file (a
// directory, or a FIFO that would keep the restore waiting for a writer).
// An empty one is none either: the compressor never keeps one, so it
// cannot hold this stream's corrections; that is said, once (a parallel
// batch's check leaves the word to the coding).
void open_correction(UnpackRun& run) {
  run.correction_name = correction_name(run.job.input);
  if (!run.correction.open_regular(run.correction_name)) return;
  if (same_file(file_id(run.correction.handle()), file_id(run.input.handle()))) {
    run.correction.close();
    run.correction_name.clear();
    return;
  }
  if (file_length(run.correction.handle()) == 0) {
    if (!run.quiet_check)
      report_line("%s is empty and cannot belong to %s: passed over, the stream restores lossy",
                   run.correction_name.c_str(), run.job.input.c_str());
    run.correction.close();
    run.correction_name.clear();
    return;
  }
  run.suffix = correction_suffix(run.job.input);
}

// The header, and the correction file that lies beside a hybrid stream
// whose decoding reads one; a missing one is no error, the main stream alone
// is decoded then.
bool read_header(UnpackRun& run) {
  if (!report_header_check(run, read_stream_header(run.stream, run.located))) return false;
  if (takes_correction(run.located.header)) open_correction(run);
  return report_header_check(run, accept_stream(run.located.header));
}

// ---- the output

// The restored file's name, and the refusals and the question that come
// before it is created.
FileResult check_output_file(UnpackRun& run, OutputGuard& guard) {
  run.output_name = restored_name(run.job.output_base, run.located.header, run.job.add_extension, run.job.input);
  const std::string& name = run.output_name;
  if (OutputGuard::writes_over(name, run.input.handle())) {
    message_line("can't restore %s over itself!", name.c_str());
    return FileResult::failed;
  }
  if (run.correction.is_open() && OutputGuard::writes_over(name, run.correction.handle())) {
    message_line("can't restore %s over its correction file!", name.c_str());
    return FileResult::failed;
  }
  return guard.admit({name});
}

// Standard output is refused when it is one of the inputs: reading and
// writing one file at once would destroy it.
FileResult check_standard_output(const UnpackRun& run) {
  const FileId out = file_id(STDOUT_HANDLE);
  if (same_file(out, file_id(run.input.handle())) ||
      (run.correction.is_open() && same_file(out, file_id(run.correction.handle())))) {
    message_line("can't write to stdout: it is the file being restored!");
    return FileResult::failed;
  }
  return FileResult::done;
}

FileResult open_output_file(UnpackRun& run) {
  const std::string& name = run.output_name;
  if (!run.output_file.create(name)) {
    // Opening a FIFO waits for its reader; a break ends the wait.
    if (!report_break(run)) {
      message_line("can't create file %s!", name.c_str());
      reason_line();
    }
    return FileResult::failed;
  }
  run.output = run.output_file.handle();
  status_text("restoring %s,", display_name(name).c_str());
  return FileResult::done;
}

// Decides where the restored audio goes, shows the status line and, when
// there is an output, copies the stored RIFF header into it.
FileResult open_output(UnpackRun& run) {
  const std::string shown = display_name(run.job.input);
  switch (run.job.kind) {
    case OutputKind::verify:
      status_text("verifying %s%s,", shown.c_str(), run.suffix.c_str());
      return FileResult::done;
    case OutputKind::standard_output:
      run.output = STDOUT_HANDLE;
      status_text("unpacking %s%s to stdout,", shown.c_str(), run.suffix.c_str());
      return FileResult::done;
    case OutputKind::file:
      break;
  }
  return open_output_file(run);
}

// A pipe whose reader has gone (untarsel x.tr - | head) takes nothing more,
// for this file or any later one; that is no full disk and needs no line of
// its own.
bool output_closed_by_reader(const UnpackRun& run) { return reader_has_gone(run.output); }

FileResult copy_riff_header(UnpackRun& run) {
  run.buffer.resize(FILE_BUFFER_SIZE);
  if (!copy_stored_riff(run.stream, run.located, file_channel<ByteChannel>(run.output), run.buffer.data())) {
    if (output_closed_by_reader(run)) return FileResult::stop_batch;
    if (!report_break(run)) {
      message_line("%s", DISK_FULL_RESTORED);
      reason_line();
    }
    // As after a failure in the audio, a standard output that is a regular
    // file keeps none of the partial header (a file output is removed).
    if (is_regular_file(run.output)) truncate_file(run.output);
    return FileResult::failed;
  }
  return FileResult::done;
}

// ---- the audio and what followed it

// Reports a failed restore and empties the output as the verdict says.
FileResult restore_result(const UnpackRun& run, UnpackVerdict verdict) {
  FileResult result = FileResult::failed;
  // A break interrupts a read or write that waits (a stalled pipe), which
  // then comes up short: what fails after it is the break's doing.
  if (verdict != UnpackVerdict::restored && check_break(true)) verdict = UnpackVerdict::stopped;
  switch (verdict) {
    case UnpackVerdict::restored:
      return FileResult::done;
    case UnpackVerdict::not_valid:
      message_line("%s is not a valid Tarsel file!", run.job.input.c_str());
      break;
    case UnpackVerdict::not_compatible:
      message_line("not compatible with this version of Tarsel file!");
      break;
    case UnpackVerdict::damaged:
      if (run.output != NO_FILE)
        message_line("CRC error detected, file not correctly uncompressed!!");
      else
        message_line("CRC error detected, file does not verify!!");
      // A correction file of another stream (or another version of this
      // one) fails exactly so; without it the main stream may restore.
      if (run.correction.is_open())
        message_line("%s may not belong to %s; move it away to restore the lossy stream alone",
                     run.correction_name.c_str(), run.job.input.c_str());
      break;
    case UnpackVerdict::unmarked_bytes:
      message_line("%s: %llu bytes after the audio are not restored: their marker is damaged",
                   run.job.input.c_str(), static_cast<unsigned long long>(run.stream.unmarked));
      break;
    case UnpackVerdict::write_failed:
    case UnpackVerdict::trailing_write_failed:
      if (output_closed_by_reader(run)) return FileResult::stop_batch;
      message_line("%s", DISK_FULL_RESTORED);
      reason_line();
      if (verdict == UnpackVerdict::write_failed) result = FileResult::stop_batch;
      break;
    case UnpackVerdict::stopped:
      message_line("interrupted: %s given up", run.job.input.c_str());
      break;
    case UnpackVerdict::internal_error:
      message_line("internal error!");
      result = FileResult::stop_batch;
      break;
  }
  if (empties_output(verdict) && run.output != NO_FILE) truncate_file(run.output);
  return result;
}

FileResult restore(UnpackRun& run) {
  run.start_time = clock_seconds();
  // What follows the audio is read through it, in verify too.
  run.buffer.resize(FILE_BUFFER_SIZE);
  const ByteChannel correction = file_channel<ByteChannel>(run.correction.handle());
  const ByteChannel output = file_channel<ByteChannel>(run.output);
  ConsoleProgress progress;
  const UnpackVerdict verdict =
      restore_audio(run.located, run.stream, run.correction.is_open() ? &correction : nullptr,
                    run.output != NO_FILE ? &output : nullptr, progress, run.buffer.data());
  // The correction reader leaves its file just after the last byte it
  // took: what the restore used of it, whatever follows.
  if (run.correction.is_open()) run.correction_read = std::max<int64_t>(current_position(run.correction.handle()), 0);
  return restore_result(run, verdict);
}

// ---- the end: close, report, delete

FileResult close_and_report(UnpackRun& run, FileResult result, OutputGuard& guard) {
  const UnpackJob& job = run.job;
  const bool writes_file = run.job.kind == OutputKind::file;
  int64_t output_length = 0;
  if (writes_file) {
    output_length = file_length(run.output);
    if (run.options.copy_time && run.times.valid) write_file_times(run.output, run.times);
    run.output_file.open_up(run.source_permissions);
    // Nothing of a failed restore is left behind (a checksum failure keeps
    // what was written); what is kept takes its name once it is complete,
    // and is on the disk before -d deletes its source.
    if (run.options.delete_source) run.output_file.make_durable();
    if (output_length == 0) {
      run.output_file.remove();
    } else if (!run.output_file.finish() || !guard.publish(run.output_file)) {
      message_line("can't close file!");
      reason_line();
      result = FileResult::failed;
    }
  }
  run.input.close();
  // The ratio counts the correction stream as far as it was read: bytes
  // beyond it in the file are none of this stream's.
  const int64_t correction_length = run.correction_read;
  const bool used_correction = run.correction.is_open();
  if (used_correction) run.correction.close();
  const double elapsed = clock_seconds() - run.start_time;

  const bool done = result == FileResult::done;
  if (writes_file) {
    const std::string shown = display_name(run.output_name);
    if (done) {
      double ratio = 0;
      if (output_length > 0) ratio = 100.0 - 100.0 * double(run.input_length + correction_length) / double(output_length);
      if (correction_length == 0)
        report_line("restored %s in %.2f secs (%s comp: %.2f%%)", shown.c_str(), elapsed,
                     result_is_lossy(run.located.header) ? "lossy" : "lossless", ratio);
      else
        report_line("restored %s in %.2f secs (lossless comp: %.2f%%)", shown.c_str(), elapsed, ratio);
    }
  } else if (done) {
    report_line("%s %s%s in %.2f seconds", job.kind == OutputKind::verify ? "verified" : "unpacked",
                 display_name(job.input).c_str(), correction_length != 0 ? run.suffix.c_str() : "", elapsed);
  }
  // A verify or restore of such a stream is no check of its audio.
  if (done && run.located.header.version < 3)
    report_line("%s carries no checksum: damage cannot be detected", job.input.c_str());

  if (done && run.options.delete_source) {
    // Restored to standard output: a regular file there is synced as well.
    if (job.kind == OutputKind::standard_output && is_regular_file(STDOUT_HANDLE) && !sync_file(STDOUT_HANDLE)) {
      message_line("can't close file!");
      reason_line();
      return FileResult::failed;
    }
    bool deleted = delete_source_file(job.input);
    if (used_correction && !delete_source_file(run.correction_name)) deleted = false;
    if (!deleted) result = FileResult::failed;
  }
  return result;
}

// The file as a job of the batch: check reads the header, finds the
// correction file and asks about the output; set_aside closes the inputs
// again; code (checking once more after set_aside) restores.
class UnpackFileJob : public FileJob {
 public:
  UnpackFileJob(UnpackJob names, const UnpackOptions& options) : names_(std::move(names)), options_(options) {}

  FilePlan check(OutputGuard& guard) override {
    run_ = std::make_unique<UnpackRun>(names_, options_);
    run_->quiet_check = guard.phase() == GuardPhase::planning;
    FilePlan plan;
    plan.result = open_source(*run_) && read_header(*run_) ? check_output(guard) : FileResult::failed;
    if (plan.result != FileResult::done) {
      run_.reset();
      return plan;
    }
    if (names_.kind == OutputKind::file) plan.writes.push_back(run_->output_name);
    const int64_t correction_length = run_->correction.is_open() ? file_length(run_->correction.handle()) : 0;
    plan.size = uint64_t(std::max<int64_t>(run_->input_length, 0) + std::max<int64_t>(correction_length, 0));
    return plan;
  }

  void release() override { run_.reset(); }

  FileResult code_checked(OutputGuard& guard) override {
    UnpackRun& run = *run_;
    const FileResult opened = open_output(run);
    if (opened != FileResult::done) return opened;
    if (run.output != NO_FILE) {
      const FileResult copied = copy_riff_header(run);
      if (copied != FileResult::done) return copied;
    }
    return close_and_report(run, restore(run), guard);
  }

 private:
  FileResult check_output(OutputGuard& guard) {
    switch (names_.kind) {
      case OutputKind::verify:
        return FileResult::done;
      case OutputKind::standard_output:
        return check_standard_output(*run_);
      case OutputKind::file:
        break;
    }
    return check_output_file(*run_, guard);
  }

  UnpackJob names_;
  const UnpackOptions& options_;
  std::unique_ptr<UnpackRun> run_;
};

}  // namespace

std::unique_ptr<FileJob> unpack_file_job(UnpackJob names, const UnpackOptions& options) {
  return std::make_unique<UnpackFileJob>(std::move(names), options);
}

ProtectedFiles compressed_files() { return {"compressed", {COMPRESSED_EXTENSION, CORRECTION_EXTENSION}}; }
