// Compression of one source file into a compressed file (and, in hybrid
// mode, a correction file): the questions before anything is replaced, the
// copied RIFF header, the stream header written before and after coding,
// the trailing data, time stamps, and the status and result lines. A file
// that fails leaves no output behind.
#pragma once

#include <cstdint>
#include <string>

struct PackJob {
  std::string input;       // "-" (any name beginning with '-') reads standard input
  std::string output;
  std::string correction;  // empty: no correction file
  int32_t hybrid_spec;     // 0 lossless; 1..20 bits per sample less 3; 24..4800 kbit/s
  uint32_t settings;       // the command line's settings word
};

// State shared by all files of one run.
struct PackSession {
  bool yes_to_all = false;
  // Set by pack_file when it returns 1 because an overwrite question was
  // answered 'n' at the terminal (not the automatic 'n' without one).
  bool declined_at_terminal = false;
};

// Returns 0 when done, 1 when this file failed or was skipped, 2 when the
// batch must stop.
int pack_file(const PackJob& job, PackSession& session);
