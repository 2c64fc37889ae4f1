// Decoding older (version 1 and 2) streams in memory as the block loop
// drives it: zero the context, unpack_init, open the reader on the coded
// audio, one unpack_samples call per block (which hands each to
// unpack_legacy_samples), close.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "coding/block_pipeline.h"
#include "support/legacy_writer.h"
#include "support/memory_channel.h"

// The header a decoder derives for a written file: the 36 bytes read at the
// header position (zero beyond the end of a short file) and the writer's
// "fmt " and "data" values.
inline StreamHeader legacy_file_header(const LegacyFile& f) {
  uint8_t bytes[STREAM_HEADER_SIZE] = {};
  std::memcpy(bytes, f.bytes.data() + f.riff_length,
              std::min(STREAM_HEADER_SIZE, f.bytes.size() - f.riff_length));
  StreamHeader h;
  decode_stream_header(bytes, h);
  if (!derive_legacy_stream_header(f.stored, h)) h.version = 0;
  return h;
}

// A header as derived for `flags` (FLAG_MONO or 0), shift and hybrid_bits.
inline StreamHeader legacy_header(uint16_t flags, int16_t shift = 0, int16_t hybrid_bits = 0) {
  StreamHeader h = new_stream_header();
  h.version = hybrid_bits != 0 ? 2 : 1;
  h.flags = flags;
  h.shift = shift;
  h.hybrid_bits = hybrid_bits;
  return h;
}

struct LegacyDecoded {
  std::vector<uint8_t> pcm;  // the frames completed
  uint32_t frames;
};

// Decodes up to `frames` frames of `audio` in calls of `block` frames (0:
// the block loop's 16384 bytes), stopping at the first short call. A small
// `buffer` makes the reader refill often.
inline LegacyDecoded decode_legacy(StreamHeader h, const std::vector<uint8_t>& audio, uint32_t frames,
                                   uint32_t block = 0, uint32_t buffer = BIT_BUFFER_SIZE) {
  const uint32_t frame_bytes = (h.flags & FLAG_MONO) ? 2 : 4;
  if (block == 0) block = 16384 / frame_bytes;
  MemoryFile file;
  file.data = audio;
  auto ctx = std::make_unique<StreamContext>();
  ctx->header = &h;
  unpack_init(*ctx);
  ctx->main.size = buffer;
  bit_reader_open(ctx->main, file.channel());
  std::vector<uint8_t> pcm(size_t(block) * frame_bytes);
  LegacyDecoded out{{}, 0};
  while (out.frames < frames) {
    const uint32_t want = std::min(block, frames - out.frames);
    const uint32_t got = unpack_samples(*ctx, pcm.data(), want);
    out.pcm.insert(out.pcm.end(), pcm.begin(), pcm.begin() + long(got * frame_bytes));
    out.frames += got;
    if (got < want) break;
  }
  bit_reader_close(ctx->main);
  return out;
}

inline std::vector<uint8_t> legacy_audio(const LegacyFile& f) {
  return {f.bytes.begin() + long(f.audio_offset), f.bytes.end()};
}

// 16-bit little-endian PCM of `values`.
inline std::vector<uint8_t> pcm16(const std::vector<int32_t>& values) {
  std::vector<uint8_t> out;
  for (int32_t v : values) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(uint32_t(v) >> 8));
  }
  return out;
}
