// Test harness of the coding library:
// - the coding modes (as the compressor holds their flags while coding) and
//   the sample formats that the suites run over;
// - sessions that drive the mode functions and word coders directly, over a
//   context and bit stream in memory;
// - the block pipeline driven as both programs' block loops drive it (zero
//   the context, init, open the bit streams, one call per block, finish,
//   close), and the one check that a PCM buffer is coded and restored.
// Sessions hold pointers into themselves and are not copied.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "coding/block_pipeline.h"
#include "coding/coding_mode.h"
#include "coding/fast_words.h"
#include "coding/lossless_words.h"
#include "coding/sample_format.h"
#include "coding/stream_context.h"
#include "support/bit_strings.h"
#include "support/memory_channel.h"
#include "support/test_random.h"
#include "support/test_signal.h"

// ---- modes and formats ------------------------------------------------------

constexpr uint32_t DEFAULT_FLAGS = FLAG_PASSES | FLAG_NEW_CODING | FLAG_TERMS_7;
constexpr uint32_t DEFAULT_STEREO = DEFAULT_FLAGS | FLAG_CROSS_DECORR;
constexpr uint32_t DEFAULT_MONO = FLAG_MONO | DEFAULT_FLAGS;
constexpr uint32_t HIGH_STEREO = DEFAULT_STEREO | FLAG_TERMS_18;
constexpr uint32_t HIGH_MONO = DEFAULT_MONO | FLAG_TERMS_18;
constexpr uint32_t WIDE_24 = FLAG_3_BYTES | FLAG_OVER_20;

// Every lossless mode the compressor writes, mono and stereo.
struct ModeCase {
  const char* name;
  uint32_t flags;
  uint32_t channels;
};

inline constexpr ModeCase coding_modes[] = {
    {"very fast mono", FLAG_MONO | FLAG_FAST | FLAG_VERY_FAST, 1},
    {"fast mono", FLAG_MONO, 1},
    {"default mono", DEFAULT_MONO, 1},
    {"high mono", HIGH_MONO, 1},
    {"very fast stereo", FLAG_FAST | FLAG_VERY_FAST, 2},
    {"fast stereo", 0, 2},
    {"default stereo", DEFAULT_STEREO, 2},
    {"default joint stereo", DEFAULT_STEREO | FLAG_JOINT_STEREO, 2},
    {"high stereo", HIGH_STEREO, 2},
    {"high joint stereo", HIGH_STEREO | FLAG_JOINT_STEREO, 2},
};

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
    {"24-bit", WIDE_24, 4, 24},
};

inline uint32_t stream_channel_count(uint32_t flags) { return (flags & FLAG_MONO) ? 1 : 2; }

// ---- sessions: mode functions and word coders -------------------------------

using PackFn = void (*)(StreamContext&, const int32_t*, const uint8_t*, uint32_t);
using UnpackFn = uint32_t (*)(StreamContext&, int32_t*, uint8_t*, uint32_t);

struct EncodeSession {
  StreamHeader header = new_stream_header();
  MemoryFile file;
  StreamContext ctx{};

  explicit EncodeSession(uint32_t flags) {
    header.flags = uint16_t(flags);
    ctx.header = &header;
    pack_init(ctx, PackChoices{});
    ctx.main.size = BIT_BUFFER_SIZE;
    bit_writer_open(ctx.main, file.channel());
  }
  EncodeSession(const EncodeSession&) = delete;
  ~EncodeSession() { bit_writer_close(ctx.main); }

  // Runs a mode function over all frames of `values` in one call.
  void code(PackFn fn, const std::vector<int32_t>& values, const std::vector<uint8_t>* raw = nullptr) {
    fn(ctx, values.data(), raw ? raw->data() : nullptr, uint32_t(values.size() / stream_channel_count(header.flags)));
  }

  uint64_t bit_count() const { return ::bit_count(ctx.main); }

  // Ends the stream as the block loop does (pack_finish, close) and returns
  // its bytes; `bits_written` gets the bits before the close's padding.
  std::vector<uint8_t> finish(uint64_t* bits_written = nullptr) {
    if (ctx.main.buffer != nullptr) {
      pack_finish(ctx);
      written = bit_count();
      bit_writer_close(ctx.main);
    }
    if (bits_written) *bits_written = written;
    return file.data;
  }

  // Ends the stream and returns exactly the bits written.
  std::string bits() {
    uint64_t n = 0;
    finish(&n);
    return bits_of_bytes(file.data, 0, n);
  }

