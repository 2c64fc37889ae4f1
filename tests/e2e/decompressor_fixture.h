// Compressed files for the decompressor's end-to-end tests, built in memory
// with the coding library (fast and very fast modes), so that every header
// field can be set or damaged on purpose, and helpers to run untarsel.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "coding/block_pipeline.h"
#include "format/bit_buffer.h"
#include "format/stream_header.h"
#include "support/files.h"
#include "support/memory_channel.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace untarsel_test {

using Bytes = std::vector<uint8_t>;

struct TrSpec {
  WavSpec wav;                  // the source (its `trailing` follows the audio)
  bool raw = false;             // raw 16-bit source: no RIFF header, FLAG_RAW
  Bytes raw_extra;              // raw source: 0 to 3 leftover bytes
  bool very_fast = false;
  const char* extension = "wav";
  bool marker_without_data = false;  // the 16 marker bytes even with no trailing data
};

struct TrFile {
  Bytes tr;      // the compressed file
  Bytes source;  // what untarsel must restore
  size_t header_offset = 0;
  size_t audio_end = 0;  // offset just after the coded audio
};

inline void set_header(Bytes& tr, size_t offset, const StreamHeader& h) {
  uint8_t bytes[STREAM_HEADER_SIZE];
  encode_stream_header(h, bytes);
  std::memcpy(tr.data() + offset, bytes, STREAM_HEADER_SIZE);
}

inline StreamHeader get_header(const Bytes& tr, size_t offset) {
  StreamHeader h;
  decode_stream_header(tr.data() + offset, h);
  return h;
}

inline TrFile make_tr(const TrSpec& spec) {
  const WavSpec& w = spec.wav;
  TrFile out;
  const Bytes pcm = make_pcm(w);
  Bytes riff;
  if (spec.raw) {
    out.source = pcm;
    out.source.insert(out.source.end(), spec.raw_extra.begin(), spec.raw_extra.end());
  } else {
    out.source = make_wav(w);
    riff.assign(out.source.begin(), out.source.end() - long(pcm.size() + w.trailing.size()));
  }

  StreamHeader h = new_stream_header();
  if (w.channels == 1) h.flags |= FLAG_MONO;
  if (w.bits > 16) h.flags |= FLAG_3_BYTES;
  if (w.bits > 20) h.flags |= FLAG_OVER_20;
  if (spec.very_fast) h.flags |= FLAG_FAST;
  if (spec.raw) h.flags |= FLAG_RAW;
  h.shift = int16_t(w.bits <= 16 ? 0 : w.bits <= 20 ? 24 - w.bits : 4);
  h.total_samples = w.frames;
  std::strncpy(h.extension, spec.extension, 4);
  h.extra_count = int8_t(spec.raw_extra.size());
  for (size_t i = 0; i < spec.raw_extra.size() && i < 3; ++i) h.extra_bytes[i] = spec.raw_extra[i];

  MemoryFile audio;
  auto ctx = std::make_unique<StreamContext>();
  ctx->header = &h;
  ctx->main.size = BIT_BUFFER_SIZE;
  pack_init(*ctx);
  bit_writer_open(ctx->main, audio.channel());
  const uint32_t frame_bytes = uint32_t(w.channels * (w.bits > 16 ? 3 : 2));
  const uint32_t block = 16384 / frame_bytes;
  for (uint32_t done = 0; done < w.frames;) {
    uint32_t n = std::min(block, w.frames - done);
    pack_samples(*ctx, pcm.data() + size_t(done) * frame_bytes, n);
    done += n;
  }
  flush_word_lossless(*ctx);
  bit_writer_close(ctx->main);

  out.tr = riff;
  out.header_offset = riff.size();
  out.tr.resize(out.tr.size() + STREAM_HEADER_SIZE);
  set_header(out.tr, out.header_offset, h);
  out.tr.insert(out.tr.end(), audio.data.begin(), audio.data.end());
  out.audio_end = out.tr.size();
  if (!spec.raw && (!w.trailing.empty() || spec.marker_without_data)) {
    out.tr.insert(out.tr.end(), 16, 0xFF);
    out.tr.insert(out.tr.end(), w.trailing.begin(), w.trailing.end());
  }
  return out;
}

// A few seconds' worth of nothing in particular: the default source.
inline TrSpec small_spec(uint32_t frames = 3000) {
  TrSpec s;
  s.wav.frames = frames;
  return s;
}

inline RunResult untarsel(const std::vector<std::string>& args, const std::string& cwd,
                          RunOptions options = {}) {
  options.cwd = cwd;
  return run_program(UNTARSEL_BIN, args, options);
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace untarsel_test
