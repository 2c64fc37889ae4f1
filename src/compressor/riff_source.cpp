/*
 * Copies a wave file's header from one open file to another while parsing it: both handles are
 * wrapped in byte channels, and walk_riff_chunks applies wave_format_supported to the "fmt "
 * chunks it meets.
 */
#include "compressor/riff_source.h"

#include "common/file_channel.h"

bool wave_format_supported(const WaveFormat& f) {
  const bool pcm = f.format_tag == WAVE_FORMAT_PCM ||
                   (f.format_tag == WAVE_FORMAT_EXTENSIBLE && f.integer_pcm_subformat);
  return pcm && (f.channels == 1 || f.channels == 2) && f.bits_per_sample >= 16 && f.bits_per_sample <= 24 &&
         f.block_align / f.channels <= 3;
}

RiffResult copy_riff_header(FileHandle input, FileHandle output, RiffHeader& riff) {
  riff = RiffHeader{};
  const ByteChannel source = file_channel<ByteChannel>(input);
  const ByteChannel copy = file_channel<ByteChannel>(output);
  RiffReader reader = riff_reader(source, &copy);
  switch (read_riff_preamble(reader)) {
    case RiffPreamble::riff_wave:
      break;
    case RiffPreamble::write_failed:
      return RiffResult::write_failed;
    case RiffPreamble::none:
    case RiffPreamble::read_failed:
      return RiffResult::not_valid;
  }
  RiffWalk walk;
  const RiffStatus walked = walk_riff_chunks(reader, walk, wave_format_supported);
  // Filled in even when the walk fails, so that the caller can name the format that was refused.
  riff.format = walk.format;
  if (walked != RiffStatus::ok) return walked;
  // A "data" chunk before any "fmt ": its samples would have no width.
  if (!walk.fmt_seen) return RiffResult::not_valid;
  riff.data_length = walk.data_length;
  // A 44-byte header before 1000 bytes of audio gives 1044, although the audio itself has not been
  // read yet.
  riff.in_total = reader.position + walk.data_length;
  return RiffResult::ok;
}
