// An open file as the channel a bit stream moves its bytes through: a
// handle and three calls (read loop, write loop, relative seek). The stream
// format defines that channel record; this folder depends on nothing else
// in the project, so the adapter is written for any record with those four
// members, and the front ends name it: file_channel<ByteChannel>(file).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/file_calls.h"

// The three calls, over a handle made by file_channel_handle.
size_t file_channel_read(void* handle, uint8_t* buf, size_t n, bool& ok);
size_t file_channel_write(void* handle, const uint8_t* buf, size_t n, bool& ok);
bool file_channel_seek(void* handle, int64_t delta);

inline void* file_channel_handle(FileHandle file) { return reinterpret_cast<void*>(intptr_t(file)); }

template <class Channel>
Channel file_channel(FileHandle file) {
  Channel channel;
  channel.handle = file_channel_handle(file);
  channel.read = file_channel_read;
  channel.write = file_channel_write;
  channel.seek_relative = file_channel_seek;
  return channel;
}
