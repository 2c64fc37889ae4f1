#include "format/bit_buffer.h"

#include <cstdlib>
#include <cstring>

int bit_writer_open(BitBuffer& bb, const ByteChannel& file) {
  if (bb.buffer == nullptr) bb.buffer = static_cast<uint8_t*>(std::malloc(bb.size));
  bb.cursor = bb.buffer;
  bb.end = bb.buffer + bb.size;
  bb.bits = 0;
  bb.bits_held = 0;
  bb.file = file;
  bb.fill = false;
  bb.flushed = 0;
  bb.error = bb.buffer == nullptr ? 1 : 0;
  return bb.error;
}

void bit_writer_flush(BitBuffer& bb) {
  size_t n = size_t(bb.cursor - bb.buffer);
  if (n != 0) {
    bool ok = true;
    size_t put = bb.file.write(bb.file.handle, bb.buffer, n, ok);
    if (!ok || put != n) bb.error = 1;
    bb.flushed += n;
  }
  bb.cursor = bb.buffer;
}

void bit_writer_close(BitBuffer& bb) {
  if (bb.buffer == nullptr) return;
  while (bb.bits_held != 0) put_bit(bb, 1);
  bit_writer_flush(bb);
  std::free(bb.buffer);
  bb.buffer = nullptr;
}

int bit_reader_open(BitBuffer& bb, const ByteChannel& file) {
  if (bb.buffer == nullptr) bb.buffer = static_cast<uint8_t*>(std::malloc(bb.size));
  bb.bits_held = 0;
  bb.bits = 0;
  bb.end = bb.buffer + bb.size;
  bb.cursor = bb.end - 1;  // the first bit asked for triggers a refill
  bb.file = file;
  bb.fill = false;
  bb.error = bb.buffer == nullptr ? 1 : 0;
  return bb.error;
}

void bit_reader_refill(BitBuffer& bb) {
  bool ok = true;
  size_t got = bb.file.read(bb.file.handle, bb.buffer, bb.size, ok);
  if (got == 0) {
    // Past the end of the file (or a failed read): deliver 1-bits.
    std::memset(bb.buffer, 0xFF, bb.size);
    bb.end = bb.buffer + bb.size;
    bb.fill = true;
  } else {
    bb.end = bb.buffer + got;
    bb.fill = false;
  }
  bb.cursor = bb.buffer;
}

void bit_reader_close(BitBuffer& bb) {
  if (bb.buffer == nullptr) return;
  // Fill bytes were never in the file: the file already stands at its end,
  // just after the last real byte, which was used at least in part.
  if (!bb.fill) {
    // Bytes of this buffer after the one at `cursor`, plus that byte itself
    // when 8 or more of its bits (the newest ones held) were never delivered.
    assert(bb.bits_held < 16);
    int64_t back = int64_t(bb.end - bb.cursor) - 1 + (bb.bits_held >= 8 ? 1 : 0);
    if (back > 0 && !bb.file.seek_relative(bb.file.handle, -back)) bb.error = 1;
  }
  std::free(bb.buffer);
  bb.buffer = nullptr;
}
