// What the compressor's options ask for, as read from the command line and
// fixed for the whole run. Only stream_settings turns them into the flags
// a stream is coded and stored with.
#pragma once

#include <cstdint>
#include <optional>

enum class CompressionMode {
  very_fast,  // -ff (or -f given twice)
  fast,       // -f
  normal,     // no mode option: the default mode
  high,       // -h
};

enum class RawInput {
  none,    // a RIFF/WAVE source
  mono,    // -r1 (stays mono after a later -r2)
  stereo,  // -r2
};

struct PackOptions {
  CompressionMode mode = CompressionMode::normal;
  // -j0 / -j1; unset: the mode's own choice (joint stereo where it applies).
  std::optional<bool> joint_stereo;
  // -s0 / -s1; unset: hybrid streams of 64000 Hz and more shape their noise.
  std::optional<bool> noise_shaping;
  // -b: 0 lossless; 1 to 20 the bits-per-sample form (the number less 3);
  // 24 to 4800 kbit/s. Out of range only when the command line was refused.
  int32_t hybrid_spec = 0;
  bool correction = false;  // -c: write a correction file beside a hybrid stream
  bool calc_noise = false;  // -n: report the quantisation noise of a hybrid stream
  RawInput raw = RawInput::none;
  bool copy_time = false;      // -t
  bool delete_source = false;  // -d
  bool yes_to_all = false;     // -y
};

inline bool is_hybrid(const PackOptions& options) { return options.hybrid_spec != 0; }
inline bool is_raw(const PackOptions& options) { return options.raw != RawInput::none; }
