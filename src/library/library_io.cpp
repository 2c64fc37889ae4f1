/*
 * Puts a caller's stream callbacks behind the ByteChannel form and supplies such callbacks for
 * descriptors and memory. Two positions drive it: offset_, where the channel's user stands, and
 * caller_offset_, where the caller's stream stands. A move back within the kept bytes lowers only
 * offset_, and the next read takes the gap from kept_ before it calls the stream again. Reads from
 * the stream pass through read_from_caller, which also feeds the lookback and the recording.
 */
#include "library/library_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarsel_library {

ByteChannel IoChannel::channel() {
  ByteChannel ch;
  ch.handle = this;
  ch.read = [](void* h, uint8_t* buf, size_t n, bool& ok) -> size_t {
    auto* self = static_cast<IoChannel*>(h);
    const size_t got = self->read(buf, n);
    // A short count alone is not an error: at the end of the stream failed_ is still false and ok
    // stays true.
    ok = !(got < n && self->failed_);
    return got;
  };
  ch.write = [](void* h, const uint8_t* buf, size_t n, bool& ok) -> size_t {
    auto* self = static_cast<IoChannel*>(h);
    ok = self->write(buf, n);
    return ok ? n : 0;
  };
  ch.seek_relative = [](void* h, int64_t delta) -> bool {
    auto* self = static_cast<IoChannel*>(h);
    // Negating delta + 1 keeps INT64_MIN from overflowing: for -5 it gives 4, plus 1 is 5, which
    // must not exceed offset_.
    if (delta < 0 ? uint64_t(-(delta + 1)) + 1 > self->offset_ : uint64_t(delta) > UINT64_MAX - self->offset_)
      return false;
    return self->move_to(self->offset_ + uint64_t(delta));
  };
  return ch;
}

size_t IoChannel::read_from_caller(uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n && !failed_) {
    const int64_t got = io_.read(user_, buf + done, n - done);
    // A count above what was asked for is treated as an error, since done would otherwise pass n.
    if (got < 0 || uint64_t(got) > n - done) {
      failed_ = true;
      break;
    }
    if (got == 0) break;
    done += size_t(got);
  }
  if (recording_ && !record_overflow_) {
    // The recording is all or nothing: the first read that would pass the limit frees everything
    // held so far.
    if (record_.size() + done > record_limit_) {
      record_overflow_ = true;
      std::vector<uint8_t>().swap(record_);
    } else {
      record_.insert(record_.end(), buf, buf + done);
    }
  }
  // The newest LOOKBACK bytes stay at hand for a move back.
  if (done >= LOOKBACK) {
    kept_.assign(buf + done - LOOKBACK, buf + done);
  } else {
    // Drops just enough old bytes to fit the new: with 30000 kept and 5000 read, 27768 stay and
    // 2232 go.
    const size_t keep = kept_.size() + done > LOOKBACK ? LOOKBACK - done : kept_.size();
    kept_.erase(kept_.begin(), kept_.begin() + long(kept_.size() - keep));
    kept_.insert(kept_.end(), buf, buf + done);
  }
  caller_offset_ += done;
  return done;
}

size_t IoChannel::read(uint8_t* buf, size_t n) {
  if (!attached_ || io_.read == nullptr) {
    failed_ = true;
    return 0;
  }
  size_t done = 0;
  // First what was read already and moved back over.
  if (offset_ < caller_offset_) {
    const size_t behind = size_t(caller_offset_ - offset_);
    const size_t from_kept = behind < n ? behind : n;
    // move_to lets offset_ fall behind by at most kept_.size(), so this start index cannot go
    // below zero.
    std::memcpy(buf, kept_.data() + (kept_.size() - behind), from_kept);
    done = from_kept;
    offset_ += from_kept;
  }
  if (done < n) {
    const size_t got = read_from_caller(buf + done, n - done);
    done += got;
    offset_ = caller_offset_;
  }
  return done;
}

bool IoChannel::write(const uint8_t* buf, size_t n) {
  if (!attached_ || io_.write == nullptr) return false;
  size_t done = 0;
  while (done < n) {
    const int64_t put = io_.write(user_, buf + done, n - done);
    if (put <= 0 || uint64_t(put) > n - done) {
      failed_ = true;
      break;
    }
    done += size_t(put);
  }
  offset_ += done;
  caller_offset_ = offset_;
  return done == n;
}

