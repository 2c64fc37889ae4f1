// The decompression loop of one stream: decodes the coded audio block by
// block, writes the PCM (or discards it when only verifying), reports the
// progress and tests the stored checksum. It reaches its files only through
// byte channels and prints nothing, so that the same loop restores files
// and buffers in memory.
#pragma once

#include <cstdint>

#include "format/byte_channel.h"
#include "format/stream_header.h"

// What the loop tells its caller while it runs, and asks: the progress, and
// whether to stop. The base shows nothing and never stops.
class UnpackProgress {
 public:
  virtual ~UnpackProgress() = default;
  virtual void start() {}                  // the first block is about to be decoded
  virtual void show(uint64_t, uint64_t) {}  // frames done, of the total
  virtual bool stop_requested() { return false; }
};

enum class StreamVerdict {
  complete,        // every frame decoded; the checksum matched (or the version has none)
  damaged,         // decoding ended early, or the checksum differs
  write_failed,    // the output took fewer bytes than it was given
  stopped,         // a stop was requested between two blocks
  internal_error,  // the buffer or a bit reader could not be set up
};

// `input` stands at the first byte of the coded audio, `correction` (null
// without a correction stream; only one that takes_correction allows is
// read) at its first byte; `output` is null when
// verifying. The header is normalised. On return the input stands just
// after the last byte of the coded audio; the output keeps what was written.
// A stream of 0 frames is complete at once, with no progress.
StreamVerdict unpack_stream(StreamHeader& header, const ByteChannel& input, const ByteChannel* correction,
                            const ByteChannel* output, UnpackProgress& progress);
