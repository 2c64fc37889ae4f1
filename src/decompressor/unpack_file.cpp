#include "decompressor/unpack_file.h"

#include <cstring>
#include <memory>

#include "coding/block_pipeline.h"
#include "common/console.h"
#include "common/file_calls.h"
#include "common/file_names.h"
#include "decompressor/locate_header.h"
#include "decompressor/unpack_stream.h"

namespace {

constexpr size_t COPY_BUFFER_SIZE = 16384;

// Bytes of 0xFF that announce the data that followed the source's audio.
constexpr size_t TRAILING_MARKER_SIZE = 16;

const char* const WRITE_FAILED = "can't write .WAV data, disk probably full!";

// Copies `count` bytes from the input's position to the output. False on a
// short read or a failed or short write.
bool copy_bytes(FileHandle from, FileHandle to, uint64_t count, uint8_t* buf) {
  while (count != 0) {
    size_t step = count < COPY_BUFFER_SIZE ? size_t(count) : COPY_BUFFER_SIZE;
    size_t got = 0, put = 0;
    if (!read_loop(from, buf, step, got) || got != step) return false;
    if (!write_loop(to, buf, step, put) || put != step) return false;
    count -= step;
  }
  return true;
}

// Copies whatever remains of the input to the output. False on a failed or
// short write.
bool copy_rest(FileHandle from, FileHandle to, uint8_t* buf) {
  for (;;) {
    size_t got = 0, put = 0;
    bool read_ok = read_loop(from, buf, COPY_BUFFER_SIZE, got);
    if (got != 0 && (!write_loop(to, buf, got, put) || put != got)) return false;
    if (!read_ok || got < COPY_BUFFER_SIZE) return true;
  }
}

// After the coded audio of a version 3 stream: a raw stream's leftover
// bytes, or the source's trailing data behind its marker. False on a failed
// write.
bool restore_after_audio(const StreamHeader& header, FileHandle input, FileHandle output, uint8_t* buf) {
  if (header.flags & FLAG_RAW) {
    size_t count = header.extra_count < 0 ? 0 : size_t(header.extra_count);
    if (count > sizeof header.extra_bytes) count = sizeof header.extra_bytes;
    size_t put = 0;
    return count == 0 || (write_loop(output, header.extra_bytes, count, put) && put == count);
  }
  size_t got = 0;
  read_loop(input, buf, TRAILING_MARKER_SIZE, got);
  if (got != TRAILING_MARKER_SIZE) return true;
  for (size_t i = 0; i < TRAILING_MARKER_SIZE; ++i)
    if (buf[i] != 0xFF) return true;
  return copy_rest(input, output, buf);
}

// Version 1 and 2 streams carry no checksums; a hybrid one is lossy.
bool result_is_lossy(const StreamHeader& header) {
  if (header.version < 3) return header.hybrid_bits != 0;
  return stream_is_lossy(header);
}

}  // namespace

