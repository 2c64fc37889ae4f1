#include "compressor/pack_stream.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "coding/block_pipeline.h"
#include "coding/sample_format.h"
#include "common/console.h"
#include "common/file_channel.h"
#include "common/file_rules.h"

namespace {

// The bit writers of one stream, closed (and so flushed) on every way out,
// the main writer first.
struct Writers {
  StreamContext& ctx;
  bool with_correction;

  ~Writers() { close(); }
  void close() {
    bit_writer_close(ctx.main);
    if (with_correction) bit_writer_close(ctx.correction);
  }
  bool failed() const {
    return bit_buffer_error(ctx.main) || (with_correction && bit_buffer_error(ctx.correction));
  }
};

// Keeps the leftover bytes after the last whole frame of a source whose
// length is unknown: 1 to 3 of them travel in the header.
void keep_leftover(StreamHeader& header, const uint8_t* block, size_t got, uint32_t frame_bytes) {
  uint32_t leftover = uint32_t(got % frame_bytes);
  if (leftover >= 1 && leftover <= 3) {
    header.extra_count = int8_t(leftover);
    std::memset(header.extra_bytes, 0, sizeof header.extra_bytes);
    std::memcpy(header.extra_bytes, block + (got - leftover), leftover);
  }
}

// Reads and codes block after block until the source ends (or the expected
// frames have arrived); `frames_read` counts the frames coded.
FileResult code_blocks(StreamContext& ctx, const PackStreamSource& source, uint8_t* samples,
                       uint32_t& frames_read) {
  StreamHeader& header = *ctx.header;
  const uint32_t frame_bytes = stream_channels(header) * stream_sample_bytes(header);
  const uint32_t block_frames = uint32_t(FILE_BUFFER_SIZE) / frame_bytes;
  const uint32_t total = header.total_samples;
  ProgressText progress;
  if (total != 0) progress.start();

  uint32_t remaining = total;
  for (;;) {
    uint32_t asked = block_frames;
    if (!source.count_frames) {
      if (remaining < asked) asked = remaining;
      remaining -= asked;
    }
    size_t got = 0;
    if (asked != 0) read_loop(source.input, samples, size_t(asked) * frame_bytes, got);
    if (got == 0) return FileResult::done;

    const uint32_t frames = uint32_t(got / frame_bytes);
    // Samples that keep only their bits from `shift` up must have nothing
    // below it.
    if (pcm_drops_set_bits(header, samples, frames)) {
      message_line("%s has sample bits below its stated %u bits, can't compress it losslessly!", source.name,
                   unsigned(24 - header.shift));
      return FileResult::failed;
    }
    frames_read += frames;
    pack_samples(ctx, samples, frames);
    if (source.count_frames) keep_leftover(header, samples, got, frame_bytes);
    // A read comes up short only at the end of the input: what is left of
    // a frame cut there goes with the data after the audio.
    if (source.early_end != nullptr && got % frame_bytes != 0) {
      EarlyEnd& end = *source.early_end;
      end.partial_count = uint32_t(got % frame_bytes);
      std::memcpy(end.partial, samples + (got - end.partial_count), end.partial_count);
    }

    if (bit_buffer_error(ctx.main)) {
      message_line("%s", DISK_FULL_COMPRESSED);
      return FileResult::stop_batch;
    }
    if (check_break(source.poll_keyboard)) {
      message_line("interrupted: %s given up", source.name);
      return FileResult::failed;
    }
    if (total != 0) progress.show(frames_read, total);
  }
}

// The quantisation noise of a hybrid stream, when -n asked for it.
void report_noise(const StreamContext& ctx) {
  const StreamHeader& header = *ctx.header;
  double peak = 0;
  double noise_total = pack_noise_stats(ctx, peak);
  if (noise_total > 0) {
    double noise_ref = (header.flags & FLAG_3_BYTES) ? 35184367894528.0 : 536854528.0;
    double average = 10 * std::log10(noise_total / header.total_samples / noise_ref);
    double peak_db = 10 * std::log10(peak / noise_ref);
    message_line("ave noise = %.2f dB, peak noise = %.2f dB", average, peak_db);
  }
}

}  // namespace

FileResult pack_stream(StreamHeader& header, const PackStreamSource& source, FileHandle output,
                       FileHandle correction) {
  StreamContext ctx{};
  ctx.header = &header;
  ctx.main.size = BIT_BUFFER_SIZE;
  ctx.correction.size = BIT_BUFFER_SIZE;
  pack_init(ctx);

  const bool with_correction = (header.flags & FLAG_CORRECTION) && correction != NO_FILE;
  std::unique_ptr<uint8_t[]> samples(new (std::nothrow) uint8_t[FILE_BUFFER_SIZE]);
  Writers writers{ctx, with_correction};
  bool ready = samples != nullptr;
  if (bit_writer_open(ctx.main, file_channel<ByteChannel>(output)) != 0) ready = false;
  if (with_correction && bit_writer_open(ctx.correction, file_channel<ByteChannel>(correction)) != 0)
    ready = false;
  if (!ready) {
    message_line("internal error!");
    return FileResult::stop_batch;
  }

  uint32_t frames_read = 0;
  const FileResult coded = code_blocks(ctx, source, samples.get(), frames_read);
  if (coded != FileResult::done) return coded;

  samples.reset();
  pack_finish(ctx);
  writers.close();
  if (writers.failed()) {
    message_line("%s", DISK_FULL_COMPRESSED);
    return FileResult::stop_batch;
  }

  if (source.count_frames) {
    header.total_samples = frames_read;
  } else if (frames_read != header.total_samples && source.early_end != nullptr) {
    header.total_samples = frames_read;
    source.early_end->ended = true;
    message_line("input ended before its stated length: %u frames coded", unsigned(frames_read));
  } else if (frames_read != header.total_samples) {
    message_line("couldn't read all samples, file may be corrupt!!");
    return FileResult::failed;
  }
  if (header.flags & FLAG_CALC_NOISE) report_noise(ctx);
  return FileResult::done;
}
