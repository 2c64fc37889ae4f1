// Bytes in memory as the byte channels the codec core reads and writes
// through: the seams that compress and restore without files (and the
// tests and fuzz targets on them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/byte_channel.h"

// Reads stop at the end. A seek may go past the end (later reads find
// nothing) like a file's, unless `within` is set: then only the bytes there
// are can be passed over, as a source must hold what it skips.
struct MemoryReader {
  const uint8_t* data;
  size_t size;
  bool within = false;
  uint64_t pos = 0;

  // The channel's handle is this reader, which must not move.
  ByteChannel channel();
};

// Appends to a vector up to `limit` bytes, then takes no more (a short
// write, as of a full disk).
struct MemoryWriter {
  std::vector<uint8_t>& bytes;
  size_t limit = SIZE_MAX;

  ByteChannel channel();
};