 private:
  uint64_t written = 0;
};

struct DecodeSession {
  StreamHeader header = new_stream_header();
  MemoryFile file;
  StreamContext ctx{};

  DecodeSession(uint32_t flags, std::vector<uint8_t> bytes) {
    header.flags = uint16_t(flags);
    file.data = std::move(bytes);
    ctx.header = &header;
    unpack_init(ctx, false);
    ctx.main.size = BIT_BUFFER_SIZE;
    bit_reader_open(ctx.main, file.channel());
  }
  DecodeSession(const DecodeSession&) = delete;
  ~DecodeSession() { bit_reader_close(ctx.main); }

  // The next `count` words of the stream's word code, channels in turn.
  std::vector<int32_t> words(size_t count) {
    const uint32_t channels = stream_channel_count(header.flags);
    const CodingMode mode = coding_mode(header);
    const bool fast = mode == CodingMode::very_fast || mode == CodingMode::fast;
    std::vector<int32_t> out;
    for (size_t i = 0; i < count; ++i) {
      const uint32_t ch = uint32_t(i % channels);
      out.push_back(fast ? get_word_fast(ctx, int(ch)) : get_word_lossless(ctx, ch));
    }
    return out;
  }

  // Runs a mode function for `frames` frames in one call; `values` and
  // `raw` (when given) are sized to hold them.
  uint32_t decode(UnpackFn fn, std::vector<int32_t>& values, std::vector<uint8_t>* raw, uint32_t frames) {
    values.assign(size_t(frames) * stream_channel_count(header.flags), 0);
    if (raw) raw->assign(frames, 0);
    return fn(ctx, values.data(), raw ? raw->data() : nullptr, frames);
  }
};

// ---- the block pipeline -----------------------------------------------------

inline StreamHeader pipeline_header(uint32_t flags, int16_t shift) {
  StreamHeader h = new_stream_header();
  h.flags = uint16_t(flags);
  h.shift = shift;
  return h;
}

inline StreamHeader pipeline_header(const ModeCase& mode, const SampleFormat& format) {
  return pipeline_header(mode.flags | format.flags, format.shift);
}

inline uint32_t pipeline_frame_bytes(const StreamHeader& h) { return stream_channels(h) * stream_sample_bytes(h); }

// The block the block loops hand over: as many whole frames as fit 16384 bytes.
inline uint32_t pipeline_block_frames(const StreamHeader& h) { return 16384 / pipeline_frame_bytes(h); }

inline void put_sample(std::vector<uint8_t>& pcm, int32_t v, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) pcm.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// PCM of values at the format's depth: 3-byte samples carry them in their
// top bits, the bits below the depth 0.
inline std::vector<uint8_t> pcm_of_values(const SampleFormat& format, const std::vector<int32_t>& values) {
  std::vector<uint8_t> pcm;
  const bool three = (format.flags & FLAG_3_BYTES) != 0;
  for (int32_t x : values) {
    if (three) {
      put_sample(pcm, int32_t(uint32_t(x) << (24 - format.bits)), 3);
    } else {
      put_sample(pcm, x, 2);
    }
  }
  return pcm;
}

inline std::vector<uint8_t> test_pcm(const SampleFormat& format, uint32_t channels, TestSignal sig, uint32_t frames,
                                     uint64_t seed) {
  return pcm_of_values(format, test_signal(sig, format.bits, channels, frames, seed));
}

// What the compressor's block loop leaves: the main stream and its crc,
// and for hybrid streams the correction stream (when `choices` ask for
// one), the source checksum and the noise statistics.
struct Packed {
  std::vector<uint8_t> bytes;
  uint32_t crc;
  std::vector<uint8_t> correction;
  uint32_t source_crc;
  double noise_total, noise_level, noise_peak;
};

// Codes the PCM in calls of `block` frames (0: the loops' block size),
// through writers of `buffer` bytes.
inline Packed pack_pcm(StreamHeader h, const std::vector<uint8_t>& pcm, uint32_t block = 0,
                       PackChoices choices = {}, uint32_t buffer = BIT_BUFFER_SIZE) {
  if (block == 0) block = pipeline_block_frames(h);
  const uint32_t fb = pipeline_frame_bytes(h);
  const uint32_t frames = uint32_t(pcm.size() / fb);
  MemoryFile file, correction;
  auto ctx = std::make_unique<StreamContext>();
  ctx->header = &h;
  pack_init(*ctx, choices);
  const bool with_correction = ctx->plan.correction;
  ctx->main.size = ctx->correction.size = buffer;
  bit_writer_open(ctx->main, file.channel());
  if (with_correction) bit_writer_open(ctx->correction, correction.channel());
  for (uint32_t done = 0; done < frames;) {
    uint32_t n = std::min(block, frames - done);
    pack_samples(*ctx, pcm.data() + size_t(done) * fb, n);
    done += n;
  }
  pack_finish(*ctx);
  bit_writer_close(ctx->main);
  if (with_correction) bit_writer_close(ctx->correction);
  return {file.data, h.crc, correction.data, h.source_crc, ctx->noise_total, ctx->noise_level, ctx->noise_peak};
}

