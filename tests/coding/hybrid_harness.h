// In-memory sessions for the hybrid word code and the hybrid sample path: a
// zeroed context prepared by pack_init/unpack_init, the main stream and,
// when a correction stream is asked for, the correction stream open on
// MemoryFiles. Sessions
// hold pointers into themselves and are not copied. Whole streams are coded
// through the block pipeline (coding_harness.h); decoded through the hybrid
// mode function, whose values are seen before output limiting.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "coding/block_pipeline.h"
#include "coding/coding_harness.h"
#include "coding/hybrid_passes.h"
#include "coding/hybrid_words.h"
#include "coding/sample_format.h"
#include "coding/stream_context.h"
#include "support/memory_channel.h"
#include "support/test_random.h"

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

  explicit HybridEncoder(const StreamHeader& h, PackChoices choices = {}) : header(h) {
    ctx.header = &header;
    pack_init(ctx, choices);
    ctx.main.size = ctx.correction.size = BIT_BUFFER_SIZE;
    bit_writer_open(ctx.main, main_file.channel());
    if (ctx.plan.correction) bit_writer_open(ctx.correction, correction_file.channel());
  }
  HybridEncoder(const HybridEncoder&) = delete;
  ~HybridEncoder() { close(); }

  void close() {
    if (!open) return;
    open = false;
    bit_writer_close(ctx.main);
    if (ctx.plan.correction) bit_writer_close(ctx.correction);
  }

  // Ends both streams; returns the exact bits of each.
  std::pair<std::string, std::string> bits() {
    open = false;
    std::string m = close_and_take_bits(ctx.main, main_file);
    std::string c = ctx.plan.correction ? close_and_take_bits(ctx.correction, correction_file) : "";
    return {m, c};
  }
};

struct HybridDecoder {
  StreamHeader header;
  MemoryFile main_file, correction_file;
  StreamContext ctx{};

  // The correction reader is open on `correction` whether or not the
  // stream uses it (`with_correction`).
  HybridDecoder(const StreamHeader& h, std::vector<uint8_t> main, std::vector<uint8_t> correction = {},
                bool with_correction = false)
      : header(h) {
    main_file.data = std::move(main);
    correction_file.data = std::move(correction);
    ctx.header = &header;
    unpack_init(ctx, with_correction);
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


// Decodes through unpack_hybrid and writes the PCM as the block pipeline
// does (values_to_pcm: checksum, then limits without a correction stream).
struct HybridUnpacked {
  std::vector<uint8_t> pcm;
  std::vector<int32_t> values;
  uint32_t frames;
  uint32_t checksum;
};

// `correction`: the correction stream in use, or null for none.
inline HybridUnpacked unpack_hybrid_pcm(const StreamHeader& h, const std::vector<uint8_t>& main,
                                        const std::vector<uint8_t>* correction, uint32_t frames,
                                        uint32_t block = 0) {
  const uint32_t fb = pipeline_frame_bytes(h);
  const uint32_t channels = (h.flags & FLAG_MONO) ? 1 : 2;
  if (block == 0) block = 16384 / fb;
  auto dec = std::make_unique<HybridDecoder>(h, main, correction != nullptr ? *correction : std::vector<uint8_t>{},
                                             correction != nullptr);
  HybridUnpacked out{std::vector<uint8_t>(size_t(frames) * fb), {}, 0, 0};
  std::vector<int32_t> values(size_t(block) * channels);
  while (out.frames < frames) {
    const uint32_t n = std::min(block, frames - out.frames);
    const uint32_t got = unpack_hybrid(dec->ctx, values.data(), nullptr, n);
    out.checksum = values_to_pcm(dec->ctx.plan, values.data(), nullptr, got, out.pcm.data() + size_t(out.frames) * fb,
                                 out.checksum);
    out.values.insert(out.values.end(), values.begin(), values.begin() + size_t(got) * channels);
    out.frames += got;
    if (got < n) break;
  }
  out.pcm.resize(size_t(out.frames) * fb);
  return out;
}

inline std::vector<uint8_t> hybrid_bytes_of_bits(const std::string& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0xFF);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '0') out[i / 8] &= uint8_t(~(1u << (i % 8)));
  return out;
}

// Worked values of the hybrid bit budget's logarithm.
struct Log2Example {
  uint32_t x;
  int32_t log;
};
inline constexpr Log2Example log2_fixed_examples[] = {{0, 0},       {1, 256},     {2, 512},     {3, 640},
                                                      {4, 768},     {100, 1936},  {255, 2302},  {256, 2304},
                                                      {1000, 2804}, {65535, 4352}};

