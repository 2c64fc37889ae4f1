/*
 * Adapts the plain file calls to a channel's three callbacks: each turns the opaque handle back
 * into a descriptor number, and both transfers return the count moved even when `ok` is false.
 */
#include "common/file_channel.h"

namespace {

FileHandle handle_file(void* handle) { return FileHandle(reinterpret_cast<intptr_t>(handle)); }

}  // namespace

size_t file_channel_read(void* handle, uint8_t* buf, size_t n, bool& ok) {
  size_t done = 0;
  ok = read_loop(handle_file(handle), buf, n, done);
  return done;
}

size_t file_channel_write(void* handle, const uint8_t* buf, size_t n, bool& ok) {
  size_t done = 0;
  ok = write_loop(handle_file(handle), buf, n, done);
  return done;
}

bool file_channel_seek(void* handle, int64_t delta) { return seek_relative(handle_file(handle), delta); }
