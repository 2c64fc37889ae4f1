// Small RIFF/WAVE and raw PCM inputs built in memory, with the header faults
// and extras the front ends must handle (extra chunks, trailing bytes, odd
// "fmt " sizes, wrong tags or lengths).
#pragma once

#include <cstdint>
#include <vector>

struct WavSpec {
  int channels = 2;
  int bits = 16;                 // 16..24; the container is 2 bytes for 16, 3 bytes above
  uint32_t rate = 44100;
  uint32_t frames = 1000;
  enum class Signal { music, silence, noise, full_scale, ramp } signal = Signal::music;
  uint32_t seed = 1;
  std::vector<uint8_t> chunk_before_data;  // whole chunk(s) between "fmt " and "data", verbatim
  std::vector<uint8_t> trailing;           // bytes after the data chunk body (pad byte included if wanted)
  int16_t format_tag = 1;
  int block_align = 0;                     // 0: channels * container bytes
  int64_t data_size_override = -1;         // -1: real size; else written into the "data" length field
  int64_t riff_size_override = -1;         // -1: real size; else written into the RIFF length field
  int fmt_size = 16;                       // 16, 17, 18 ...: extra bytes are zero, odd sizes padded
  // WAVE_FORMAT_EXTENSIBLE: format tag 0xFFFE and a 40-byte "fmt " (format_tag
  // and fmt_size are then not used) whose extension has cbSize 22, `bits`
  // valid bits, the channel mask of the channel count and this SubFormat.
  enum class SubFormat { none, integer_pcm, ieee_float } sub_format = SubFormat::none;
};

// Interleaved little-endian PCM body; the low (container bits - bits) bits of
// every sample are 0.
std::vector<uint8_t> make_pcm(const WavSpec&);

// Complete RIFF/WAVE file: preamble, "fmt ", chunk_before_data, "data", trailing.
std::vector<uint8_t> make_wav(const WavSpec&);

// Appends the low `bytes` (1 to 4) bytes of `v`, least significant first
// (format/little_endian.h's byte order).
void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes);

// One RIFF chunk: identifier, little-endian body length, body, and the pad
// byte that rounds an odd body to an even length.
std::vector<uint8_t> riff_chunk(const char* id, const std::vector<uint8_t>& body);
