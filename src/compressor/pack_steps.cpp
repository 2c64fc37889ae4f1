#include "compressor/pack_steps.h"

#include <cstring>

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
