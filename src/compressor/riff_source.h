// Reading the RIFF/WAVE header of a source while copying it unchanged into
// the compressed file: the 12-byte preamble, every chunk before "data" with
// its pad byte, and the 8-byte header of the "data" chunk, whose body (the
// audio) is left in the source for the block loop.
#pragma once

#include <cstdint>

#include "common/file_calls.h"
#include "format/riff_chunks.h"

// The walk itself is the format's (format/riff_chunks.h): WaveFormat,
// WAVE_FORMAT_PCM and WAVE_FORMAT_EXTENSIBLE come from there.
//
// ok, or why the header was not copied:
// - not_valid: short or wrong preamble, short chunk header, short "fmt ", a
//   chunk body the source does not hold, no "fmt " before "data";
// - unsupported: a "fmt " the coders cannot take;
// - write_failed: any write to the output.
using RiffResult = RiffStatus;

struct RiffHeader {
  WaveFormat format;     // of the last "fmt " chunk
  uint32_t data_length;  // body length of the "data" chunk
  uint64_t in_total;     // source bytes counted so far, "data" body included (may pass 4 GiB)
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
