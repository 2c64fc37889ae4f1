// A writer of stream versions 1 and 2, for tests: the compressor writes
// only version 3, so these streams are made here, from the description of
// their code and predictor (not by running the decoder backwards).
//
// A written file is complete: the stored RIFF header (preamble, a 16-byte
// "fmt " and the "data" chunk header), the 10-byte (version 1) or 12-byte
// (version 2) stream header, then the coded audio. Along with it comes what
// a decoder must restore: the source samples for a lossless stream, the
// writer's own reconstruction for a lossy one, as 16-bit little-endian PCM
// (each sample shifted up by 16 - bits).
//
// The decompressor reads 36 bytes at the header position, so a file meant
// for it needs at least 26 bytes of coded audio (a few dozen frames).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/stream_header.h"

// Bits least significant first; the last byte is completed with 1-bits.
struct LegacyBitWriter {
  std::vector<uint8_t> bytes;
  uint32_t used = 0;  // bits used in the last byte, 0 when it is full
  void put(uint32_t bit);
  void put_bits(uint32_t v, uint32_t n);  // lowest bit first
  void finish();
};

// One channel's word state on the writing side: the previous bit length and
// the last change coded as a turn.
struct LegacyWordWriter {
  int32_t k = 0;
  int32_t dir = 0;
};

// Appends the code of `word` (magnitude below 2^20) and returns the word as
// the decoder reads it: in a lossy stream (hybrid_bits not 0) the magnitude
// bits under the kept ones are dropped.
int32_t put_legacy_word(LegacyBitWriter& w, LegacyWordWriter& state, int32_t word, int16_t hybrid_bits);

// Coded words, one per channel and frame in frame order (mono: w; stereo:
// w0, w1), each channel with its own state from zero.
std::vector<uint8_t> legacy_word_stream(const std::vector<int32_t>& words, uint32_t channels, int16_t hybrid_bits);

struct LegacySpec {
  int16_t version = 1;
  uint16_t channels = 2;    // the stored "fmt " count: 1 is mono, any other stereo
  uint16_t bits = 16;       // stored bits per sample, at most 16
  int16_t hybrid_bits = 0;  // version 2: 0 lossless, else bits kept of each word
};

struct LegacyFile {
  std::vector<uint8_t> bytes;  // the whole compressed file
  size_t riff_length;          // the stored RIFF header
  StoredWaveFormat stored;     // what it says: the "fmt " values, the "data" length
  size_t audio_offset;         // first byte of the coded audio
  uint32_t frames;
  std::vector<uint8_t> pcm;    // what the decoder restores
};

// `samples` interleaved, 1 per frame when spec.channels is 1, else 2 (a
// source of more channels is coded as its first two), each within `bits`
// bits. The "data" length says frames x channels x 2, from which the
// decoder takes the frame count.
LegacyFile write_legacy_file(const LegacySpec& spec, const std::vector<int32_t>& samples);
