// Running tarsel as a user would, in a temporary directory, and reading
// back what it wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "format/stream_header.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace tarsel_test {

using Bytes = std::vector<uint8_t>;

inline RunResult tarsel(const std::vector<std::string>& args, const std::string& cwd,
                        RunOptions options = {}) {
  options.cwd = cwd;
  return run_program(TARSEL_BIN, args, options);
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The message lines of the error stream: banner removed, and each line cut
// back to what follows its last carriage return (so a status line that a
// message overwrote leaves only the message).
inline std::vector<std::string> message_lines(const std::string& err) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(start, end - start);
    size_t cr = line.rfind('\r');
    if (cr != std::string::npos) line = line.substr(cr + 1);
    if (!line.empty() && !contains(line, "TARSEL  Hybrid") && !contains(line, "Packs wave files"))
      lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

inline Bytes wav_with_frames(uint32_t frames, int channels = 2, int bits = 16) {
  WavSpec spec;
  spec.frames = frames;
  spec.channels = channels;
  spec.bits = bits;
  return make_wav(spec);
}

// Offset of the stream header: just after the "data" chunk header (0 when
// the file does not start with a RIFF preamble).
inline size_t stream_header_offset(const Bytes& tr) {
  if (tr.size() < 12 || std::memcmp(tr.data(), "RIFF", 4) != 0) return 0;
  size_t at = 12;
  while (at + 8 <= tr.size()) {
    uint32_t length = tr[at + 4] | tr[at + 5] << 8 | tr[at + 6] << 16 | uint32_t(tr[at + 7]) << 24;
    if (std::memcmp(tr.data() + at, "data", 4) == 0) return at + 8;
    at += 8 + ((size_t(length) + 1) & ~size_t(1));
  }
  return tr.size();
}

// The stream header of a compressed file; fails the test when there is none.
inline StreamHeader stream_header_of(const Bytes& tr) {
  StreamHeader h = new_stream_header();
  size_t at = stream_header_offset(tr);
  EXPECT_LE(at + STREAM_HEADER_SIZE, tr.size()) << "no stream header";
  if (at + STREAM_HEADER_SIZE <= tr.size()) decode_stream_header(tr.data() + at, h);
  EXPECT_TRUE(has_stream_magic(h));
  return h;
}

inline Bytes tail_of(const Bytes& b, size_t n) {
  return n <= b.size() ? Bytes(b.end() - long(n), b.end()) : b;
}

}  // namespace tarsel_test
