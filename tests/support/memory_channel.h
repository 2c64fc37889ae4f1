// A ByteChannel over memory, for testing the bit streams and the coders
// without files. Reads come from `data` starting at `pos`; writes append to
// `data`; seeks move `pos`. `read_chunk` limits how many bytes one read call
// delivers, to exercise short transfers and buffer boundaries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/byte_channel.h"

struct MemoryFile {
  std::vector<uint8_t> data;
  size_t pos = 0;
  size_t read_chunk = SIZE_MAX;
  bool fail_writes = false;

  ByteChannel channel() {
    ByteChannel ch;
    ch.handle = this;
    ch.read = [](void* h, uint8_t* buf, size_t n, bool& ok) -> size_t {
      auto* f = static_cast<MemoryFile*>(h);
      ok = true;
      size_t got = 0;
      while (got < n && f->pos < f->data.size()) {
        size_t step = std::min({n - got, f->data.size() - f->pos, f->read_chunk});
        std::memcpy(buf + got, f->data.data() + f->pos, step);
        got += step;
        f->pos += step;
      }
      return got;
    };
    ch.write = [](void* h, const uint8_t* buf, size_t n, bool& ok) -> size_t {
      auto* f = static_cast<MemoryFile*>(h);
      if (f->fail_writes) {
        ok = false;
        return 0;
      }
      ok = true;
      f->data.insert(f->data.end(), buf, buf + n);
      f->pos = f->data.size();
      return n;
    };
    ch.seek_relative = [](void* h, int64_t delta) -> bool {
      auto* f = static_cast<MemoryFile*>(h);
      int64_t p = int64_t(f->pos) + delta;
      if (p < 0) return false;
      f->pos = size_t(p);
      return true;
    };
    return ch;
  }
};
