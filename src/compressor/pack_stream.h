// The compression of one stream's audio, over byte channels and silent, so
// that the same core codes files, buffers in memory and the library's
// pushed samples:
// - PackEncoder, the push form: begun with the header and the outputs, fed
//   blocks of whole frames of PCM, finished (the word coder flushed, the
//   bit writers closed, the checksums and the noise figures known);
// - pack_stream, the pull form: reads a source block by block and feeds an
//   encoder, showing the progress and asking whether to stop.
// Neither prints; the callers report what the verdict says.
#pragma once

#include <cstdint>
#include <memory>

#include "format/byte_channel.h"
#include "format/stream_header.h"

// The stream header stores the frame count in 32 bits: no stream holds more.
constexpr uint64_t MAX_STREAM_FRAMES = UINT32_MAX;

enum class PackVerdict {
  done,              // every frame coded and written
  source_short,      // the source ended before the frames its header states
  bits_below_depth,  // a sample has bits set below the stated depth: it would lose them
  too_many_frames,   // more frames than a stream holds (or than the limit set)
  write_failed,      // an output took fewer bytes than it was given
  stopped,           // a stop was requested between two blocks
  internal_error,    // a buffer or a bit writer could not be set up
};

// What the pull loop tells its caller while it runs, and asks: the progress,
// and whether to stop. The base shows nothing and never stops.
class PackProgress {
 public:
  virtual ~PackProgress() = default;
  virtual void start() {}                   // the first block is about to be read
  virtual void show(uint64_t, uint64_t) {}  // frames done, of the total
  virtual bool stop_requested() { return false; }
};

// The quantisation noise of a hybrid stream whose noise was measured, in
// dB below full scale: the average over the frames and the peak.
struct NoiseFigures {
  bool measured = false;  // there was noise to measure
  double average_db = 0;
  double peak_db = 0;
};

struct PackEncoderState;

// The push encoder of one stream. `header` (the stream's flags, shift and
// hybrid_bits; total_samples as far as known) must outlive it; pack_samples
// keeps its crc and source_crc.
class PackEncoder {
 public:
  PackEncoder();
  ~PackEncoder();
  PackEncoder(const PackEncoder&) = delete;
  PackEncoder& operator=(const PackEncoder&) = delete;

  // Sets up the coders and opens the bit writers on `main` and, for a
  // hybrid stream, on `correction` (null: no correction stream; a lossless
  // stream has none). `measure_noise`: a hybrid stream's quantisation noise
  // is measured. More than `frame_limit` frames in all are refused.
  // internal_error when a writer cannot be set up.
  PackVerdict begin(StreamHeader& header, const ByteChannel& main, const ByteChannel* correction,
                    bool measure_noise, uint64_t frame_limit = MAX_STREAM_FRAMES);

  // Codes `frames` whole frames of PCM (2 or 3 bytes a sample,
  // little-endian, left before right; at most FILE_BUFFER_SIZE bytes' worth
  // at a time is what the pull loop gives, any count is fine). Refused
  // before anything is coded: too_many_frames, bits_below_depth. After
  // coding: write_failed when the main output has failed.
  PackVerdict code(const uint8_t* pcm, uint32_t frames);

  // Ends the coded audio: the word coder's pending output, then both bit
  // writers closed (the main one first). write_failed when either output
  // failed. Once; the encoder takes no more frames after it.
  PackVerdict finish();

  // Whether a sample of `frames` frames of PCM has bits set below the
  // stream's depth (which code refuses as bits_below_depth).
  bool drops_set_bits(const uint8_t* pcm, uint32_t frames) const;

  // Frames coded so far.
  uint64_t frames() const;
  // After finish, once header.total_samples holds the final count: the
  // noise figures (none unless measured, or without noise).
  NoiseFigures noise() const;

 private:
  std::unique_ptr<PackEncoderState> state_;
};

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
  ByteChannel input;   // stands at the first audio byte
  bool count_frames;   // the source's length is unknown: frames are counted while coding
  EarlyEnd* early_end = nullptr;  // null: ending before `total_samples` is source_short
  // With `count_frames`, a source that brings more frames than this is
  // refused at the block that passes it (MAX_STREAM_FRAMES but in tests).
  uint64_t frame_limit = MAX_STREAM_FRAMES;
};

// Codes the audio of one source. `header` has been written once. Unless `count_frames` is set, exactly
// `total_samples` frames are read (0 reads none); with `early_end`, fewer
// may arrive, and `total_samples` is then set to those that did. With
// `count_frames`, `total_samples`, `extra_count` and `extra_bytes` are found
// while coding. Fills `crc` and `source_crc`, and `noise` with
// `measure_noise`. `correction` is null without a correction stream. The progress is
// started and shown only when `total_samples` is not 0; a stop is asked
// about after each read, after each block is coded and after the finish,
// and comes before a failed write (a stop that cut a write short is no full
// disk).
PackVerdict pack_stream(StreamHeader& header, const PackStreamSource& source, const ByteChannel& output,
                        const ByteChannel* correction, bool measure_noise, PackProgress& progress,
                        NoiseFigures& noise);
