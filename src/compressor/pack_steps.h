// The steps that make one compressed stream besides coding its audio,
// shared by pack_file (files, console, questions), pack_memory (buffers,
// silent) and the library's encoder: the source's RIFF header read and
// checked or a raw source measured, the stream header written before and
// after coding, a raw source's leftover bytes, and the bytes that followed
// the audio behind their marker. Each step reaches its files only through
// byte channels and prints nothing; the callers report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compressor/pack_options.h"
#include "compressor/pack_stream.h"
#include "compressor/stream_settings.h"
#include "format/byte_channel.h"
#include "format/riff_chunks.h"
#include "format/stream_header.h"

// Sixteen 0xFF bytes in front of whatever followed the audio of a RIFF
// source; neither is written when nothing followed.
constexpr size_t TRAILING_MARKER_SIZE = 16;
extern const uint8_t TRAILING_MARKER[TRAILING_MARKER_SIZE];

// Writes all `count` bytes; false when the output failed or took fewer.
bool write_bytes(const ByteChannel& output, const uint8_t* bytes, size_t count);
bool write_stream_header(const ByteChannel& output, const StreamHeader& header);

// A "fmt " the coders take: integer PCM (format tag 1, or
// WAVE_FORMAT_EXTENSIBLE with the integer PCM SubFormat, taken exactly as
// tag 1 with the same values), 1 or 2 channels, 16 to 24 bits, at most 3
// bytes a sample in the block alignment.
bool pcm_source_supported(const WaveFormat& format);

// What a source's RIFF header says.
struct SourceRiff {
  WaveFormat format;     // of the last "fmt " chunk
  uint32_t data_length;  // body length of the "data" chunk
  uint64_t header_bytes; // from the first byte to the first audio byte
};

// Reads a source's RIFF header from its first byte up to its first audio
// byte, copying every byte to `copy` unless that is null. not_valid: a
// short or wrong preamble, a short chunk, no "fmt " before "data";
// unsupported: a "fmt " that pcm_source_supported refuses.
RiffStatus read_source_riff(const ByteChannel& input, const ByteChannel* copy, SourceRiff& riff);

inline SourceFormat source_format_of(const WaveFormat& f) {
  return SourceFormat{f.channels, f.bits_per_sample, f.sample_rate};
}

// Bytes a frame of the source takes: 2 a sample up to 16 bits, else 3.
inline uint32_t source_frame_bytes(const SourceFormat& format) {
  return uint32_t(format.channels) * (format.bits_per_sample > 16 ? 3u : 2u);
}

// What is known of a source before its audio is coded.
struct SourceStart {
  SourceFormat format{};
  uint32_t frames = 0;        // as its header or its length says (0 with count_frames)
  bool count_frames = false;  // the length is unknown: frames are counted while coding
  uint32_t data_length = 0;   // RIFF: of the "data" chunk, as its header states it
  uint64_t header_bytes = 0;  // RIFF: from the first byte to the first audio byte
  WaveFormat wave{};          // RIFF: the last "fmt " read, also one that was refused
};

// A RIFF source: its header read (see read_source_riff), and the frames
// its "data" length announces; `start.wave` is set as far as the header
// was read, also when it is unsupported.
RiffStatus start_riff_source(const ByteChannel& input, const ByteChannel* copy, SourceStart& start);

// A raw source with `length` bytes from where it stands (-1: unknown, a
// pipe or a device, whose frames are counted while coding; so are those of
// a source under one frame, whose bytes arrive as leftover bytes). False
// when it holds more frames than a stream can: it is refused before
// anything is coded.
bool start_raw_source(const PackOptions& options, int64_t length, SourceStart& start);

// After a raw source's audio: its leftover bytes (up to 3, unless coding
// met the end and found them) go into the header. False when the source
// held no byte at all.
bool finish_raw_source(const ByteChannel& input, StreamHeader& header);

// After a RIFF source's audio: whatever is left of it, behind the marker;
// the bytes of a frame that a piped source cut short (`early_end`) come
// first, so that restored after the audio they give back exactly what was
// read. Nothing at all when nothing is left. False when the output failed.
bool copy_trailing_data(const ByteChannel& input, const EarlyEnd& early_end, const ByteChannel& output);

// The header as coding reads it, with `frames` as far as known and the
// source's extension (up to 3 characters; null: none). False when the
// options give the format no stream (see stream_settings_for).
bool first_stream_header(const PackOptions& options, const SourceFormat& format, uint32_t frames,
                         const char* extension, StreamSettings& settings, StreamHeader& header);
