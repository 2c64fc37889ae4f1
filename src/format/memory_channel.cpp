/*
 * Backs a ByteChannel with plain memory: each channel() stores its own object as the handle, and
 * the lambdas cast it back to reach its state. Running out of bytes or room shows as a short count
 * with ok still true.
 */
#include "format/memory_channel.h"

#include <cstring>

ByteChannel MemoryReader::channel() {
  ByteChannel ch;
  ch.handle = this;
  ch.read = [](void* h, uint8_t* buf, size_t n, bool& ok) -> size_t {
    auto* in = static_cast<MemoryReader*>(h);
    ok = true;
    if (in->pos >= in->size) return 0;
    const size_t got = n < in->size - in->pos ? n : size_t(in->size - in->pos);
    std::memcpy(buf, in->data + in->pos, got);
    in->pos += got;
    return got;
  };
  ch.seek_relative = [](void* h, int64_t delta) -> bool {
    auto* in = static_cast<MemoryReader*>(h);
    const uint64_t room = in->within ? (in->pos < in->size ? in->size - in->pos : 0) : uint64_t(INT64_MAX) - in->pos;
    // Adding 1 before negating keeps INT64_MIN from overflowing.
    if (delta < 0 ? uint64_t(-(delta + 1)) + 1 > in->pos : uint64_t(delta) > room) return false;
    in->pos += uint64_t(delta);
    return true;
  };
  return ch;
}

ByteChannel MemoryWriter::channel() {
  ByteChannel ch;
  ch.handle = this;
  ch.write = [](void* h, const uint8_t* buf, size_t n, bool& ok) -> size_t {
    auto* out = static_cast<MemoryWriter*>(h);
    ok = true;
    // Clamping the size to limit gives a vector already past it room 0 instead of a wrapped, huge
    // value.
    const size_t room = out->limit - (out->bytes.size() < out->limit ? out->bytes.size() : out->limit);
    const size_t put = n < room ? n : room;
    out->bytes.insert(out->bytes.end(), buf, buf + put);
    return put;
  };
  return ch;
}
