// Restoring a compressed stream held in memory: the same steps as
// unpack_file (locate and check the header, the correction stream, the
// stored RIFF header, decoding with its checksum test, what followed the
// audio), without files, console, questions or break requests. The seam for
// tests and fuzz targets that feed arbitrary bytes to the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decompressor/restore_steps.h"

struct MemoryRestore {
  // The restored bytes, as unpack_file would leave them in its output:
  // emptied after a failure that removes the output, kept as far as they
  // were decoded after damage. Null: verify only.
  std::vector<uint8_t>* restored = nullptr;
  // At most this many restored bytes are taken; more make the restore fail
  // like a full disk.
  size_t limit = SIZE_MAX;
  // The correction stream, when there is one to pair with a hybrid stream.
  const uint8_t* correction = nullptr;
  size_t correction_size = 0;
};

// Restores into `restored` (null: verify only), with the correction stream
// `correction` unless that is null.
inline MemoryRestore memory_restore(std::vector<uint8_t>* restored, const std::vector<uint8_t>* correction) {
  MemoryRestore out;
  out.restored = restored;
  if (correction != nullptr) {
    out.correction = correction->data();
    out.correction_size = correction->size();
  }
  return out;
}

// Restores the compressed file `data` (`size` bytes).
UnpackVerdict unpack_memory(const uint8_t* data, size_t size, const MemoryRestore& out);
