/*
 * Turns one stream's coded bits into PCM through a single reused buffer. A zero-filled context is
 * tied to the header, initialised and given its bit readers, then each pass decodes a block,
 * writes it and reports progress. A short block or a failed write ends the loop early, and the
 * checksum counts only once no frames remain.
 */
#include "decompressor/unpack_stream.h"

#include <memory>
#include <new>

#include "coding/block_pipeline.h"
#include "coding/sample_format.h"
#include "common/file_rules.h"
#include "format/bit_buffer.h"

namespace {

// The bit readers of one stream, closed on every way out: the correction
// reader first, then the main reader, whose close leaves the input just
// after the coded audio.
struct Readers {
  StreamContext& ctx;
  bool with_correction;

  ~Readers() {
    if (with_correction) bit_reader_close(ctx.correction);
    bit_reader_close(ctx.main);
  }
};

// A count of 0 succeeds without a call; a short write fails even when ok stays true.
bool write_all(const ByteChannel& output, const uint8_t* bytes, size_t count) {
  bool ok = true;
  size_t put = count == 0 ? 0 : output.write(output.handle, bytes, count, ok);
  return ok && put == count;
}

}  // namespace

StreamVerdict unpack_stream(StreamHeader& header, const ByteChannel& input, const ByteChannel* correction,
                            const ByteChannel* output, UnpackProgress& progress) {
  if (header.total_samples == 0) return StreamVerdict::complete;
  const bool use_correction = correction != nullptr;

  // Value-initialised, so zero-filled; on the heap, being large.
  auto ctx = std::make_unique<StreamContext>();
  ctx->header = &header;
  // Set before the opens, which allocate this many bytes.
  ctx->main.size = BIT_BUFFER_SIZE;
  ctx->correction.size = BIT_BUFFER_SIZE;
  unpack_init(*ctx, use_correction);

  std::unique_ptr<uint8_t[]> pcm(new (std::nothrow) uint8_t[FILE_BUFFER_SIZE]);
  // Declared after ctx, so destroyed while the context still exists. A reader that never got its
  // buffer is skipped by its close.
  Readers readers{*ctx, use_correction};
  bool ready = pcm != nullptr && bit_reader_open(ctx->main, input) == 0;
  if (ready && use_correction) ready = bit_reader_open(ctx->correction, *correction) == 0;
  if (!ready) return StreamVerdict::internal_error;

  const uint32_t frame_bytes = stream_channels(header) * stream_sample_bytes(header);
  // Rounded down, so a block holds whole frames and fits pcm.
  const uint32_t block_frames = uint32_t(FILE_BUFFER_SIZE) / frame_bytes;
  progress.start();
  uint32_t remaining = header.total_samples;
  bool complete = true;
  while (remaining != 0 && complete) {
    uint32_t want = remaining < block_frames ? remaining : block_frames;
    uint32_t got = unpack_samples(*ctx, pcm.get(), want);
    remaining -= got;
    if (output != nullptr && !write_all(*output, pcm.get(), size_t(got) * frame_bytes))
      return StreamVerdict::write_failed;
    // Asked after the write, so even a stop during the last block returns stopped, with the
    // checksum untested.
    if (progress.stop_requested()) return StreamVerdict::stopped;
    progress.show(header.total_samples - remaining, header.total_samples);
    // If 300 of 1000 wanted frames arrive, those 300 are already written; at least 700 remain,
    // which gives damaged.
    complete = got == want;
  }
  const uint32_t checksum = unpack_checksum(*ctx);

  if (remaining != 0) return StreamVerdict::damaged;
  if (header.version < 3) return StreamVerdict::complete;
  const uint32_t expected = use_correction ? header.source_crc : header.crc;
  return checksum == expected ? StreamVerdict::complete : StreamVerdict::damaged;
}