UnpackOutcome unpack_file(const std::string& input, OutputKind kind, const std::string& output_spec,
                          UnpackSettings& settings) {
  UnpackOutcome outcome;
  const bool verify = kind == OutputKind::verify;
  const bool to_stdout = kind == OutputKind::standard_output;

  FileHandle in = open_for_reading(input);
  if (in == NO_FILE) {
    message_line("can't open file %s!", input.c_str());
    outcome.result = 1;
    return outcome;
  }
  const int64_t input_length = file_length(in);
  const FileTimes input_times = read_file_times(in);

  FileHandle corr = NO_FILE;
  std::string corr_name;
  auto give_up = [&] {
    if (corr != NO_FILE) close_file(corr);
    close_file(in);
    outcome.result = 1;
    return outcome;
  };

  LocatedHeader located;
  switch (locate_stream_header(file_channel(in), located)) {
    case HeaderCheck::ok:
      break;
    case HeaderCheck::not_valid:
      message_line("%s is not a valid Tarsel file!", input.c_str());
      return give_up();
    case HeaderCheck::not_compatible:
      message_line("not compatible with this version of Tarsel file!");
      return give_up();
  }
  StreamHeader& header = located.header;

  // A correction file lies beside a hybrid stream of the newer coding, under
  // the same name with ".trc" (".TRC" when the name part has no lower case).
  header.flags &= uint16_t(~FLAG_CORRECTION);
  if (header.version == 3 && header.hybrid_bits != 0 && (header.flags & FLAG_NEW_CODING)) {
    corr_name = without_extension(input);
    corr_name += name_part_has_lower_case(corr_name) ? ".trc" : ".TRC";
    corr = open_for_reading(corr_name);
    if (corr != NO_FILE) header.flags |= FLAG_CORRECTION;
  }
  const char* corr_suffix = "";
  if (corr != NO_FILE) corr_suffix = name_part_has_lower_case(input) ? " (+.trc)" : " (+.TRC)";

  if (!unpack_mode_supported(header)) {
    message_line("not compatible with this version of Tarsel file!");
    return give_up();
  }

  // ---- where the restored audio goes
  FileHandle out = NO_FILE;
  std::string output_name;
  if (verify) {
    console_text("verifying %s%s,", display_name(input).c_str(), corr_suffix);
  } else if (to_stdout) {
    // Reading and writing one file at once would destroy it.
    if (same_file(STDOUT_HANDLE, in) || (corr != NO_FILE && same_file(STDOUT_HANDLE, corr))) {
      message_line("can't write to stdout: it is the file being restored!");
      return give_up();
    }
    out = STDOUT_HANDLE;
    console_text("unpacking %s%s to stdout,", display_name(input).c_str(), corr_suffix);
  } else {
    output_name = output_spec;
    if (settings.add_extension) {
      if (header.version < 3) {
        output_name += name_part_has_lower_case(output_name) ? ".wav" : ".WAV";
      } else {
        char extension[5];
        if (stream_extension(header, extension) != 0) {
          output_name += '.';
          output_name += extension;
        }
      }
    }
    // Refused before anything is asked, created or truncated.
    if (names_same_file(output_name, in)) {
      message_line("can't restore %s over itself!", output_name.c_str());
      return give_up();
    }
    if (corr != NO_FILE && names_same_file(output_name, corr)) {
      message_line("can't restore %s over its correction file!", output_name.c_str());
      return give_up();
    }
    if (!settings.overwrite_all && file_exists(output_name)) {
      console_text("overwrite %s (yes/no/all)? ", display_name(output_name).c_str());
      bool automatic = false;
      char answer = ask_yes_no_all(&automatic);
      if (answer == 'n') {
        if (automatic) message_line("no answer from a terminal: %s not overwritten", output_name.c_str());
        outcome.declined = !automatic;
        return give_up();
      }
      if (answer == 'a') settings.overwrite_all = true;
    }
    out = create_for_writing(output_name);
    if (out == NO_FILE) {
      message_line("can't create file %s!", output_name.c_str());
      return give_up();
    }
    console_text("restoring %s,", display_name(output_name).c_str());
  }
  const bool output_file = out != NO_FILE && !to_stdout;
  // Only a regular file we wrote is ours to remove after a failure: a
  // device or a pipe named as the output (/dev/null, a FIFO) stays.
  const bool output_removable = output_file && is_regular_file(out);

  std::unique_ptr<uint8_t[]> buf;
  if (out != NO_FILE) {
    buf.reset(new uint8_t[COPY_BUFFER_SIZE]);
    if (!seek_to(in, 0) || !copy_bytes(in, out, located.riff_length, buf.get())) {
      message_line("%s", WRITE_FAILED);
      if (output_file) {
        close_file(out);
        if (output_removable) delete_file(output_name);
      }
      return give_up();
    }
  }

  const double start = clock_seconds();
  int result = 1;
  if (!seek_to(in, int64_t(located.riff_length + stored_header_size(header.version)))) {
    message_line("%s is not a valid Tarsel file!", input.c_str());
    if (out != NO_FILE) truncate_file(out);
  } else {
    result = unpack_stream(header, in, corr, out);
  }

  if (header.version == 3 && out != NO_FILE && result == 0 && !restore_after_audio(header, in, out, buf.get())) {
    message_line("%s", WRITE_FAILED);
    result = 1;
    truncate_file(out);
  }

  int64_t output_length = 0;
  if (output_file) {
    output_length = file_length(out);
    if (settings.copy_time && input_times.valid) write_file_times(out, input_times);
    if (!close_file(out)) {
      message_line("can't close file!");
      result = 1;
    }
  }
  close_file(in);
  int64_t corr_length = 0;
  const bool used_correction = corr != NO_FILE;
  if (used_correction) {
    corr_length = file_length(corr);
    if (corr_length < 0) corr_length = 0;
    close_file(corr);
  }
  const double elapsed = clock_seconds() - start;

  if (output_file) {
    if (result == 0) {
      double ratio = 0;
      if (output_length > 0) ratio = 100.0 - 100.0 * double(input_length + corr_length) / double(output_length);
      if (corr_length == 0) {
        message_line("restored %s in %.2f secs (%s comp: %.2f%%)", display_name(output_name).c_str(), elapsed,
                     result_is_lossy(header) ? "lossy" : "lossless", ratio);
      } else {
        message_line("restored %s in %.2f secs (lossless comp: %.2f%%)", display_name(output_name).c_str(), elapsed,
                     ratio);
      }
    }
    // Nothing of a failed restore is left behind (a checksum failure keeps
    // what was written).
    if (output_length == 0 && output_removable) delete_file(output_name);
  } else if (result == 0) {
    message_line("%s %s%s in %.2f seconds", verify ? "verified" : "unpacked", display_name(input).c_str(),
                 corr_length != 0 ? corr_suffix : "", elapsed);
  }

  if (result == 0 && settings.delete_source) {
    bool deleted = delete_file(input);
    message_line("%s source file %s", deleted ? "deleted" : "can't delete", input.c_str());
    if (!deleted) outcome.delete_failed = true;
    if (used_correction) {
      deleted = delete_file(corr_name);
      message_line("%s source file %s", deleted ? "deleted" : "can't delete", corr_name.c_str());
      if (!deleted) outcome.delete_failed = true;
    }
  }
  outcome.result = result;
  return outcome;
}
