// Reading the RIFF/WAVE header of a source while copying it unchanged into
// the compressed file: the 12-byte preamble, every chunk before "data" with
// its pad byte, and the 8-byte header of the "data" chunk, whose body (the
// audio) is left in the source for the block loop.
#pragma once

#include <cstdint>

#include "common/file_calls.h"

// Format tags of the "fmt " chunk that can carry integer PCM.
constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// The first 16 bytes of a "fmt " body, and for WAVE_FORMAT_EXTENSIBLE what
// its extension says of the samples.
struct WaveFormat {
  uint16_t format_tag;
  uint16_t channels;
  uint32_t sample_rate;
  uint32_t byte_rate;
  uint16_t block_align;
  uint16_t bits_per_sample;
  // WAVE_FORMAT_EXTENSIBLE: the extension is complete (22 bytes or more)
  // and its SubFormat is integer PCM.
  bool integer_pcm_subformat;
};

enum class RiffResult {
  ok,
  not_valid,    // short or wrong preamble, short chunk header, short "fmt ", no "fmt " before "data"
  unsupported,  // a "fmt " the coders cannot take
  write_failed  // a read or write of a copied body, or any write to the output
};

struct RiffHeader {
  WaveFormat format;     // of the last "fmt " chunk
  uint32_t data_length;  // body length of the "data" chunk
  uint32_t in_total;     // source bytes counted so far, "data" body included
};

// PCM integer samples (format tag 1, or WAVE_FORMAT_EXTENSIBLE with the
// integer PCM SubFormat, taken exactly as tag 1 with the same values), 1 or
// 2 channels, 16 to 24 bits, at most 3 bytes per sample in the block
// alignment.
bool wave_format_supported(const WaveFormat& format);

// Walks the source from its first byte up to the first audio byte, copying
// what it reads to `output`. On `ok` the source stands at the first audio
// byte. Every "fmt " met must be supported; a "data" chunk before any
// "fmt " is not valid (its samples would have no width).
RiffResult copy_riff_header(FileHandle input, FileHandle output, RiffHeader& riff);
