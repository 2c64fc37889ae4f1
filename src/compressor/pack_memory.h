// Compressing a source held in memory: the same steps as pack_file (the
// source's RIFF header copied and checked or a raw source measured, the
// stream header before and after coding, the coded audio, what followed the
// audio), without files, console, questions or break requests. The seam for
// tests and fuzz targets that want the compressor's bytes without a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compressor/pack_options.h"
#include "compressor/pack_stream.h"

enum class MemoryPackVerdict {
  done,              // the stream (and its correction stream) complete
  not_valid,         // "is not a valid .WAV file"
  unsupported,       // "is an unsupported .WAV format": the "fmt ", or a -b rate the sample rate cannot take
  too_many_frames,   // more frames than a stream holds
  source_short,      // the source ends before the length its "data" chunk states
  bits_below_depth,  // sample bits below the stated depth
  no_data,           // a raw source without a byte
  internal_error,    // a buffer or a bit writer could not be set up
};

struct MemoryPack {
  std::vector<uint8_t> compressed;  // the .tr file
  std::vector<uint8_t> correction;  // the .trc file; empty when none is kept (as tarsel keeps none)
  StreamHeader header{};            // as stored at the end
  bool lossy = false;               // a hybrid stream that without correction restores other samples
  NoiseFigures noise;               // with options.calc_noise
};

// Compresses the source file `data` (`size` bytes; RIFF/WAVE, or raw PCM as
// options.raw says) with `options` (those of the files: copy_time,
// delete_source and yes_to_all mean nothing here). The stream stores the
// extension "wav" ("raw"), as for standard input. On a failure `out` holds
// nothing.
MemoryPackVerdict pack_memory(const uint8_t* data, size_t size, const PackOptions& options, MemoryPack& out);
