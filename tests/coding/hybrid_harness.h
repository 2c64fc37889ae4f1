// In-memory sessions for the hybrid word code:
// a zeroed context prepared as pack_init/unpack_init prepare it for a hybrid
// stream (passes installed, hybrid word state reset), the main stream and,
// with FLAG_CORRECTION, the correction stream open on MemoryFiles. Sessions
// hold pointers into themselves and are not copied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coding/decorr_passes.h"
#include "coding/fast_words.h"
#include "coding/hybrid_words.h"
#include "coding/stream_context.h"
#include "support/memory_channel.h"

constexpr uint32_t HYBRID_DEFAULT = FLAG_NEW_CODING | FLAG_TERMS_7;
constexpr uint32_t HYBRID_HIGH = HYBRID_DEFAULT | FLAG_TERMS_18;

inline StreamHeader hybrid_header(uint32_t flags, int16_t hybrid_bits, int16_t shift = 0) {
  StreamHeader h{};
  h.version = 3;
  h.flags = uint16_t(flags);
  h.hybrid_bits = hybrid_bits;
  h.shift = shift;
  return h;
}

// Bits written to a writer so far, '0'/'1' in stream order; closes it.
inline std::string close_and_take_bits(BitBuffer& bb, MemoryFile& file) {
  const uint64_t n = (file.data.size() + size_t(bb.cursor - bb.buffer)) * 8 + bb.bits_held;
  bit_writer_close(bb);
  std::string s;
  for (uint64_t i = 0; i < n; ++i) s += char('0' + ((file.data[i / 8] >> (i % 8)) & 1));
  return s;
}

struct HybridEncoder {
  StreamHeader header;
  MemoryFile main_file, correction_file;
  StreamContext ctx{};
  bool open = true;

  explicit HybridEncoder(const StreamHeader& h) : header(h) {
    ctx.header = &header;
    install_passes(ctx, false);
    hybrid_words_reset(ctx);
    ctx.main.size = ctx.correction.size = BIT_BUFFER_SIZE;
    bit_writer_open(ctx.main, main_file.channel());
    if (header.flags & FLAG_CORRECTION) bit_writer_open(ctx.correction, correction_file.channel());
  }
  HybridEncoder(const HybridEncoder&) = delete;
  ~HybridEncoder() { close(); }

  void close() {
    if (!open) return;
    open = false;
    bit_writer_close(ctx.main);
    if (header.flags & FLAG_CORRECTION) bit_writer_close(ctx.correction);
  }

  // Ends both streams; returns the exact bits of each.
  std::pair<std::string, std::string> bits() {
    open = false;
    std::string m = close_and_take_bits(ctx.main, main_file);
    std::string c = (header.flags & FLAG_CORRECTION) ? close_and_take_bits(ctx.correction, correction_file) : "";
    return {m, c};
  }
};

struct HybridDecoder {
  StreamHeader header;
  MemoryFile main_file, correction_file;
  StreamContext ctx{};

  HybridDecoder(const StreamHeader& h, std::vector<uint8_t> main, std::vector<uint8_t> correction = {})
      : header(h) {
    main_file.data = std::move(main);
    correction_file.data = std::move(correction);
    ctx.header = &header;
    install_passes(ctx, true);
    hybrid_words_reset(ctx);
    fast_words_reset(ctx);
    ctx.main.size = ctx.correction.size = BIT_BUFFER_SIZE;
    bit_reader_open(ctx.main, main_file.channel());
    bit_reader_open(ctx.correction, correction_file.channel());
  }
  HybridDecoder(const HybridDecoder&) = delete;
  ~HybridDecoder() {
    bit_reader_close(ctx.correction);
    bit_reader_close(ctx.main);
  }
};

inline std::vector<uint8_t> hybrid_bytes_of_bits(const std::string& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0xFF);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '0') out[i / 8] &= uint8_t(~(1u << (i % 8)));
  return out;
}
