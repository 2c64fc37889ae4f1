// The compression block loop of one file: reads the source's PCM in blocks
// of whole frames, codes each block into the main (and correction) bit
// stream, shows the progress, and watches for write failures, samples the
// stream cannot carry, and break requests.
#pragma once

#include "common/file_calls.h"
#include "common/file_result.h"
#include "format/stream_header.h"

// A RIFF source that is no regular file (a pipe) may end before the length
// its "data" chunk states: a writer that cannot seek back leaves a
// placeholder there. Such an end is no failure: the frames that arrived are
// coded, and the bytes of a last partial frame are kept here, for the caller
// to store behind the audio.
struct EarlyEnd {
  bool ended = false;
  uint8_t partial[8] = {};
  uint32_t partial_count = 0;
};

struct PackStreamSource {
  FileHandle input;        // stands at the first audio byte
  const char* name;        // for messages
  bool count_frames;       // the source's length is unknown: frames are counted while coding
  bool poll_keyboard;      // check_break may look at the terminal (not when reading stdin)
  EarlyEnd* early_end = nullptr;  // null: ending before `total_samples` is a failure
};

// Codes the audio of one source. `header` has been written once; its flags
// are the coding flags. Unless `count_frames` is set, exactly
// `total_samples` frames are read (0 reads none); with `early_end`, fewer
// may arrive, and `total_samples` is then set to those that did. With
// `count_frames`, `total_samples`, `extra_count` and `extra_bytes` are found
// while coding.
// Fills `crc` and `source_crc`. `correction` is NO_FILE without a
// correction stream. Returns done when every frame was coded and written;
// failed when the source was short, holds samples the stream would lose, or
// a break was requested; stop_batch when nothing can be coded or a write
// failed. Each failure except a break prints one message line.
FileResult pack_stream(StreamHeader& header, const PackStreamSource& source, FileHandle output,
                       FileHandle correction);