// The sample formats of hybrid streams: 3-byte streams keep 24 - bits as
// their shift (no raw low bits in hybrid streams).
inline constexpr SampleFormat hybrid_formats[] = {
    {"16-bit", 0, 0, 16},           {"18-bit", FLAG_3_BYTES, 6, 18}, {"20-bit", FLAG_3_BYTES, 4, 20},
    {"22-bit", FLAG_3_BYTES, 2, 22}, {"24-bit", FLAG_3_BYTES, 0, 24},
};

enum class HybridSignal { silence, extremes, noise, music, bursts, dc_square };
inline const char* hybrid_signal_name(HybridSignal s) {
  switch (s) {
    case HybridSignal::silence: return "silence";
    case HybridSignal::extremes: return "extremes";
    case HybridSignal::noise: return "noise";
    case HybridSignal::music: return "music";
    case HybridSignal::bursts: return "bursts";
    case HybridSignal::dc_square: return "dc square";
  }
  return "";
}
inline constexpr HybridSignal hybrid_signals[] = {HybridSignal::silence, HybridSignal::extremes,
                                                  HybridSignal::noise,   HybridSignal::music,
                                                  HybridSignal::bursts,  HybridSignal::dc_square};

// PCM of `frames` frames of a signal at the format's depth. 3-byte samples
// hold the value in their top `bits` bits; white noise also sets the low
// bits that the stream's values drop, which only the noise energy sees.
inline std::vector<uint8_t> hybrid_signal_pcm(const SampleFormat& fmt, int channels, HybridSignal sig,
                                              uint32_t frames, uint64_t seed) {
  const int32_t max = int32_t((1u << (fmt.bits - 1)) - 1), min = -max - 1;
  TestRandom rng{seed * 0x9E3779B97F4A7C15ull + 1};
  const bool three = (fmt.flags & FLAG_3_BYTES) != 0;
  const int low_bits = three ? 24 - fmt.bits : 0;
  std::vector<uint8_t> pcm;
  for (uint32_t f = 0; f < frames; ++f) {
    for (int ch = 0; ch < channels; ++ch) {
      int32_t x = 0;
      uint32_t low = 0;
      switch (sig) {
        case HybridSignal::silence: break;
        case HybridSignal::extremes: {
          const uint32_t r = rng.next() % 8;
          x = r < 3 ? max : r < 6 ? min : (r == 6 ? 0 : (f % 2 ? max : min));
          break;
        }
        case HybridSignal::noise:
          x = rng.signed_bits(fmt.bits);
          if (low_bits != 0) low = rng.next() & ((1u << low_bits) - 1);
          break;
        case HybridSignal::music: {
          const double t = double(f) + 0.37 * ch;
          const double y = 0.45 * std::sin(t * 0.031) + 0.3 * std::sin(t * 0.173 + ch) + 0.15 * std::sin(t * 1.09);
          x = std::clamp(int32_t(std::lround(y * max)) + rng.signed_bits(3), min, max);
          break;
        }
        case HybridSignal::bursts:
          // Loud noise in short bursts between quiet stretches; in stereo
          // the channels differ in loudness.
          x = rng.signed_bits((f / 150) % 3 == 0 ? fmt.bits - 1 - ch : 4 + 2 * ch);
          break;
        case HybridSignal::dc_square:
          // Full-scale DC, on which the weights grow, then a full-scale
          // square wave of period 8: on wide samples the passes then see
          // histories beyond 24 bits whose products leave 32 bits.
          x = (f < 300 || (f / 4) % 2 == 0) ? max : min;
          break;
      }
      const uint32_t sample = three ? (uint32_t(x) << low_bits | low) : uint32_t(x);
      for (int i = 0; i < (three ? 3 : 2); ++i) pcm.push_back(uint8_t(sample >> (8 * i)));
    }
  }
  return pcm;
}

// The sample values a stream codes (3-byte samples shifted right).
inline std::vector<int32_t> hybrid_source_values(const StreamHeader& h, const std::vector<uint8_t>& pcm) {
  std::vector<int32_t> v;
  const bool three = (h.flags & FLAG_3_BYTES) != 0;
  for (size_t i = 0; i + (three ? 3 : 2) <= pcm.size(); i += three ? 3 : 2) {
    if (three) {
      const int32_t s = int32_t(uint32_t(pcm[i] | pcm[i + 1] << 8 | pcm[i + 2] << 16) << 8) >> 8;
      v.push_back(s >> h.shift);
    } else {
      v.push_back(int16_t(uint16_t(pcm[i] | pcm[i + 1] << 8)));
    }
  }
  return v;
}
