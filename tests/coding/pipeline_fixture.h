// In-memory compression and decompression through the block pipeline, as
// the block loops of both programs drive it: zero the context, init, open
// the bit streams, one call per block, close.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "coding/block_pipeline.h"
#include "support/memory_channel.h"
#include "support/test_random.h"

inline StreamHeader pipeline_header(uint32_t flags, int16_t shift) {
  StreamHeader h = new_stream_header();
  h.flags = uint16_t(flags);
  h.shift = shift;
  return h;
}

inline uint32_t pipeline_frame_bytes(const StreamHeader& h) {
  return ((h.flags & FLAG_MONO) ? 1 : 2) * ((h.flags & FLAG_3_BYTES) ? 3 : 2);
}

// The block the block loops hand over: as many whole frames as fit 16384 bytes.
inline uint32_t pipeline_block_frames(const StreamHeader& h) { return 16384 / pipeline_frame_bytes(h); }

// The sample formats the compressor writes: flags, shift and bit depth.
struct SampleFormat {
  const char* name;
  uint32_t flags;
  int16_t shift;
  int bits;
};

inline constexpr SampleFormat sample_formats[] = {
    {"16-bit", 0, 0, 16},
    {"18-bit", FLAG_3_BYTES, 6, 18},
    {"20-bit", FLAG_3_BYTES, 4, 20},
    {"24-bit", FLAG_3_BYTES | FLAG_OVER_20, 4, 24},
};

struct Packed {
  std::vector<uint8_t> bytes;
  uint32_t crc;
};

// Codes the PCM in calls of `block` frames (0: the loops' block size).
inline Packed pack_pcm(StreamHeader h, const std::vector<uint8_t>& pcm, uint32_t block = 0) {
  if (block == 0) block = pipeline_block_frames(h);
  const uint32_t fb = pipeline_frame_bytes(h);
  const uint32_t frames = uint32_t(pcm.size() / fb);
  MemoryFile file;
  auto ctx = std::make_unique<StreamContext>();
  ctx->header = &h;
  pack_init(*ctx);
  ctx->main.size = BIT_BUFFER_SIZE;
  bit_writer_open(ctx->main, file.channel());
  for (uint32_t done = 0; done < frames;) {
    uint32_t n = std::min(block, frames - done);
    pack_samples(*ctx, pcm.data() + size_t(done) * fb, n);
    done += n;
  }
  pack_finish(*ctx);
  bit_writer_close(ctx->main);
  return {file.data, h.crc};
}

struct Unpacked {
  std::vector<uint8_t> pcm;  // the frames completed
  uint32_t frames;
  uint32_t checksum;
  size_t end_pos;  // file position after the reader's close
};

// Decodes `frames` frames in calls of `block` frames, stopping at the first
// call that completes fewer than asked.
inline Unpacked unpack_pcm(StreamHeader h, const std::vector<uint8_t>& bytes, uint32_t frames,
                           uint32_t block = 0) {
  if (block == 0) block = pipeline_block_frames(h);
  const uint32_t fb = pipeline_frame_bytes(h);
  MemoryFile file;
  file.data = bytes;
  auto ctx = std::make_unique<StreamContext>();
  ctx->header = &h;
  unpack_init(*ctx);
  ctx->main.size = BIT_BUFFER_SIZE;
  bit_reader_open(ctx->main, file.channel());
  Unpacked out{std::vector<uint8_t>(size_t(frames) * fb), 0, 0, 0};
  while (out.frames < frames) {
    uint32_t n = std::min(block, frames - out.frames);
    uint32_t got = unpack_samples(*ctx, out.pcm.data() + size_t(out.frames) * fb, n);
    out.frames += got;
    if (got < n) break;
  }
  out.pcm.resize(size_t(out.frames) * fb);
  out.checksum = unpack_checksum(*ctx);
  bit_reader_close(ctx->main);
  out.end_pos = file.pos;
  return out;
}

inline void put_sample(std::vector<uint8_t>& pcm, int32_t v, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) pcm.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
