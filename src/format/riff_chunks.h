// Reading a RIFF/WAVE header over a ByteChannel, the one walk both programs
// make: the compressor over its source, copying every byte it reads into the
// compressed file; the decompressor over the RIFF header stored at the start
// of a compressed file, to find the stream header behind it.
//
// The walk reads the 12-byte preamble, then one chunk header (identifier and
// body length) at a time; the caller decides what becomes of each body:
// - "fmt ": its first 16 bytes are read (a body under 16 bytes is not
//   valid), and for WAVE_FORMAT_EXTENSIBLE with a body of 40 bytes or more
//   the 24-byte extension after them; (length - 15) & ~1 bytes are left
//   after the first 16, so a body of 17 or 18 bytes leaves 2 (the body
//   rounded up to an even length);
// - "data": the walk stops after its header: its body is the audio;
// - any other: its body and the pad byte of an odd length, (length + 1) & ~1
//   bytes counted in 64 bits (a length of 0xFFFFFFFF rounds up to 2^32).
// Bodies are skipped by seeking forward or, when the reader copies, read
// and written to the output piece by piece.
//
// A read that delivers fewer bytes than asked means the input has ended
// (ByteChannel's read is a read loop): a short preamble, chunk header or
// "fmt " part, or a body that the input does not hold, is not valid.
#pragma once

#include <cstdint>

#include "format/byte_channel.h"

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
  // and its SubFormat is integer PCM (KSDATAFORMAT_SUBTYPE_PCM).
  bool integer_pcm_subformat;
  // WAVE_FORMAT_EXTENSIBLE with a complete extension: the format tag that
  // its SubFormat carries in its first field when the GUID is one of the
  // standard base xxxxxxxx-0000-0010-8000-00aa00389b71 (1 integer PCM, 3
  // IEEE float, ...); 0 for any other GUID, and without an extension. Only
  // what a refusal says of the source.
  uint16_t subformat_tag;
};

enum class RiffStatus {
  ok,
  not_valid,    // a short chunk header or "fmt ", a "fmt " under 16 bytes, a body the input does not hold
  unsupported,  // the caller refused a "fmt " (walk_riff_chunks' `accept`)
  write_failed  // copying reader: a write to the output failed or moved fewer bytes
};

enum class RiffPreamble {
  riff_wave,    // "RIFF", a length, "WAVE": the chunks follow
  none,         // fewer than 12 bytes, or other ones: `position` says how many were read; nothing was copied
  read_failed,  // the input reported an error
  write_failed  // copying reader: the preamble could not be written
};

struct RiffReader {
  ByteChannel input;
  // nullptr: bodies are skipped by seeking the input. Otherwise every byte
  // read is written to this channel once its piece (preamble, chunk header,
  // "fmt " part, a piece of a body) has been read whole.
  const ByteChannel* copy;
  uint64_t position;  // input bytes read or skipped so far
};

RiffReader riff_reader(const ByteChannel& input, const ByteChannel* copy = nullptr);

struct RiffChunk {
  char id[4];
  uint32_t length;  // of the body, as stated; the pad byte of an odd length is not counted
};

bool riff_chunk_is(const RiffChunk& chunk, const char (&id)[5]);

// The 12-byte preamble.
RiffPreamble read_riff_preamble(RiffReader& reader);

// The next 8-byte chunk header.
RiffStatus read_riff_chunk_header(RiffReader& reader, RiffChunk& chunk);

// The body of a "fmt " chunk whose header was just read, with its pad byte:
// `format` is set only when all of it has been read (skipped or copied).
RiffStatus read_fmt_chunk(RiffReader& reader, const RiffChunk& chunk, WaveFormat& format);

// The body of any other chunk whose header was just read, with its pad byte.
RiffStatus skip_riff_chunk(RiffReader& reader, const RiffChunk& chunk);

// What the walk from the preamble to "data" found.
struct RiffWalk {
  bool fmt_seen;         // a "fmt " came before "data"
  WaveFormat format;     // of the last "fmt " before "data" (all zero when none)
  uint32_t data_length;  // of the "data" chunk's body
};

// Walks the chunks after the preamble up to and including the "data" chunk
// header. After every "fmt " `accept` (when given) is asked about its values:
// a refusal ends the walk as unsupported. On ok the input stands at the first
// byte of the "data" body, reader.position bytes from where the walk began.
RiffStatus walk_riff_chunks(RiffReader& reader, RiffWalk& walk, bool (*accept)(const WaveFormat&) = nullptr);
