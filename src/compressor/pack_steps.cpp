/*
 * Carries a source through the steps around the coding of its audio; the state these steps share
 * is the position of the input channel. start_riff_source or start_raw_source fills a SourceStart,
 * whose format and frame count first_stream_header turns into settings and a header. Once the
 * audio is coded, finish_raw_source or copy_trailing_data takes up the input where coding left it,
 * so neither may run earlier. Failures come back as a status or as false.
 */
#include "compressor/pack_steps.h"

#include <cstring>
#include <vector>

#include "common/file_rules.h"

const uint8_t TRAILING_MARKER[TRAILING_MARKER_SIZE] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool write_bytes(const ByteChannel& output, const uint8_t* bytes, size_t count) {
  if (count == 0) return true;
  bool ok = true;
  const size_t put = output.write(output.handle, bytes, count, ok);
  return ok && put == count;
}

bool write_stream_header(const ByteChannel& output, const StreamHeader& header) {
  uint8_t bytes[STREAM_HEADER_SIZE];
  encode_stream_header(header, bytes);
  return write_bytes(output, bytes, sizeof bytes);
}

// The channel test comes before the division, so a channel count of 0 never reaches it. A stereo
// block_align of 6 gives 3 bytes a sample and passes; 8 gives 4 and is refused.
bool pcm_source_supported(const WaveFormat& f) {
  const bool pcm = f.format_tag == WAVE_FORMAT_PCM ||
                   (f.format_tag == WAVE_FORMAT_EXTENSIBLE && f.integer_pcm_subformat);
  return pcm && (f.channels == 1 || f.channels == 2) && f.bits_per_sample >= 16 && f.bits_per_sample <= 24 &&
         f.block_align / f.channels <= 3;
}

RiffStatus read_source_riff(const ByteChannel& input, const ByteChannel* copy, SourceRiff& riff) {
  riff = SourceRiff{};
  RiffReader reader = riff_reader(input, copy);
  switch (read_riff_preamble(reader)) {
    case RiffPreamble::riff_wave:
      break;
    case RiffPreamble::write_failed:
      return RiffStatus::write_failed;
    case RiffPreamble::none:
    case RiffPreamble::read_failed:
      return RiffStatus::not_valid;
  }
  RiffWalk walk;
  const RiffStatus walked = walk_riff_chunks(reader, walk, pcm_source_supported);
  // Set before the status is looked at, so that a caller can still describe a format that was
  // refused.
  riff.format = walk.format;
  if (walked != RiffStatus::ok) return walked;
  // A "data" chunk before any "fmt ": its samples would have no width.
  if (!walk.fmt_seen) return RiffStatus::not_valid;
  riff.data_length = walk.data_length;
  riff.header_bytes = reader.position;
  return RiffStatus::ok;
}

bool first_stream_header(const PackOptions& options, const SourceFormat& format, uint32_t frames,
                         const char* extension, StreamSettings& settings, StreamHeader& header) {
  if (!stream_settings_for(options, format, settings)) return false;
  header = coding_header(settings);
  header.total_samples = frames;
  if (extension != nullptr) std::memcpy(header.extension, extension, strnlen(extension, 3));
  return true;
}

RiffStatus start_riff_source(const ByteChannel& input, const ByteChannel* copy, SourceStart& start) {
  start = SourceStart{};
  SourceRiff riff;
  const RiffStatus status = read_source_riff(input, copy, riff);
  start.wave = riff.format;
  if (status != RiffStatus::ok) return status;
  // The last "fmt " met decides the sample layout.
  start.format = source_format_of(riff.format);
  // Only whole frames count: 10 bytes of 16-bit stereo make 10 / 4 = 2 frames, and the other 2
  // bytes stay in the input for copy_trailing_data. A refused format has already returned above,
  // so the channel count is 1 or 2 here and the divisor is not 0.
  start.frames = riff.data_length / source_frame_bytes(start.format);
  start.data_length = riff.data_length;
  start.header_bytes = riff.header_bytes;
  return RiffStatus::ok;
}

bool start_raw_source(const PackOptions& options, int64_t length, SourceStart& start) {
  start = SourceStart{};
  start.format = raw_source_format(options);
  if (length >= 0) {
    const uint64_t frames = uint64_t(length) / source_frame_bytes(start.format);
    if (frames > MAX_STREAM_FRAMES) return false;
    start.frames = uint32_t(frames);
  }
  start.count_frames = start.frames == 0;
  return true;
}

bool finish_raw_source(const ByteChannel& input, StreamHeader& header) {
  if (header.extra_count == 0) {
    // A read that fails leaves the source without leftover bytes.
    bool ok = true;
    const size_t got = input.read(input.handle, header.extra_bytes, sizeof header.extra_bytes, ok);
    if (ok) header.extra_count = int8_t(got);
  }
  // Needs the final total_samples, which a counted source has only once its audio is coded.
  return header.total_samples != 0 || header.extra_count != 0;
}

bool copy_trailing_data(const ByteChannel& input, const EarlyEnd& early_end, const ByteChannel& output) {
  std::vector<uint8_t> piece(FILE_BUFFER_SIZE);
  bool marked = false;
  size_t partial = early_end.partial_count;
  for (;;) {
    size_t got = 0;
    if (partial != 0) {
      std::memcpy(piece.data(), early_end.partial, partial);
      got = partial;
      partial = 0;
    } else {
      // A read that fails ends the bytes as the end of the source does.
      bool ok = true;
      got = input.read(input.handle, piece.data(), piece.size(), ok);
    }
    if (got == 0) return true;
    // The marker goes out once, in front of the first piece. With 2 partial bytes the first pass
    // writes the marker and those 2, and later passes read the input; with no partial bytes and
    // nothing left to read, the loop returns before this point.
    if ((!marked && !write_bytes(output, TRAILING_MARKER, TRAILING_MARKER_SIZE)) ||
        !write_bytes(output, piece.data(), got))
      return false;
    marked = true;
  }
}
