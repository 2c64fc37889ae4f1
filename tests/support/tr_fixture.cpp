/*
 * Builds compressed files in memory by running the pack pipeline over generated PCM, and finds,
 * reads or replaces the stream header inside such bytes. make_tr packs the audio into memory first
 * and then joins the RIFF part, the header and the coded audio, keeping the correction stream
 * apart. The header's offset is 0 when no RIFF part precedes it, and the lookup functions rely on
 * the same layout.
 */
#include "support/tr_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "coding/block_pipeline.h"
#include "format/bit_buffer.h"
#include "format/riff_chunks.h"
#include "support/memory_channel.h"

TrFile make_tr(const TrSpec& spec) {
  const WavSpec& w = spec.wav;
  TrFile out;
  const Bytes pcm = make_pcm(w);
  Bytes riff;
  if (spec.raw) {
    out.source = pcm;
    out.source.insert(out.source.end(), spec.raw_extra.begin(), spec.raw_extra.end());
  } else {
    out.source = make_wav(w);
    // What is left of the wave file once the samples and the trailing bytes are cut off its end; a
    // raw stream leaves this empty.
    riff.assign(out.source.begin(), out.source.end() - long(pcm.size() + w.trailing.size()));
  }

  StreamHeader h = new_stream_header();
  if (w.channels == 1) h.flags |= FLAG_MONO;
  if (w.bits > 16) h.flags |= FLAG_3_BYTES;
  const bool hybrid = spec.hybrid_bits != 0;
  if (w.bits > 20 && !hybrid) h.flags |= FLAG_OVER_20;
  if (spec.very_fast) h.flags |= FLAG_FAST;
  if (spec.raw) h.flags |= FLAG_RAW;
  if (hybrid) h.flags |= FLAG_NEW_CODING | FLAG_TERMS_7;
  h.hybrid_bits = spec.hybrid_bits;
  // Examples: 16 bits give 0, 18 bits give 6, 20 bits give 4; 24 bits give 4 when lossless but 0
  // in hybrid mode.
  h.shift = int16_t(w.bits <= 16 ? 0 : w.bits <= 20 || hybrid ? 24 - w.bits : 4);
  h.total_samples = w.frames;
  std::memcpy(h.extension, spec.extension, std::min<size_t>(std::strlen(spec.extension), sizeof h.extension));
  h.extra_count = int8_t(spec.raw_extra.size());
  for (size_t i = 0; i < spec.raw_extra.size() && i < 3; ++i) h.extra_bytes[i] = spec.raw_extra[i];

  MemoryFile audio, correction;
  auto ctx = std::make_unique<StreamContext>();
  ctx->header = &h;
  ctx->main.size = ctx->correction.size = BIT_BUFFER_SIZE;
  pack_init(*ctx, PackChoices{hybrid, false});
  bit_writer_open(ctx->main, audio.channel());
  if (hybrid) bit_writer_open(ctx->correction, correction.channel());
  const uint32_t frame_bytes = uint32_t(w.channels * (w.bits > 16 ? 3 : 2));
  // Whole frames only: 16-bit stereo gives 4096 frames, 24-bit stereo 2730 (16380 bytes).
  const uint32_t block = 16384 / frame_bytes;
  for (uint32_t done = 0; done < w.frames;) {
    uint32_t n = std::min(block, w.frames - done);
    pack_samples(*ctx, pcm.data() + size_t(done) * frame_bytes, n);
    done += n;
  }
  pack_finish(*ctx);
  bit_writer_close(ctx->main);
  if (hybrid) bit_writer_close(ctx->correction);
  out.trc = correction.data;

  out.tr = riff;
  out.header_offset = riff.size();
  out.tr.resize(out.tr.size() + STREAM_HEADER_SIZE);
  // Encoded only after packing, since the pipeline held a pointer to h until then.
  set_header(out.tr, out.header_offset, h);
  out.tr.insert(out.tr.end(), audio.data.begin(), audio.data.end());
  out.audio_end = out.tr.size();
  // audio_end is taken before this, so it excludes the 16 marker bytes.
  if (!spec.raw && (!w.trailing.empty() || spec.marker_without_data)) {
    out.tr.insert(out.tr.end(), 16, 0xFF);
    out.tr.insert(out.tr.end(), w.trailing.begin(), w.trailing.end());
  }
  return out;
}

TrSpec small_spec(uint32_t frames) {
  TrSpec s;
  s.wav.frames = frames;
  return s;
}

Bytes wav_with_frames(uint32_t frames, int channels, int bits) {
  WavSpec spec;
  spec.frames = frames;
  spec.channels = channels;
  spec.bits = bits;
  return make_wav(spec);
}

// Overwrites in place without a bounds check: the caller must already have STREAM_HEADER_SIZE
// bytes at `offset`.
void set_header(Bytes& tr, size_t offset, const StreamHeader& h) {
  uint8_t bytes[STREAM_HEADER_SIZE];
  encode_stream_header(h, bytes);
  std::memcpy(tr.data() + offset, bytes, STREAM_HEADER_SIZE);
}

StreamHeader get_header(const Bytes& tr, size_t offset) {
  StreamHeader h;
  decode_stream_header(tr.data() + offset, h);
  return h;
}

size_t stream_header_offset(const Bytes& tr) {
  MemoryFile file;
  file.data = tr;
  RiffReader reader = riff_reader(file.channel());
  if (read_riff_preamble(reader) != RiffPreamble::riff_wave) return 0;
  RiffWalk walk;
  // The size as offset makes the bounds check in stream_header_of fail.
  if (walk_riff_chunks(reader, walk) != RiffStatus::ok) return tr.size();
  return size_t(reader.position);
}

StreamHeader stream_header_of(const Bytes& tr) {
  StreamHeader h = new_stream_header();
  size_t at = stream_header_offset(tr);
  EXPECT_LE(at + STREAM_HEADER_SIZE, tr.size()) << "no stream header";
  // EXPECT_LE does not stop the test, so the bound is checked again before reading.
  if (at + STREAM_HEADER_SIZE <= tr.size()) decode_stream_header(tr.data() + at, h);
  EXPECT_TRUE(has_stream_magic(h));
  return h;
}
