// Older (version 1 and 2) streams in memory: the header a decoder derives
// for a written file, and headers as derived. They decode through the
// coding tests' unpack_pcm, as the block loop drives the pipeline, which
// hands each block to unpack_legacy_samples.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "coding/coding_harness.h"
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
