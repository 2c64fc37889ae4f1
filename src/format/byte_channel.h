// The file a bit stream moves its bytes through. The stream format knows no
// operating system: the owner of a BitBuffer supplies these calls (the front
// ends wrap their file handles, tests wrap memory).
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteChannel {
  void* handle = nullptr;
  // Read loop: moves up to n bytes, repeating short transfers until all have
  // arrived, a call moves nothing or a call fails. Returns the count moved;
  // `ok` is false only when the system reported an error.
  size_t (*read)(void* handle, uint8_t* buf, size_t n, bool& ok) = nullptr;
  // Write loop with the same contract.
  size_t (*write)(void* handle, const uint8_t* buf, size_t n, bool& ok) = nullptr;
  // Moves the file position by `delta` bytes from where it stands.
  bool (*seek_relative)(void* handle, int64_t delta) = nullptr;
};
