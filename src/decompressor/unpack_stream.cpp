#include "decompressor/unpack_stream.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "coding/block_pipeline.h"
#include "common/console.h"
#include "format/bit_buffer.h"

namespace {

constexpr uint32_t SAMPLE_BUFFER_SIZE = 16384;

FileHandle handle_file(void* handle) { return FileHandle(reinterpret_cast<intptr_t>(handle)); }

size_t channel_read(void* handle, uint8_t* buf, size_t n, bool& ok) {
  size_t done = 0;
  ok = read_loop(handle_file(handle), buf, n, done);
  return done;
}

size_t channel_write(void* handle, const uint8_t* buf, size_t n, bool& ok) {
  size_t done = 0;
  ok = write_loop(handle_file(handle), buf, n, done);
  return done;
}

bool channel_seek(void* handle, int64_t delta) { return seek_relative(handle_file(handle), delta); }

void report_crc_failure(bool writing) {
  if (writing)
    message_line("CRC error detected, file not correctly uncompressed!!");
  else
    message_line("CRC error detected, file does not verify!!");
}

}  // namespace

ByteChannel file_channel(FileHandle file) {
  ByteChannel ch;
  ch.handle = reinterpret_cast<void*>(intptr_t(file));
  ch.read = channel_read;
  ch.write = channel_write;
  ch.seek_relative = channel_seek;
  return ch;
}

int unpack_stream(StreamHeader& header, FileHandle input, FileHandle correction, FileHandle output) {
  if (header.total_samples == 0) return 0;
  const bool writing = output != NO_FILE;
  const bool use_correction = (header.flags & FLAG_CORRECTION) != 0;

  // Value-initialised, so zero-filled; on the heap, being large.
  auto ctx = std::make_unique<StreamContext>();
  ctx->header = &header;
  ctx->main.size = BIT_BUFFER_SIZE;
  ctx->correction.size = BIT_BUFFER_SIZE;
  unpack_init(*ctx);

  uint8_t* pcm = static_cast<uint8_t*>(std::malloc(SAMPLE_BUFFER_SIZE));
  bool ready = pcm != nullptr && bit_reader_open(ctx->main, file_channel(input)) == 0;
  if (ready && use_correction) ready = bit_reader_open(ctx->correction, file_channel(correction)) == 0;
  auto close_readers = [&] {
    if (use_correction) bit_reader_close(ctx->correction);
    bit_reader_close(ctx->main);
  };
  if (!ready) {
    message_line("internal error!");
    close_readers();
    if (writing) truncate_file(output);
    std::free(pcm);
    return 2;
  }

  uint32_t frame_bytes = (header.flags & FLAG_3_BYTES) ? 3 : 2;
  if (!(header.flags & FLAG_MONO)) frame_bytes *= 2;
  const uint32_t block_frames = SAMPLE_BUFFER_SIZE / frame_bytes;

  console_text("   0%% done...");
  uint32_t remaining = header.total_samples;
  int last_percent = 0;
  bool complete = true;
  while (remaining != 0 && complete) {
    uint32_t want = remaining < block_frames ? remaining : block_frames;
    uint32_t got = unpack_samples(*ctx, pcm, want);
    remaining -= got;

    if (writing) {
      size_t bytes = size_t(got) * frame_bytes;
      size_t done = 0;
      if (!write_loop(output, pcm, bytes, done) || done != bytes) {
        message_line("can't write .WAV data, disk probably full!");
        close_readers();
        truncate_file(output);
        std::free(pcm);
        return 2;
      }
    }

    if (check_break(true)) {
      close_readers();
      if (writing) truncate_file(output);
      std::free(pcm);
      return 1;
    }

    double done_frames = double(header.total_samples - remaining);
    int percent = int(std::floor(100.0 * done_frames / double(header.total_samples) + 0.5));
    if (percent != last_percent) {
      last_percent = percent;
      console_text("\b\b\b\b\b\b\b\b\b\b\b\b%3d%% done...", percent);
    }
    complete = got == want;
  }

  close_readers();
  std::free(pcm);

  if (remaining != 0) {
    report_crc_failure(writing);
    return 1;
  }
  if (header.version < 3) return 0;
  uint32_t expected = use_correction ? header.source_crc : header.crc;
  if (unpack_checksum(*ctx) == expected) return 0;
  report_crc_failure(writing);
  return 1;
}
