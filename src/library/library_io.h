// The library's byte I/O: a caller's TarselIO callbacks (or a file, a
// descriptor, or memory, each given the same form) as the ByteChannel that
// the codec core reads and writes through.
//
// The core moves its input with relative seeks: forward to skip a chunk,
// backward when a bit reader closes and gives back the bytes it read
// ahead. A caller's stream may have no seek at all (a pipe), so the channel
// keeps the last bytes it read (LOOKBACK bytes, more than one bit-reader
// refill) and serves a backward move within them from there; a forward
// move without seek reads and drops. The channel always knows its offset
// from the stream's first byte, which the decoder's snapshots rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/byte_channel.h"
#include "tarsel/tarsel.h"

namespace tarsel_library {

class IoChannel {
 public:
  static constexpr size_t LOOKBACK = 32768;

  IoChannel() = default;
  IoChannel(const TarselIO& io, void* user) : io_(io), user_(user), attached_(true) {}
  IoChannel(const IoChannel&) = delete;
  IoChannel& operator=(const IoChannel&) = delete;

  void attach(const TarselIO& io, void* user) {
    io_ = io;
    user_ = user;
    attached_ = true;
  }
  bool attached() const { return attached_; }
  bool can_seek() const { return io_.seek != nullptr; }
  bool can_read() const { return io_.read != nullptr; }
  bool can_write() const { return io_.write != nullptr; }

  // The channel the core uses; its handle is this object, which must not move.
  ByteChannel channel();

  // Offset of the next byte from the stream's first byte.
  uint64_t offset() const { return offset_; }
  // Moves to `target` from the start: within the lookback, by the caller's
  // seek, or (forward, without one) by reading. False when none can.
  bool move_to(uint64_t target);
  // A read or write callback reported an error (not an end of stream).
  bool failed() const { return failed_; }
  // The stream's length, when the caller can tell it; -1 otherwise.
  int64_t length() const;

  // While recording, every byte taken from the caller is kept as well (up
  // to `limit`; beyond it the recording is given up), and moves forward are
  // made by reading, so that nothing passed over is missed.
  void start_recording(size_t limit) {
    recording_ = true;
    record_limit_ = limit;
    record_.clear();
    record_overflow_ = false;
  }
  void stop_recording() { recording_ = false; }
  // The bytes from the caller's first byte on, when the recording began
  // there; false when it was given up.
  bool recorded(std::vector<uint8_t>& out) {
    if (record_overflow_) return false;
    out.swap(record_);
    return true;
  }

  // Reads up to n bytes: the count read (short only at the end or on error).
  size_t read(uint8_t* buf, size_t n);
  // Writes n bytes; false when fewer went out.
  bool write(const uint8_t* buf, size_t n);

 private:
  size_t read_from_caller(uint8_t* buf, size_t n);

  TarselIO io_{};
  void* user_ = nullptr;
  bool attached_ = false;
  bool failed_ = false;
  uint64_t offset_ = 0;
  // The last bytes read from the caller, ending at caller_offset_ (the
  // caller's own position); offset_ may stand before it within them.
  std::vector<uint8_t> kept_;
  uint64_t caller_offset_ = 0;
  bool recording_ = false;
  bool record_overflow_ = false;
  size_t record_limit_ = 0;
  std::vector<uint8_t> record_;
};

// Ready-made I/O for the caller's other forms. Each owns what it opened
// (or nothing) and gives its TarselIO and user pointer.
struct FileIo {
  int fd = -1;
  bool owned = false;
  ~FileIo();
  bool open_read(const std::string& path);
  static TarselIO io();
};

struct MemoryIo {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  static TarselIO io();
};

}  // namespace tarsel_library
