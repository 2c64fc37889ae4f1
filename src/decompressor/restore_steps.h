// The steps that restore one compressed stream, shared by unpack_file
// (files, console, questions) and unpack_memory (buffers, silent): locate and
// check the header, decide about the correction stream, copy the stored RIFF
// header, decode the coded audio with its checksum test, and restore what
// followed the audio. Each step reaches its files only through byte
// channels and prints nothing; the callers report.
#pragma once

#include <cstdint>

#include "decompressor/locate_header.h"
#include "decompressor/unpack_stream.h"
#include "format/byte_channel.h"

// The compressed stream as the steps read it: its channel, and where it
// stands, which is known from the header check until the coded audio is
// handed to the bit reader.
struct CompressedInput {
  ByteChannel channel;
  uint64_t position = 0;
  // Bytes after the coded audio that were neither nothing nor a whole
  // marker (UnpackVerdict::unmarked_bytes), none of them restored.
  uint64_t unmarked = 0;
};

// Locates and checks the header of a stream read from its first byte (see
// locate_stream_header), and notes where the input then stands.
HeaderCheck read_stream_header(CompressedInput& input, LocatedHeader& located);

// A correction stream goes only with a version 3 hybrid stream whose
// decoding reads one: the hybrid passes fed by the hybrid word code. Beside
// any other stream (an older hybrid form, or FLAG_FAST with FLAG_NEW_CODING)
// a correction file is not looked for, so the stream restores its lossy
// samples, checked against crc.
bool takes_correction(const StreamHeader& header);

// not_compatible when this build cannot decode the stream.
HeaderCheck accept_stream(const StreamHeader& header);

// Copies the stored RIFF header (the first riff_length bytes) to `output`
// through `buffer` (FILE_BUFFER_SIZE bytes). False on a failed seek, a
// short read, or a failed or short write.
bool copy_stored_riff(CompressedInput& input, const LocatedHeader& located, const ByteChannel& output,
                      uint8_t* buffer);

enum class UnpackVerdict {
  restored,               // every frame decoded and tested, what followed the audio written
  not_valid,              // no stream header, a malformed one, or coded audio out of reach
  not_compatible,         // a version or flags this build does not decode
  damaged,                // the coded audio ended early or failed its checksum test
  unmarked_bytes,         // every frame restored, but the bytes after the audio have no whole marker
  write_failed,           // the output took fewer bytes than it was given (stored header or audio)
  trailing_write_failed,  // the same, for what followed the audio
  stopped,                // a stop was requested between two blocks
  internal_error,         // the buffer or a bit reader could not be set up
};

// Moves the input to the coded audio, decodes it into `output` (null:
// verify), and for a version 3 stream restores what followed the audio: a
// raw stream's leftover bytes, or every byte after a marker of sixteen 0xFF
// bytes. Bytes after the audio of a RIFF stream that are not a whole
// marker are damage that the checksum cannot see:
// unmarked_bytes, with their count in input.unmarked; this is checked in
// verify too. `buffer` holds FILE_BUFFER_SIZE bytes.
UnpackVerdict restore_audio(LocatedHeader& located, CompressedInput& input, const ByteChannel* correction,
                            const ByteChannel* output, UnpackProgress& progress, uint8_t* buffer);

// A restore that failed so leaves nothing of its output: it is emptied (a
// damaged stream keeps what was decoded).
bool empties_output(UnpackVerdict verdict);
