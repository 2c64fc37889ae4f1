#include "compressor/pack_stream.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "coding/block_pipeline.h"
#include "common/console.h"

namespace {

constexpr uint32_t SAMPLE_BUFFER_SIZE = 16384;

size_t channel_write(void* handle, const uint8_t* buf, size_t n, bool& ok) {
  size_t done = 0;
  ok = write_loop(*static_cast<FileHandle*>(handle), buf, n, done);
  return done;
}

const char* const DISK_FULL = "can't write Tarsel data, disk probably full!";

// OR of the bits below `low_mask` in every sample of a 3-byte block. The
// stream keeps each sample shifted right by `shift`, so they must be clear.
uint32_t dropped_bits(const uint8_t* pcm, uint32_t samples, uint32_t low_mask) {
  uint32_t seen = 0;
  for (uint32_t i = 0; i < samples; ++i) seen |= pcm[3 * i];
  return seen & low_mask;
}

}  // namespace

ByteChannel file_write_channel(FileHandle* file) {
  ByteChannel channel;
  channel.handle = file;
  channel.write = channel_write;
  return channel;
}

int pack_stream(StreamHeader& header, const PackStreamSource& source, FileHandle output,
                FileHandle correction) {
  StreamContext ctx{};
  ctx.header = &header;
  ctx.main.size = BIT_BUFFER_SIZE;
  ctx.correction.size = BIT_BUFFER_SIZE;
  pack_init(ctx);

  const uint32_t flags = header.flags;
  const bool with_correction = (flags & FLAG_CORRECTION) && correction != NO_FILE;
  FileHandle out_file = output, corr_file = correction;

  uint8_t* samples = static_cast<uint8_t*>(std::malloc(SAMPLE_BUFFER_SIZE));
  bool setup_failed = samples == nullptr;
  if (bit_writer_open(ctx.main, file_write_channel(&out_file)) != 0) setup_failed = true;
  if (with_correction && bit_writer_open(ctx.correction, file_write_channel(&corr_file)) != 0)
    setup_failed = true;

  // Closes both writers (the correction one may be unopened) and frees.
  auto close_writers = [&] {
    bit_writer_close(ctx.main);
    if (with_correction) bit_writer_close(ctx.correction);
  };
  if (setup_failed) {
    message_line("internal error!");
    std::free(samples);
    close_writers();
    return 2;
  }

  const uint32_t channels = (flags & FLAG_MONO) ? 1 : 2;
  const uint32_t sample_bytes = (flags & FLAG_3_BYTES) ? 3 : 2;
  const uint32_t frame_bytes = channels * sample_bytes;
  const uint32_t block_frames = SAMPLE_BUFFER_SIZE / frame_bytes;
  // Samples that keep only their bits from `shift` up must have nothing
  // below it; with FLAG_OVER_20 the low bits travel apart and nothing is lost.
  uint32_t low_mask = 0;
  if ((flags & FLAG_3_BYTES) && !(flags & FLAG_OVER_20) && header.shift > 0) {
    assert(header.shift < 8);
    low_mask = mask(uint32_t(header.shift));
  }

  const uint32_t total = header.total_samples;
  const bool show_progress = total != 0;
  uint32_t remaining = total;
  uint32_t frames_read = 0;
  double last_percent = 0;
  if (show_progress) console_text("   0%% done...");

  for (;;) {
    uint32_t asked = block_frames;
    if (!source.count_frames) {
      if (remaining < asked) asked = remaining;
      remaining -= asked;
    }
    size_t got = 0;
    if (asked != 0) read_loop(source.input, samples, size_t(asked) * frame_bytes, got);
    if (got == 0) break;

    uint32_t frames = uint32_t(got / frame_bytes);
    if (low_mask != 0 && dropped_bits(samples, frames * channels, low_mask) != 0) {
      message_line("%s has sample bits below its stated %u bits, can't compress it losslessly!",
                   source.name, unsigned(24 - header.shift));
      std::free(samples);
      close_writers();
      return 1;
    }
    frames_read += frames;
    pack_samples(ctx, samples, frames);

    if (source.count_frames) {
      uint32_t leftover = uint32_t(got % frame_bytes);
      if (leftover >= 1 && leftover <= 3) {
        header.extra_count = int8_t(leftover);
        std::memset(header.extra_bytes, 0, sizeof header.extra_bytes);
        std::memcpy(header.extra_bytes, samples + size_t(frames) * frame_bytes, leftover);
      }
    }

    if (bit_buffer_error(ctx.main)) {
      message_line("%s", DISK_FULL);
      std::free(samples);
      close_writers();
      return 2;
    }
    if (check_break(source.poll_keyboard)) {
      std::free(samples);
      close_writers();
      return 1;
    }
    if (show_progress) {
      double percent = std::floor(100.0 * frames_read / total + 0.5);
      if (percent != last_percent) {
        last_percent = percent;
        console_text("\b\b\b\b\b\b\b\b\b\b\b\b%3d%% done...", int(percent));
      }
    }
  }

  std::free(samples);
  pack_finish(ctx);
  close_writers();
  if (bit_buffer_error(ctx.main) || (with_correction && bit_buffer_error(ctx.correction))) {
    message_line("%s", DISK_FULL);
    return 2;
  }

  if (source.count_frames) {
    header.total_samples = frames_read;
  } else if (frames_read != total) {
    message_line("couldn't read all samples, file may be corrupt!!");
    return 1;
  }

  if (flags & FLAG_CALC_NOISE) {
    double peak = 0;
    double noise_total = pack_noise_stats(ctx, peak);
    if (noise_total > 0) {
      double noise_ref = (flags & FLAG_3_BYTES) ? 35184367894528.0 : 536854528.0;
      double average = 10 * std::log10(noise_total / header.total_samples / noise_ref);
      double peak_db = 10 * std::log10(peak / noise_ref);
      message_line("ave noise = %.2f dB, peak noise = %.2f dB", average, peak_db);
    }
  }
  return 0;
}
