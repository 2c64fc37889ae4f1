#include "decompressor/restore_steps.h"

#include "coding/block_pipeline.h"
#include "coding/coding_mode.h"
#include "common/file_rules.h"

namespace {

// Bytes of 0xFF that announce the data that followed the source's audio.
constexpr size_t TRAILING_MARKER_SIZE = 16;

// A request for 0 bytes succeeds without touching the channel.
size_t read_some(const ByteChannel& from, uint8_t* buf, size_t n, bool& ok) {
  ok = true;
  return n == 0 ? 0 : from.read(from.handle, buf, n, ok);
}

// A short count is a failure even when the channel itself reports none.
bool write_all(const ByteChannel& to, const uint8_t* buf, size_t n) {
  bool ok = true;
  size_t put = n == 0 ? 0 : to.write(to.handle, buf, n, ok);
  return ok && put == n;
}

// Moves to `target`, making the call even when the input stands there
// already: an input that cannot seek at all is refused either way.
bool seek_input(CompressedInput& input, uint64_t target) {
  // Both offsets are made signed before subtracting, so moving back works: from 80 to 0 is -80.
  // The position changes only once the seek has succeeded.
  if (!input.channel.seek_relative(input.channel.handle, int64_t(target) - int64_t(input.position))) return false;
  input.position = target;
  return true;
}

// Copies whatever remains of the input. False on a failed or short write.
bool copy_rest(const ByteChannel& from, const ByteChannel& to, uint8_t* buf) {
  for (;;) {
    bool read_ok = true;
    size_t got = read_some(from, buf, FILE_BUFFER_SIZE, read_ok);
    // Written before the read result is examined, so bytes that arrived ahead of a read error are
    // kept. An error or a short read then ends the copy just as the end of the input does.
    if (!write_all(to, buf, got)) return false;
    if (!read_ok || got < FILE_BUFFER_SIZE) return true;
  }
}

// Counts, reading them, the bytes that remain of the input.
uint64_t count_rest(const ByteChannel& from, uint8_t* buf) {
  uint64_t count = 0;
  for (;;) {
    bool read_ok = true;
    size_t got = read_some(from, buf, FILE_BUFFER_SIZE, read_ok);
    count += got;
    if (!read_ok || got < FILE_BUFFER_SIZE) return count;
  }
}

bool is_marker(const uint8_t* bytes) {
  for (size_t i = 0; i < TRAILING_MARKER_SIZE; ++i)
    if (bytes[i] != 0xFF) return false;
  return true;
}

enum class AfterAudio { restored, unmarked, write_failed };

// After the coded audio of a RIFF stream the compressor writes either
// nothing or the marker and the source's trailing data. Any other bytes
// there are a damaged marker or a damaged end of the stream: they are
// counted into `unmarked`, and what was restored before them is kept. With
// no output (verify) the same is checked and nothing is copied. A raw
// stream keeps its leftover bytes in the header and reads nothing after
// its audio: it has no trailing data to lose.
AfterAudio restore_after_audio(const StreamHeader& header, const ByteChannel& input, const ByteChannel* output,
                               uint8_t* buf, uint64_t& unmarked) {
  bool ok = true;
  if (header.flags & FLAG_RAW) {
    // 0 to 3, as the header check made sure.
    const size_t count = size_t(header.extra_count);
    if (output != nullptr && !write_all(*output, header.extra_bytes, count)) return AfterAudio::write_failed;
    return AfterAudio::restored;
  }
  const size_t got = read_some(input, buf, TRAILING_MARKER_SIZE, ok);
  if (got == 0) return AfterAudio::restored;
  if (got == TRAILING_MARKER_SIZE && is_marker(buf)) {
    if (output == nullptr || copy_rest(input, *output, buf)) return AfterAudio::restored;
    return AfterAudio::write_failed;
  }
  unmarked = got + count_rest(input, buf);
  return AfterAudio::unmarked;
}

}  // namespace

HeaderCheck read_stream_header(CompressedInput& input, LocatedHeader& located) {
  input.position = 0;
  const HeaderCheck check = locate_stream_header(input.channel, located);
  // True only when the check gave ok: a 44-byte RIFF header puts the input at 80. After any other
  // result the position must not be relied on.
  input.position = located.riff_length + STREAM_HEADER_SIZE;
  return check;
}

bool takes_correction(const StreamHeader& header) { return reads_correction(header); }

HeaderCheck accept_stream(const StreamHeader& header) {
  return unpack_mode_supported(header) ? HeaderCheck::ok : HeaderCheck::not_compatible;
}

bool copy_stored_riff(CompressedInput& input, const LocatedHeader& located, const ByteChannel& output,
                      uint8_t* buffer) {
  // The header check left the input behind the stream header, so it goes back to the first byte.
  // This happens even when riff_length is 0 and nothing is copied.
  if (!seek_input(input, 0)) return false;
  for (uint64_t count = located.riff_length; count != 0;) {
    const size_t step = count < FILE_BUFFER_SIZE ? size_t(count) : FILE_BUFFER_SIZE;
    bool ok = true;
    // Unlike in copy_rest, a short read fails here, because the exact length is known.
    if (read_some(input.channel, buffer, step, ok) != step || !ok || !write_all(output, buffer, step)) return false;
    input.position += step;
    count -= step;
  }
  return true;
}

UnpackVerdict restore_audio(LocatedHeader& located, CompressedInput& input, const ByteChannel* correction,
                            const ByteChannel* output, UnpackProgress& progress, uint8_t* buffer) {
  StreamHeader& header = located.header;
  if (!seek_input(input, located.riff_length + stored_header_size(header.version))) return UnpackVerdict::not_valid;
  switch (unpack_stream(header, input.channel, correction, output, progress)) {
    case StreamVerdict::complete:
      break;
    case StreamVerdict::damaged:
      return UnpackVerdict::damaged;
    case StreamVerdict::write_failed:
      return UnpackVerdict::write_failed;
    case StreamVerdict::stopped:
      return UnpackVerdict::stopped;
    case StreamVerdict::internal_error:
      return UnpackVerdict::internal_error;
  }
  if (header.version != 3) return UnpackVerdict::restored;
  switch (restore_after_audio(header, input.channel, output, buffer, input.unmarked)) {
    case AfterAudio::restored:
      return UnpackVerdict::restored;
    case AfterAudio::unmarked:
      return UnpackVerdict::unmarked_bytes;
    case AfterAudio::write_failed:
      return UnpackVerdict::trailing_write_failed;
  }
  return UnpackVerdict::internal_error;
}

bool empties_output(UnpackVerdict verdict) {
  switch (verdict) {
    case UnpackVerdict::not_valid:
    case UnpackVerdict::write_failed:
    case UnpackVerdict::trailing_write_failed:
    case UnpackVerdict::stopped:
    case UnpackVerdict::internal_error:
      return true;
    case UnpackVerdict::restored:
    case UnpackVerdict::not_compatible:
    case UnpackVerdict::damaged:
    case UnpackVerdict::unmarked_bytes:
      return false;
  }
  return false;
}
