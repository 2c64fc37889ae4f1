// Compressed files built in memory with the coding library (fast and very
// fast modes, and hybrid mode with its correction stream), so that every
// header field can be set or damaged on purpose, and the helpers that find
// and edit the stream header in one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/stream_header.h"
#include "support/wav_fixture.h"

using Bytes = std::vector<uint8_t>;

struct TrSpec {
  WavSpec wav;                  // the source (its `trailing` follows the audio)
  bool raw = false;             // raw 16-bit source: no RIFF header, FLAG_RAW
  Bytes raw_extra;              // raw source: 0 to 3 leftover bytes
  bool very_fast = false;
  int16_t hybrid_bits = 0;  // not 0: hybrid mode (default form) at this target, with a correction stream
  const char* extension = "wav";
  bool marker_without_data = false;  // the 16 marker bytes even with no trailing data
};

struct TrFile {
  Bytes tr;      // the compressed file
  Bytes trc;     // hybrid mode: the correction stream
  Bytes source;  // what untarsel must restore
  size_t header_offset = 0;
  size_t audio_end = 0;  // offset just after the coded audio
};

TrFile make_tr(const TrSpec& spec);

// A few seconds' worth of nothing in particular: the default source.
TrSpec small_spec(uint32_t frames = 3000);

// A RIFF/WAVE source of `frames` frames of music.
Bytes wav_with_frames(uint32_t frames, int channels = 2, int bits = 16);

void set_header(Bytes& tr, size_t offset, const StreamHeader& h);
StreamHeader get_header(const Bytes& tr, size_t offset);

// Offset of the stream header: just after the "data" chunk header, as the
// format's RIFF walk finds it (0 when the file does not start with a
// RIFF/WAVE preamble, the file's length when the walk finds no "data").
size_t stream_header_offset(const Bytes& tr);

// The stream header of a compressed file; fails the test when there is none.
StreamHeader stream_header_of(const Bytes& tr);