bool IoChannel::move_to(uint64_t target) {
  // With caller_offset_ 1000 and 200 bytes kept, targets 800 to 1000 are served here without a
  // callback.
  if (target <= caller_offset_ && caller_offset_ - target <= kept_.size()) {
    offset_ = target;
    return true;
  }
  const bool read_forward = recording_ && !record_overflow_ && target > caller_offset_;
  if (io_.seek != nullptr && !read_forward) {
    if (target > uint64_t(INT64_MAX) || io_.seek(user_, int64_t(target)) != 0) return false;
    // The kept bytes must end at caller_offset_, which no longer holds after a seek.
    kept_.clear();
    offset_ = caller_offset_ = target;
    return true;
  }
  if (target < caller_offset_ || io_.read == nullptr) return false;
  // Forward on a stream that cannot seek: read and drop.
  offset_ = caller_offset_;
  uint8_t scratch[4096];
  while (offset_ < target) {
    const uint64_t left = target - offset_;
    const size_t step = left < sizeof scratch ? size_t(left) : sizeof scratch;
    if (read(scratch, step) != step) return false;
  }
  return true;
}

int64_t IoChannel::length() const {
  if (!attached_ || io_.length == nullptr) return -1;
  return io_.length(user_);
}

// ---- a file descriptor

FileIo::~FileIo() {
  // A descriptor that was only lent, with owned false, stays open.
  if (owned && fd >= 0) ::close(fd);
}

bool FileIo::open_read(const std::string& path) {
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  owned = fd >= 0;
  return owned;
}

TarselIO FileIo::io() {
  TarselIO io{};
  // The callbacks capture nothing, so the user pointer passed with them must be the FileIo itself.
  io.read = [](void* user, void* buf, size_t n) -> int64_t {
    const int fd = static_cast<FileIo*>(user)->fd;
    for (;;) {
      const ssize_t got = ::read(fd, buf, n);
      if (got >= 0) return int64_t(got);
      if (errno != EINTR) return -1;
    }
  };
  io.write = [](void* user, const void* buf, size_t n) -> int64_t {
    const int fd = static_cast<FileIo*>(user)->fd;
    for (;;) {
      const ssize_t put = ::write(fd, buf, n);
      if (put >= 0) return int64_t(put);
      if (errno != EINTR) return -1;
    }
  };
  io.seek = [](void* user, int64_t offset) -> int {
    return ::lseek(static_cast<FileIo*>(user)->fd, off_t(offset), SEEK_SET) < 0 ? -1 : 0;
  };
  io.tell = [](void* user) -> int64_t { return int64_t(::lseek(static_cast<FileIo*>(user)->fd, 0, SEEK_CUR)); };
  io.length = [](void* user) -> int64_t {
    struct stat st;
    // Only a regular file's st_size is its length in bytes, so a pipe or device reports -1.
    if (::fstat(static_cast<FileIo*>(user)->fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return int64_t(st.st_size);
  };
  return io;
}

// ---- memory

TarselIO MemoryIo::io() {
  TarselIO io{};
  io.read = [](void* user, void* buf, size_t n) -> int64_t {
    auto* m = static_cast<MemoryIo*>(user);
    // A seek may put pos past the end; testing first keeps the unsigned subtraction from wrapping.
    const size_t left = m->pos < m->size ? m->size - m->pos : 0;
    const size_t got = n < left ? n : left;
    if (got != 0) std::memcpy(buf, m->data + m->pos, got);
    m->pos += got;
    return int64_t(got);
  };
  io.seek = [](void* user, int64_t offset) -> int {
    if (offset < 0) return -1;
    static_cast<MemoryIo*>(user)->pos = size_t(offset);
    return 0;
  };
  io.tell = [](void* user) -> int64_t { return int64_t(static_cast<MemoryIo*>(user)->pos); };
  io.length = [](void* user) -> int64_t { return int64_t(static_cast<MemoryIo*>(user)->size); };
  return io;
}

}  // namespace tarsel_library
