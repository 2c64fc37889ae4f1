// In-memory sessions for testing the lossless word codes and the lossless
// mode functions directly, without the block pipeline: a zeroed context with
// its passes installed and its word state reset, the main bit stream open on
// a MemoryFile. Sessions hold pointers into themselves and are not copied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coding/block_pipeline.h"
#include "coding/decorr_passes.h"
#include "coding/lossless_words.h"
#include "coding/stream_context.h"
#include "support/memory_channel.h"
#include "support/test_random.h"

constexpr uint32_t DEFAULT_STEREO = FLAG_PASSES | FLAG_NEW_CODING | FLAG_CROSS_DECORR | FLAG_TERMS_7;
constexpr uint32_t DEFAULT_MONO = FLAG_MONO | FLAG_PASSES | FLAG_NEW_CODING | FLAG_TERMS_7;
constexpr uint32_t HIGH_STEREO = DEFAULT_STEREO | FLAG_TERMS_18;
constexpr uint32_t HIGH_MONO = DEFAULT_MONO | FLAG_TERMS_18;
constexpr uint32_t WIDE_24 = FLAG_3_BYTES | FLAG_OVER_20;

struct EncodeSession {
  StreamHeader header{};
  MemoryFile file;
  StreamContext ctx{};

  explicit EncodeSession(uint32_t flags) {
    header.version = 3;
    header.flags = uint16_t(flags);
    ctx.header = &header;
    install_passes(ctx, false);
    lossless_words_reset(ctx);
    ctx.main.size = BIT_BUFFER_SIZE;
    bit_writer_open(ctx.main, file.channel());
  }
  EncodeSession(const EncodeSession&) = delete;
  ~EncodeSession() { bit_writer_close(ctx.main); }

  // Bits written so far, whole bytes and waiting bits.
  uint64_t bit_count() const {
    return (file.data.size() + size_t(ctx.main.cursor - ctx.main.buffer)) * 8 + ctx.main.bits_held;
  }

  // Ends the stream as the block loop does and returns its bytes.
  std::vector<uint8_t> finish() {
    pack_finish(ctx);
    bit_writer_close(ctx.main);
    return file.data;
  }

  // Ends the stream and returns exactly the bits written, '0'/'1' in
  // stream order (the close pads with 1-bits, which are dropped here).
  std::string bits() {
    const uint64_t n = bit_count();
    bit_writer_close(ctx.main);
    std::string s;
    for (uint64_t i = 0; i < n; ++i) s += char('0' + ((file.data[i / 8] >> (i % 8)) & 1));
    return s;
  }
};

struct DecodeSession {
  StreamHeader header{};
  MemoryFile file;
  StreamContext ctx{};

  DecodeSession(uint32_t flags, std::vector<uint8_t> bytes) {
    header.version = 3;
    header.flags = uint16_t(flags);
    file.data = std::move(bytes);
    ctx.header = &header;
    install_passes(ctx, true);
    lossless_words_reset(ctx);
    ctx.main.size = BIT_BUFFER_SIZE;
    bit_reader_open(ctx.main, file.channel());
  }
  DecodeSession(const DecodeSession&) = delete;
  ~DecodeSession() { bit_reader_close(ctx.main); }
};

// Bytes of a '0'/'1' string in stream order; the last byte is completed
// with 1-bits as a writer would.
inline std::vector<uint8_t> bytes_of_bits(const std::string& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0xFF);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '0') out[i / 8] &= uint8_t(~(1u << (i % 8)));
  }
  return out;
}

