// The decompression loop of one file: decodes the coded audio block by block,
// writes the PCM (or discards it when only verifying), shows the progress and
// tests the stored checksum.
#pragma once

#include "common/file_calls.h"
#include "format/byte_channel.h"
#include "format/stream_header.h"

// `input` stands at the first byte of the coded audio, `correction` (or
// NO_FILE) at its first byte; `output` is NO_FILE when verifying. The header
// is normalised and FLAG_CORRECTION says whether `correction` is in use.
//
// Returns 0 when every frame decoded and the checksum matched (or the stream
// version has none), 1 when the stream is damaged (early end or checksum
// failure: the output keeps what was written) or a break was requested (the
// output is truncated to length 0), 2 when the file cannot be processed or
// the output cannot be written (output truncated to length 0). Every failure
// but a break has printed its line. On return the input stands just after
// the last byte of the coded audio.
int unpack_stream(StreamHeader& header, FileHandle input, FileHandle correction, FileHandle output);

// A ByteChannel over a file handle (reads through read_loop).
ByteChannel file_channel(FileHandle file);
