#include "decompressor/unpack_memory.h"

#include <cstring>

#include "common/file_rules.h"

namespace {

// Bytes in memory read like a file: reads stop at the end, seeks may go
// anywhere from the start on (past the end, reads then find nothing).
struct MemoryInput {
  const uint8_t* data;
  size_t size;
  uint64_t pos = 0;

  ByteChannel channel() {
    ByteChannel ch;
    ch.handle = this;
    ch.read = [](void* h, uint8_t* buf, size_t n, bool& ok) -> size_t {
      auto* in = static_cast<MemoryInput*>(h);
      ok = true;
      if (in->pos >= in->size) return 0;
      const size_t got = n < in->size - in->pos ? n : size_t(in->size - in->pos);
      std::memcpy(buf, in->data + in->pos, got);
      in->pos += got;
      return got;
    };
    ch.seek_relative = [](void* h, int64_t delta) -> bool {
      auto* in = static_cast<MemoryInput*>(h);
      if (delta < 0 ? uint64_t(-(delta + 1)) + 1 > in->pos : uint64_t(delta) > uint64_t(INT64_MAX) - in->pos)
        return false;
      in->pos += uint64_t(delta);
      return true;
    };
    return ch;
  }
};

// Appends to a vector up to a limit, then takes no more (a short write).
struct MemoryOutput {
  std::vector<uint8_t>& bytes;
  size_t limit;

  ByteChannel channel() {
    ByteChannel ch;
    ch.handle = this;
    ch.write = [](void* h, const uint8_t* buf, size_t n, bool& ok) -> size_t {
      auto* out = static_cast<MemoryOutput*>(h);
      ok = true;
      const size_t room = out->limit - (out->bytes.size() < out->limit ? out->bytes.size() : out->limit);
      const size_t put = n < room ? n : room;
      out->bytes.insert(out->bytes.end(), buf, buf + put);
      return put;
    };
    return ch;
  }
};

UnpackVerdict header_verdict(HeaderCheck check) {
  return check == HeaderCheck::not_valid ? UnpackVerdict::not_valid : UnpackVerdict::not_compatible;
}

}  // namespace

UnpackVerdict unpack_memory(const uint8_t* data, size_t size, const MemoryRestore& out) {
  // Whatever the caller's vector held is gone on every way out, the header
  // failures included.
  if (out.restored != nullptr) out.restored->clear();
  MemoryInput in{data, size};
  CompressedInput input;
  input.channel = in.channel();
  LocatedHeader located{};
  HeaderCheck check = read_stream_header(input, located);
  if (check != HeaderCheck::ok) return header_verdict(check);

  MemoryInput correction_in{out.correction, out.correction_size};
  const ByteChannel correction = correction_in.channel();
  // An empty correction stream cannot belong to any stream (the compressor
  // never keeps one) and is passed over, as unpack_file does.
  const bool with_correction = out.correction != nullptr && out.correction_size != 0 && takes_correction(located.header);
  check = accept_stream(located.header);
  if (check != HeaderCheck::ok) return header_verdict(check);

  std::vector<uint8_t> scratch;
  std::vector<uint8_t>& restored = out.restored != nullptr ? *out.restored : scratch;
  restored.clear();
  MemoryOutput sink{restored, out.limit};
  const ByteChannel output = sink.channel();
  std::vector<uint8_t> buffer(FILE_BUFFER_SIZE);
  if (out.restored != nullptr && !copy_stored_riff(input, located, output, buffer.data())) {
    restored.clear();
    return UnpackVerdict::write_failed;
  }

  UnpackProgress quiet;
  const UnpackVerdict verdict = restore_audio(located, input, with_correction ? &correction : nullptr,
                                              out.restored != nullptr ? &output : nullptr, quiet, buffer.data());
  if (empties_output(verdict)) restored.clear();
  return verdict;
}
