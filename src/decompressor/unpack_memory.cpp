#include "decompressor/unpack_memory.h"

#include <cstring>

#include "common/file_rules.h"
#include "format/memory_channel.h"

namespace {

// Call only after ruling out ok, which would also come out as not_compatible.
UnpackVerdict header_verdict(HeaderCheck check) {
  return check == HeaderCheck::not_valid ? UnpackVerdict::not_valid : UnpackVerdict::not_compatible;
}

}  // namespace

UnpackVerdict unpack_memory(const uint8_t* data, size_t size, const MemoryRestore& out) {
  // Whatever the caller's vector held is gone on every way out, the header
  // failures included.
  if (out.restored != nullptr) out.restored->clear();
  MemoryReader in{data, size};
  CompressedInput input;
  input.channel = in.channel();
  LocatedHeader located{};
  HeaderCheck check = read_stream_header(input, located);
  if (check != HeaderCheck::ok) return header_verdict(check);

  MemoryReader correction_in{out.correction, out.correction_size};
  const ByteChannel correction = correction_in.channel();
  // An empty correction stream cannot belong to any stream (the compressor
  // never keeps one) and is passed over, as unpack_file does.
  const bool with_correction = out.correction != nullptr && out.correction_size != 0 && takes_correction(located.header);
  check = accept_stream(located.header);
  if (check != HeaderCheck::ok) return header_verdict(check);

  std::vector<uint8_t> scratch;
  std::vector<uint8_t>& restored = out.restored != nullptr ? *out.restored : scratch;
  restored.clear();
  MemoryWriter sink{restored, out.limit};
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
