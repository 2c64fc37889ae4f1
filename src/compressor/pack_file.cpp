#include "compressor/pack_file.h"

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
#include "compressor/hybrid_floor.h"
#include "compressor/pack_steps.h"
#include "compressor/pack_stream.h"
#include "compressor/source_description.h"
#include "compressor/stream_settings.h"
#include "format/stream_header.h"

namespace {

// The line that refuses a source with more frames than a stream holds (with
// its name).
constexpr const char* TOO_MANY_FRAMES = "%s is too long, a Tarsel file holds at most 4294967295 frames!";

// One source on its way into its outputs. The owners close the input and
// remove the outputs on every way out that does not keep them; each step
// reports its own failure once and returns false (or the file's result).
struct PackRun {
  PackRun(const PackJob& j, const PackOptions& o) : job(j), options(o) {}

  const PackJob& job;
  const PackOptions& options;

  // The source: standard input or an opened file, and what its header said.
  OpenedFile input;
  bool from_stdin = false;
  FileTimes times{};
  int source_permissions = -1;  // what the outputs get at the end (-1: 0666 less the umask)
  SourceStart source;
  uint64_t in_total = 0;  // source bytes, the base of the ratio (a RIFF source may pass 4 GiB)
  EarlyEnd early_end;     // a piped RIFF source that ended before its stated length

  // The outputs.
  CreatedFile output;
  CreatedFile correction;
  uint64_t correction_length = 0;  // 0: no correction data kept
  std::string stale_correction;    // an old correction file to remove once the output is in place

