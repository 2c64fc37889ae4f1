#include "compressor/pack_file.h"

#include <cstring>
#include <vector>

#include "coding/block_pipeline.h"
#include "common/console.h"
#include "common/file_calls.h"
#include "common/file_names.h"
#include "compressor/pack_stream.h"
#include "compressor/riff_source.h"
#include "compressor/stream_settings.h"
#include "format/stream_header.h"

namespace {

const char* const DISK_FULL = "can't write Tarsel data, disk probably full!";

bool write_header(FileHandle file, const StreamHeader& header) {
  uint8_t bytes[STREAM_HEADER_SIZE];
  encode_stream_header(header, bytes);
  size_t done = 0;
  return write_loop(file, bytes, sizeof bytes, done) && done == sizeof bytes;
}

// The extension as typed, including its dot (empty when there is none).
std::string extension_of(const std::string& name) {
  size_t dot = find_extension(name);
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The output name that would replace the source or the other output, with
// the name it clashes with; null when there is none. Two outputs clash by
// spelling when neither exists yet, by device and inode when both do.
const std::string* find_clash(const PackJob& job, FileHandle source, const std::string*& other) {
  if (names_same_file(job.output, source)) {
    other = &job.input;
    return &job.output;
  }
  if (job.correction.empty()) return nullptr;
  if (names_same_file(job.correction, source)) {
    other = &job.input;
    return &job.correction;
  }
  if (job.correction == job.output || same_file_names(job.correction, job.output)) {
    other = &job.output;
    return &job.correction;
  }
  return nullptr;
}

// Asks before an existing file is replaced. False when the answer was 'n'.
bool may_overwrite(const std::string& name, PackSession& session) {
  if (session.yes_to_all || !file_exists(name)) return true;
  console_text("overwrite %s (yes/no/all)? ", display_name(name).c_str());
  bool automatic = false;
  char answer = ask_yes_no_all(&automatic);
  if (answer == 'a') session.yes_to_all = true;
  if (answer == 'n') {
    session.declined_at_terminal = !automatic;
    return false;
  }
  return true;
}

// The header's flags as coding would see them for this mode, with the
// stereo 16-bit source every mode accepts; used to refuse a mode this build
// cannot code before any file is touched.
bool mode_available(uint32_t settings, int32_t hybrid_spec) {
  StreamHeader probe = new_stream_header();
  probe.flags = uint16_t(coding_settings(settings, hybrid_spec));
  probe.hybrid_bits = hybrid_spec != 0 ? 1 : 0;
  return pack_mode_supported(probe);
}

}  // namespace

int pack_file(const PackJob& job, PackSession& session) {
  session.declined_at_terminal = false;
  const bool has_correction = !job.correction.empty();
  const std::string out_display = display_name(job.output);
  uint32_t settings = job.settings;

  // The source.
  const bool from_stdin = !job.input.empty() && job.input[0] == '-';
  FileHandle input = STDIN_HANDLE;
  if (!from_stdin) {
    input = open_for_reading(job.input);
    if (input == NO_FILE) {
      message_line("can't open file %s!", job.input.c_str());
      return 1;
    }
  }
  auto close_input = [&] {
    if (!from_stdin && input != NO_FILE) close_file(input);
    input = NO_FILE;
  };
  const FileTimes source_times = read_file_times(input);

  // Outputs that would destroy the source, or each other, are refused
  // before anything is created or truncated.
  const std::string* clash_other = nullptr;
  if (const std::string* clash = find_clash(job, input, clash_other)) {
    message_line("can't write %s, it is the same file as %s!", clash->c_str(),
                 clash_other->c_str());
    close_input();
    return 1;
  }
  if (!mode_available(settings, job.hybrid_spec)) {
    message_line("can't compress %s, this mode is not available in this version!",
                 job.input.c_str());
    close_input();
    return 1;
  }

  // Questions before replacing anything.
  if (!may_overwrite(job.output, session) ||
      (has_correction && !may_overwrite(job.correction, session))) {
    close_input();
    return 1;
  }

  // Start the clock, create the output.
  const double start_time = clock_seconds();
  FileHandle output = create_for_writing(job.output);
  if (output == NO_FILE) {
    message_line("can't create file %s!", job.output.c_str());
    close_input();
    return 1;
  }
  FileHandle correction = NO_FILE;
  uint32_t correction_length = 0;
  // Only regular files we created are removed after a failure: a device or
  // a FIFO named as an output belongs to the user.
  const bool output_removable = is_regular_file(output);
  bool correction_removable = false;

  auto fail = [&] {
    close_input();
    close_file(output);
    if (output_removable) delete_file(job.output);
    return 1;
  };
  auto fail_after_coding = [&](int result) {
    close_input();
    close_file(output);
    if (output_removable) delete_file(job.output);
    if (correction_length != 0 && correction_removable) delete_file(job.correction);
    return result;
  };

  // A different spelling of the output (neither existed before) is only
  // recognisable now that it exists.
  if (has_correction && names_same_file(job.correction, output)) {
    message_line("can't write %s, it is the same file as %s!", job.correction.c_str(),
                 job.output.c_str());
    return fail();
  }

  // Status line; the progress text follows on it.
  if (has_correction)
    console_text("creating %s (+%s),", out_display.c_str(), extension_of(job.correction).c_str());
  else
    console_text("creating %s,", out_display.c_str());

  // The stored RIFF header.
  const bool raw = settings & FLAG_RAW;
  uint32_t in_total = 0;
  uint32_t expected_frames = 0;
  bool count_frames = false;
  uint32_t sample_rate = 44100;
  int bits_per_sample = 16;
  if (!raw) {
    RiffHeader riff;
    switch (copy_riff_header(input, output, riff)) {
      case RiffResult::ok:
        break;
      case RiffResult::not_valid:
        message_line("%s is not a valid .WAV file!", job.input.c_str());
        return fail();
      case RiffResult::unsupported:
        message_line("%s is an unsupported .WAV format!", job.input.c_str());
        return fail();
      case RiffResult::write_failed:
        message_line("%s", DISK_FULL);
        return fail();
    }
    const WaveFormat& format = riff.format;
    // The last "fmt " met decides the sample layout.
    settings &= ~(FLAG_MONO | FLAG_3_BYTES);
    if (format.channels == 1) settings |= FLAG_MONO;
    if (format.bits_per_sample > 16) settings |= FLAG_3_BYTES;
    if (job.hybrid_spec != 0 && !(settings & OPT_SHAPE_SET) && format.sample_rate >= 64000)
      settings |= FLAG_SHAPE_NOISE;
    sample_rate = format.sample_rate;
    bits_per_sample = format.bits_per_sample;
    const uint32_t sample_bytes = (settings & FLAG_3_BYTES) ? 3 : 2;
    expected_frames = riff.data_length / (format.channels * sample_bytes);
    in_total = riff.in_total;
  } else {
    // A raw source counts as 16-bit 44100 Hz. Its length gives the frames
    // unless it is a pipe or a device, whose frames are counted as they come.
    const uint32_t frame_bytes = (settings & FLAG_MONO) ? 2 : 4;
    int64_t length = is_regular_file(input) ? file_length(input) : -1;
    int64_t position = length >= 0 ? current_position(input) : -1;
    if (length >= 0 && position >= 0 && position <= length) {
      in_total = uint32_t(length - position);
      expected_frames = in_total / frame_bytes;
    }
    // Fewer bytes than one frame: what there is arrives as extra bytes.
    count_frames = expected_frames == 0;
  }

  // The header as coding reads it.
  const bool hybrid = job.hybrid_spec != 0;
  StreamHeader header = new_stream_header();
  if (!raw) {
    header.shift = sample_shift(bits_per_sample, hybrid);
    if (over_20_bits(bits_per_sample, hybrid)) settings |= FLAG_OVER_20;
  }
  header.total_samples = expected_frames;
  if (hybrid_needs_rate(job.hybrid_spec) && sample_rate == 0) {
    message_line("%s is an unsupported .WAV format!", job.input.c_str());
    return fail();
  }
  header.hybrid_bits = hybrid_bits_for(job.hybrid_spec, sample_rate, settings & FLAG_MONO);
  settings = coding_settings(settings, job.hybrid_spec);
  header.flags = uint16_t(settings);
  size_t dot = find_extension(job.input);
  if (dot != std::string::npos) {
    std::memcpy(header.extension, job.input.data() + dot + 1, job.input.size() - dot - 1);
  } else if (from_stdin) {
    bool lower = name_part_has_lower_case(job.output);
    const char* name = raw ? (lower ? "raw" : "RAW") : (lower ? "wav" : "WAV");
    std::memcpy(header.extension, name, 3);
  }
  if (!pack_mode_supported(header)) {
    message_line("can't compress %s, this mode is not available in this version!",
                 job.input.c_str());
    return fail();
  }

  // First header write.
  const int64_t header_pos = current_position(output);
  if (header_pos < 0 || !write_header(output, header)) {
    message_line("%s", DISK_FULL);
    return fail();
  }

  // Correction file.
  if (has_correction) {
    correction = create_for_writing(job.correction);
    if (correction == NO_FILE) {
      message_line("can't create correction file!");
      return fail();
    }
    correction_removable = is_regular_file(correction);
  }

  // The audio.
  PackStreamSource source{input, job.input.c_str(), count_frames, !from_stdin};
  int result = pack_stream(header, source, output, correction);

  // Finish the correction file; an empty one is not kept.
  if (correction != NO_FILE) {
    int64_t length = file_length(correction);
    correction_length = length > 0 ? uint32_t(length) : 0;
    if (settings & OPT_COPY_TIME) write_file_times(correction, source_times);
    if (!close_file(correction)) {
      message_line("can't close .trc file!");
      if (result == 0) result = 1;
    }
    // An empty correction file is not kept; one of unknown length counts as
    // written, so that a failure still removes it.
    if (length == 0 && correction_removable) delete_file(job.correction);
    if (length < 0) correction_length = 1;
  }
  if (result != 0) return fail_after_coding(result);

  // What followed the audio.
  if (!raw) {
    std::vector<uint8_t> piece(16384);
    bool marked = false;
    for (;;) {
      size_t got = 0;
      read_loop(input, piece.data(), piece.size(), got);
      if (got == 0) break;
      size_t put = 0;
      if (!marked) {
        static const uint8_t marker[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        if (!write_loop(output, marker, sizeof marker, put) || put != sizeof marker) {
          message_line("%s", DISK_FULL);
          return fail_after_coding(1);
        }
        marked = true;
      }
      if (!write_loop(output, piece.data(), got, put) || put != got) {
        message_line("%s", DISK_FULL);
        return fail_after_coding(1);
      }
    }
  } else {
    if (header.extra_count == 0) {
      size_t got = 0;
      if (read_loop(input, header.extra_bytes, 3, got)) header.extra_count = int8_t(got);
    }
    // A raw source's size is known only now.
    const uint32_t frame_bytes = (settings & FLAG_MONO) ? 2 : 4;
    in_total = header.total_samples * frame_bytes + uint32_t(header.extra_count);
    if (in_total == 0) {
      message_line("raw file contained no data!");
      return fail_after_coding(1);
    }
  }

  // Second header write, with the final values.
  close_input();
  header.flags = stored_flags(settings);
  if (!seek_to(output, header_pos) || !write_header(output, header)) {
    message_line("%s", DISK_FULL);
    return fail_after_coding(1);
  }

  // Close the output.
  int64_t length = file_length(output);
  const uint32_t output_length = length > 0 ? uint32_t(length) : 0;
  if (settings & OPT_COPY_TIME) write_file_times(output, source_times);
  if (!close_file(output)) {
    message_line("can't close file!");
    return 1;
  }

  // Result line.
  const double elapsed = clock_seconds() - start_time;
  if (correction_length != 0) {
    double ratio = 100 - 100 * (double(output_length) + double(correction_length)) / in_total;
    message_line("created %s (+%s) with %.2f%% lossless comp in %.2f secs", out_display.c_str(),
                 extension_of(job.correction).c_str(), ratio, elapsed);
  } else {
    double ratio = 100 - 100 * double(output_length) / in_total;
    message_line("created %s with %.2f%% %s comp in %.2f secs", out_display.c_str(), ratio,
                 hybrid && header.crc != header.source_crc ? "lossy" : "lossless", elapsed);
  }
  return 0;
}