struct Unpacked {
  std::vector<uint8_t> pcm;  // the frames completed
  uint32_t frames;
  uint32_t checksum;
  size_t end_pos;  // file position after the reader's close
};

// Decodes `frames` frames in calls of `block` frames, stopping at the first
// call that completes fewer than asked. A stream that takes one reads
// `correction` (unless null) as its correction stream; a small reader
// `buffer` makes the reader refill often.
inline Unpacked unpack_pcm(StreamHeader h, const std::vector<uint8_t>& bytes, uint32_t frames, uint32_t block = 0,
                           const std::vector<uint8_t>* correction = nullptr, uint32_t buffer = BIT_BUFFER_SIZE) {
  if (block == 0) block = pipeline_block_frames(h);
  const uint32_t fb = pipeline_frame_bytes(h);
  MemoryFile file, correction_file;
  file.data = bytes;
  if (correction != nullptr) correction_file.data = *correction;
  auto ctx = std::make_unique<StreamContext>();
  ctx->header = &h;
  unpack_init(*ctx, correction != nullptr);
  const bool with_correction = ctx->plan.correction;
  ctx->main.size = buffer;
  ctx->correction.size = BIT_BUFFER_SIZE;
  bit_reader_open(ctx->main, file.channel());
  if (with_correction) bit_reader_open(ctx->correction, correction_file.channel());
  Unpacked out{std::vector<uint8_t>(size_t(frames) * fb), 0, 0, 0};
  while (out.frames < frames) {
    uint32_t n = std::min(block, frames - out.frames);
    uint32_t got = unpack_samples(*ctx, out.pcm.data() + size_t(out.frames) * fb, n);
    out.frames += got;
    if (got < n) break;
  }
  out.pcm.resize(size_t(out.frames) * fb);
  out.checksum = unpack_checksum(*ctx);
  if (with_correction) bit_reader_close(ctx->correction);
  bit_reader_close(ctx->main);
  out.end_pos = file.pos;
  return out;
}

// The same through a main reader of `buffer` bytes and no correction stream.
inline Unpacked unpack_pcm(StreamHeader h, const std::vector<uint8_t>& bytes, uint32_t frames, uint32_t block,
                           uint32_t buffer) {
  return unpack_pcm(h, bytes, frames, block, {}, buffer);
}

// Codes `pcm` through the pipeline and decodes it in calls of
// `unpack_block` frames (0: the loops' block size). Success when every
// frame comes back exactly, the decoder's checksum equals the compressor's
// crc and the reader's close leaves the file right after the coded audio.
// `packed`, when given, receives the stream.
inline testing::AssertionResult restores(const StreamHeader& h, const std::vector<uint8_t>& pcm,
                                         uint32_t unpack_block = 0, Packed* packed = nullptr) {
  const uint32_t frames = uint32_t(pcm.size() / pipeline_frame_bytes(h));
  const Packed p = pack_pcm(h, pcm);
  if (packed) *packed = p;
  const Unpacked u = unpack_pcm(h, p.bytes, frames, unpack_block);
  if (u.frames != frames) return testing::AssertionFailure() << u.frames << " of " << frames << " frames restored";
  if (u.pcm != pcm) {
    const size_t at = size_t(std::mismatch(u.pcm.begin(), u.pcm.end(), pcm.begin()).first - u.pcm.begin());
    return testing::AssertionFailure() << "restored PCM differs from byte " << at << " (frame "
                                       << at / pipeline_frame_bytes(h) << ")";
  }
  if (u.checksum != p.crc) return testing::AssertionFailure() << "checksum " << u.checksum << ", crc " << p.crc;
  if (u.end_pos != p.bytes.size()) {
    return testing::AssertionFailure() << "reader closed at " << u.end_pos << " of " << p.bytes.size() << " bytes";
  }
  return testing::AssertionSuccess();
}