  double start_time = 0;
  StreamSettings settings{};
  StreamHeader header{};
  int64_t header_pos = 0;
};

ByteChannel channel_of(const OpenedFile& file) { return file_channel<ByteChannel>(file.handle()); }
ByteChannel channel_of(const CreatedFile& file) { return file_channel<ByteChannel>(file.handle()); }

// A break interrupts a read or write that waits, which then comes up short:
// the failure that follows is the break's, and is reported as one.
bool report_break(const PackRun& run) {
  if (!check_break(!run.from_stdin)) return false;
  message_line("interrupted: %s given up", run.job.input.c_str());
  return true;
}

void report_failed_write(const PackRun& run) {
  if (report_break(run)) return;
  message_line("%s", DISK_FULL_COMPRESSED);
  reason_line();
}

// The extension as typed, including its dot (empty when there is none).
std::string extension_of(const std::string& name) {
  size_t dot = find_extension(name);
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// ---- the source

bool open_source(PackRun& run) {
  run.from_stdin = is_standard_stream(run.job.input);
  if (run.from_stdin) {
    run.input.adopt(STDIN_HANDLE, false);
  } else if (!run.input.open(run.job.input)) {
    // Opening a FIFO waits for its writer; a break ends the wait.
    if (!report_break(run)) {
      message_line("can't open file %s!", run.job.input.c_str());
      reason_line();
    }
    return false;
  }
  run.times = read_file_times(run.input.handle());
  if (!run.from_stdin) run.source_permissions = file_permissions(run.input.handle());
  return true;
}

// The output name that would replace the source or the other output, with
// the name it clashes with; null when there is none. Two outputs clash by
// spelling when neither exists yet, by device and inode when both do.
const std::string* find_clash(const PackJob& job, FileHandle source, const std::string*& other) {
  const FileId source_id = file_id(source);
  if (same_file(file_id(job.output), source_id)) {
    other = &job.input;
    return &job.output;
  }
  if (job.correction.empty()) return nullptr;
  if (same_file(file_id(job.correction), source_id)) {
    other = &job.input;
    return &job.correction;
  }
  if (same_file(file_id(job.correction), file_id(job.output)) || entry_key(job.correction) == entry_key(job.output)) {
    other = &job.output;
    return &job.correction;
  }
  return nullptr;
}

// A correction file beside a hybrid output written without -c: untarsel
// would read it with the new stream, which it belongs not to, so it is asked
// about like an output and removed once the output is in place. Empty when
// there is none to remove (never the source itself). Found while the source
// is open; by the time the output is in place it has been closed.
std::string find_stale_correction(const PackRun& run) {
  if (!is_hybrid(run.options) || !run.job.correction.empty()) return {};
  std::string name = correction_name(run.job.output);
  if (!file_exists(name) || same_file(file_id(name), file_id(run.input.handle()))) return {};
  return name;
}

// Outputs that would destroy the source, or each other, are refused, and
// existing outputs asked about, before anything is created or truncated.
// `outputs` gets the names the file will write.
FileResult check_before_writing(PackRun& run, OutputGuard& guard, std::vector<std::string>& outputs) {
  const PackJob& job = run.job;
  const std::string* clash_other = nullptr;
  if (const std::string* clash = find_clash(job, run.input.handle(), clash_other)) {
    message_line("can't write %s, it is the same file as %s!", clash->c_str(), clash_other->c_str());
    return FileResult::failed;
  }
  outputs = {job.output};
  if (!job.correction.empty()) outputs.push_back(job.correction);
  run.stale_correction = find_stale_correction(run);
  if (!run.stale_correction.empty()) outputs.push_back(run.stale_correction);
  return guard.admit(outputs);
}

// ---- the compressed file, the source's header and the stream header

// The header is written a second time at its place after the audio, so the
// output must be able to seek: a pipe is refused before it is opened (which
// would wait for a reader), any other output that cannot seek once it is
// open, before anything of the source is read.
bool refuse_unseekable_output(const std::string& name) {
  message_line("can't write a compressed file to %s, it cannot seek!", name.c_str());
  return false;
}

bool create_output(PackRun& run) {
  const PackJob& job = run.job;
  if (names_pipe(job.output)) return refuse_unseekable_output(job.output);
  if (!run.output.create(job.output)) {
    // Opening a device can wait; a break ends the wait.
    if (!report_break(run)) {
      message_line("can't create file %s!", job.output.c_str());
      reason_line();
    }
    return false;
  }
  if (current_position(run.output.handle()) < 0) return refuse_unseekable_output(job.output);
  // Status line; the progress text follows on it.
  if (!job.correction.empty())
    status_text("creating %s (+%s),", display_name(job.output).c_str(), extension_of(job.correction).c_str());
  else
    status_text("creating %s,", display_name(job.output).c_str());
  return true;
}

// A raw source's length gives its frames unless it is a pipe or a device,
// whose frames are counted as they come. The stream header stores the count
// in 32 bits: a longer source is refused before anything is coded.
bool measure_raw_source(PackRun& run) {
  const FileHandle input = run.input.handle();
  int64_t length = is_regular_file(input) ? file_length(input) : -1;
  int64_t position = length >= 0 ? current_position(input) : -1;
  const int64_t left = length >= 0 && position >= 0 && position <= length ? length - position : -1;
  if (left >= 0) run.in_total = uint64_t(left);
  if (!start_raw_source(run.options, left, run.source)) {
    message_line(TOO_MANY_FRAMES, run.job.input.c_str());
    return false;
  }
  return true;
}

// Copies the RIFF header into the compressed file, reading the format and
// the audio's length from it, or measures a raw source.
bool read_source_header(PackRun& run) {
  if (is_raw(run.options)) return measure_raw_source(run);
  const ByteChannel output = channel_of(run.output);
  switch (start_riff_source(channel_of(run.input), &output, run.source)) {
    case RiffStatus::ok:
      break;
    case RiffStatus::not_valid:
      if (report_break(run)) return false;
      message_line("%s is not a valid .WAV file!", run.job.input.c_str());
      return false;
    case RiffStatus::unsupported:
      message_line("%s is an unsupported .WAV format!", run.job.input.c_str());
      message_line("%s", unsupported_format_text(run.source.wave).c_str());
      return false;
    case RiffStatus::write_failed:
      report_failed_write(run);
      return false;
  }
  run.in_total = run.source.header_bytes + run.source.data_length;
  return true;
}

// The source's extension is stored for the restored name; standard input
// stores "wav" ("raw" for a raw source) in the case of the output's name.
std::string stored_extension(const PackRun& run) {
  const std::string& input = run.job.input;
  size_t dot = find_extension(input);
  if (dot != std::string::npos) return input.substr(dot + 1);
  if (!run.from_stdin) return {};
  return in_name_case(is_raw(run.options) ? "raw" : WAVE_EXTENSION + 1, name_part_has_lower_case(run.job.output));
}

// The header as coding reads it, written before coding.
bool write_first_header(PackRun& run) {
  if (!first_stream_header(run.options, run.source.format, run.source.frames, stored_extension(run).c_str(),
                           run.settings, run.header)) {
    message_line("%s is an unsupported .WAV format!", run.job.input.c_str());
    const std::string why = unreachable_rate_text(run.options.hybrid_spec, run.source.format);
    if (!why.empty()) message_line("%s", why.c_str());
    return false;
  }
  run.header_pos = current_position(run.output.handle());
  if (run.header_pos < 0 || !write_stream_header(channel_of(run.output), run.header)) {
    report_failed_write(run);
    return false;
  }
  return true;
}

bool create_correction(PackRun& run) {
  if (run.job.correction.empty()) return true;
  if (!run.correction.create(run.job.correction)) {
    if (!report_break(run)) {
      message_line("can't create correction file!");
      reason_line();
    }
    return false;
  }
  return true;
}

// ---- the coded audio

// The correction file is complete: it gets its time stamps and permission
// bits (it takes its name with the compressed file); an empty one is not
// kept.
FileResult finish_correction(PackRun& run, FileResult result) {
  const int64_t length = file_length(run.correction.handle());
  run.correction_length = length > 0 ? uint64_t(length) : 0;
  if (run.options.copy_time) write_file_times(run.correction.handle(), run.times);
  run.correction.open_up(run.source_permissions);
  if (length == 0) run.correction.remove();
  if (length < 0) run.correction_length = 1;
  return result;
}

// A piped RIFF source that ended early counts the bytes that came.
void count_early_end(PackRun& run) {
  if (!run.early_end.ended) return;
  run.in_total = run.source.header_bytes + uint64_t(run.header.total_samples) * source_frame_bytes(run.source.format) +
                 run.early_end.partial_count;
}

// The progress text on the status line, and the break flag as the loop's
// stop request (the terminal is looked at unless the source is standard
// input, which the keys would come from).
class ConsoleProgress : public PackProgress {
 public:
  explicit ConsoleProgress(bool poll_keyboard) : poll_(poll_keyboard) {}
  void start() override { text_.start(); }
  void show(uint64_t done, uint64_t total) override { text_.show(done, total); }
  bool stop_requested() override { return check_break(poll_); }

 private:
  ProgressText text_;
  bool poll_;
};

// The line that says why the audio was not coded, and what that means for
// the batch; nothing for done.
FileResult report_coding(const PackRun& run, PackVerdict verdict) {
  const char* name = run.job.input.c_str();
  switch (verdict) {
    case PackVerdict::done:
      return FileResult::done;
    case PackVerdict::source_short:
      message_line("couldn't read all samples, file may be corrupt!!");
      return FileResult::failed;
    case PackVerdict::bits_below_depth:
      message_line("%s has sample bits below its stated %u bits, can't compress it losslessly!", name,
                   unsigned(24 - run.header.shift));
      return FileResult::failed;
    case PackVerdict::too_many_frames:
      message_line(TOO_MANY_FRAMES, name);
      return FileResult::failed;
    case PackVerdict::write_failed:
      message_line("%s", DISK_FULL_COMPRESSED);
      reason_line();
      return FileResult::stop_batch;
    case PackVerdict::stopped:
      message_line("interrupted: %s given up", name);
      return FileResult::failed;
    case PackVerdict::internal_error:
      break;
  }
  message_line("internal error!");
  return FileResult::stop_batch;
}

// The lines that follow coded audio: a -b rate the stream could not go
// down to, a piped source's early end, and the quantisation noise that -n
// asked for.
void report_coded(const PackRun& run, const NoiseFigures& noise) {
  const SourceFormat& format = run.source.format;
  if (hybrid_needs_rate(run.options.hybrid_spec) && hybrid_target_below_floor(run.header.hybrid_bits, format.channels))
    report_line("-b%d is below the lowest rate for this source, about %.0f kbit/s, which is used",
                 int(run.options.hybrid_spec), hybrid_floor_kbps(format.channels, format.sample_rate));
  if (run.early_end.ended)
    report_line("input ended before its stated length: %u frames coded", unsigned(run.header.total_samples));
  if (noise.measured)
    report_line("ave noise = %.2f dB, peak noise = %.2f dB", noise.average_db, noise.peak_db);
}

FileResult code_audio(PackRun& run) {
  PackStreamSource source{channel_of(run.input), run.source.count_frames};
  // A pipe's writer cannot seek back to fill in the "data" length, so it may
  // state more than comes; a regular file that ends early is damaged.
  if (!is_raw(run.options) && !is_regular_file(run.input.handle())) source.early_end = &run.early_end;
  const ByteChannel output = channel_of(run.output);
  const ByteChannel correction = channel_of(run.correction);
  ConsoleProgress progress(!run.from_stdin);
  NoiseFigures noise;
  const PackVerdict verdict = pack_stream(run.header, source, output,
                                          run.correction.handle() != NO_FILE ? &correction : nullptr,
                                          run.options.calc_noise, progress, noise);
  FileResult result = report_coding(run, verdict);
  if (result == FileResult::done) report_coded(run, noise);
  if (run.correction.is_open()) result = finish_correction(run, result);
  count_early_end(run);
  return result;
}

// ---- after the audio

// Whatever followed the audio in a RIFF source, behind its marker.
bool copy_trailing(PackRun& run) {
  if (copy_trailing_data(channel_of(run.input), run.early_end, channel_of(run.output))) return true;
  report_failed_write(run);
  return false;
}

// A raw source's leftover bytes go into the header, and its size is known
// only now.
bool finish_raw(PackRun& run) {
  const bool any = finish_raw_source(channel_of(run.input), run.header);
  run.in_total = uint64_t(run.header.total_samples) * source_frame_bytes(run.source.format) +
                 uint64_t(run.header.extra_count);
  if (!any) {
    message_line("raw file contained no data!");
    return false;
  }
  return true;
}

// The header a second time at the same place, with its final values.
bool write_final_header(PackRun& run) {
  run.input.close();
  run.header.flags = run.settings.stored_flags;
  if (!seek_to(run.output.handle(), run.header_pos) || !write_stream_header(channel_of(run.output), run.header)) {
    report_failed_write(run);
    return false;
  }
  return true;
}

// ---- the end: close, report, delete the source

FileResult close_and_report(PackRun& run, OutputGuard& guard) {
  const PackJob& job = run.job;
  // The trailing data may have been cut short by a break.
  if (report_break(run)) return FileResult::failed;
  const int64_t length = file_length(run.output.handle());
  const uint64_t output_length = length > 0 ? uint64_t(length) : 0;
  if (run.options.copy_time) write_file_times(run.output.handle(), run.times);
  run.output.open_up(run.source_permissions);
  // A source that -d deletes is gone for good: its outputs are on the disk
  // before that. Both files are complete before either takes its name, so
  // that the names never hold a new file beside an old one because one of
  // them failed.
  if (run.options.delete_source && !run.from_stdin) {
    run.output.make_durable();
    run.correction.make_durable();
  }
  if (run.correction.is_open() && !run.correction.finish()) {
    message_line("can't close .trc file!");
    reason_line();
    return FileResult::failed;
  }
  if (!run.output.finish() || !guard.publish(run.output)) {
    message_line("can't close file!");
    reason_line();
    return FileResult::failed;
  }
  if (run.correction_length != 0 && !guard.publish(run.correction)) {
    message_line("can't close .trc file!");
    reason_line();
    return FileResult::failed;
  }
  // A correction stream that came out empty, or none asked for, leaves no
  // correction file: one that had the name before belonged to the file just
  // replaced, and read beside the new one it would spoil its restoring.
  const std::string old_correction =
      job.correction.empty() ? run.stale_correction : run.correction_length == 0 ? job.correction : std::string();
  if (!old_correction.empty()) {
    std::string target;
    if (names_regular_or_nothing(old_correction, target) && file_exists(old_correction)) delete_file(old_correction);
  }

  const double elapsed = clock_seconds() - run.start_time;
  const std::string shown = display_name(job.output);
  if (run.correction_length != 0) {
    double ratio = 100 - 100 * (double(output_length) + double(run.correction_length)) / double(run.in_total);
    report_line("created %s (+%s) with %.2f%% lossless comp in %.2f secs", shown.c_str(),
                 extension_of(job.correction).c_str(), ratio, elapsed);
  } else {
    double ratio = 100 - 100 * double(output_length) / double(run.in_total);
    const bool lossy = is_hybrid(run.options) && run.header.crc != run.header.source_crc;
    report_line("created %s with %.2f%% %s comp in %.2f secs", shown.c_str(), ratio,
                 lossy ? "lossy" : "lossless", elapsed);
  }
  // Standard input names no file: -d has nothing to delete there.
  if (run.options.delete_source && !run.from_stdin && !delete_source_file(job.input)) return FileResult::failed;
  return FileResult::done;
}

// The file as a job of the batch: check opens the source and asks about
// the outputs; set_aside closes it again; code (checking once more after
// set_aside) creates the outputs and codes.
class PackFileJob : public FileJob {
 public:
  PackFileJob(PackJob names, const PackOptions& options) : names_(std::move(names)), options_(options) {}

  FilePlan check(OutputGuard& guard) override {
    run_ = std::make_unique<PackRun>(names_, options_);
    FilePlan plan;
    plan.result = open_source(*run_) ? check_before_writing(*run_, guard, plan.writes) : FileResult::failed;
    if (plan.result != FileResult::done) {
      run_.reset();
      return plan;
    }
    const int64_t length = file_length(run_->input.handle());
    plan.size = length > 0 ? uint64_t(length) : 0;
    return plan;
  }

  void release() override { run_.reset(); }

  FileResult code_checked(OutputGuard& guard) override {
    PackRun& run = *run_;
    run.start_time = clock_seconds();
    if (!create_output(run) || !read_source_header(run) || !write_first_header(run) || !create_correction(run))
      return FileResult::failed;
    const FileResult coded = code_audio(run);
    if (coded != FileResult::done) return coded;
    const bool after_audio = is_raw(options_) ? finish_raw(run) : copy_trailing(run);
    if (!after_audio || !write_final_header(run)) return FileResult::failed;
    return close_and_report(run, guard);
  }

 private:
  PackJob names_;
  const PackOptions& options_;
  std::unique_ptr<PackRun> run_;
};

}  // namespace

std::unique_ptr<FileJob> pack_file_job(PackJob names, const PackOptions& options) {
  return std::make_unique<PackFileJob>(std::move(names), options);
}

ProtectedFiles wave_files() { return {"wave", {WAVE_EXTENSION}}; }
