/*
 * Packs a source held in memory through the same steps as a file job, with buffers in place of
 * files. Control runs from the source's header to a first stream header, the coded audio, the
 * trailing bytes and a second stream header laid over the first. The result is cleared before the
 * run and again after a failed verdict, so a partial pack is not handed out.
 */
#include "compressor/pack_memory.h"

#include <cstring>
#include <new>

#include "compressor/pack_steps.h"
#include "format/memory_channel.h"

namespace {

MemoryPackVerdict coding_verdict(PackVerdict verdict) {
  switch (verdict) {
    case PackVerdict::done:
      return MemoryPackVerdict::done;
    case PackVerdict::source_short:
      return MemoryPackVerdict::source_short;
    case PackVerdict::bits_below_depth:
      return MemoryPackVerdict::bits_below_depth;
    case PackVerdict::too_many_frames:
      return MemoryPackVerdict::too_many_frames;
    case PackVerdict::write_failed:  // memory takes every byte
    case PackVerdict::stopped:       // nobody asks to stop
    case PackVerdict::internal_error:
      break;
  }
  return MemoryPackVerdict::internal_error;
}

MemoryPackVerdict pack_into(const uint8_t* data, size_t size, const PackOptions& options, MemoryPack& out) {
  MemoryReader in{data, size, true};
  const ByteChannel input = in.channel();
  MemoryWriter compressed{out.compressed}, correction_bytes{out.correction};
  const ByteChannel output = compressed.channel();
  const ByteChannel correction = correction_bytes.channel();

  // The source's header, or a raw source's length.
  SourceStart start;
  if (is_raw(options)) {
    if (!start_raw_source(options, int64_t(size), start)) return MemoryPackVerdict::too_many_frames;
  } else {
    switch (start_riff_source(input, &output, start)) {
      case RiffStatus::ok:
        break;
      case RiffStatus::unsupported:
        return MemoryPackVerdict::unsupported;
      case RiffStatus::not_valid:
      case RiffStatus::write_failed:
        return MemoryPackVerdict::not_valid;
    }
  }

  StreamSettings settings{};
  StreamHeader& header = out.header;
  if (!first_stream_header(options, start.format, start.frames, is_raw(options) ? "raw" : "wav", settings, header))
    return MemoryPackVerdict::unsupported;
  // An offset, not a pointer, because the buffer may move as the audio is appended. It is 0 for a
  // raw source and lies past the copied RIFF header otherwise.
  const size_t header_pos = out.compressed.size();
  write_stream_header(output, header);

  PackStreamSource source{input, start.count_frames};
  PackProgress quiet;
  // Without the correction option the pointer is null and out.correction stays empty, which the
  // lossy test below relies on.
  const PackVerdict coded =
      pack_stream(header, source, output, options.correction ? &correction : nullptr, options.calc_noise, quiet,
                  out.noise);
  if (coded != PackVerdict::done) return coding_verdict(coded);

  // What followed the audio: a raw source's leftover bytes go into the
  // header, a RIFF source's bytes behind the marker.
  if (is_raw(options)) {
    if (!finish_raw_source(input, header)) return MemoryPackVerdict::no_data;
  } else {
    copy_trailing_data(input, EarlyEnd{}, output);
  }

  // The header a second time at the same place, with its final values.
  header.flags = settings.stored_flags;
  encode_stream_header(header, out.compressed.data() + header_pos);
  // Hybrid coding alone does not mean loss: with correction bytes, or with equal checksums, the
  // pack counts as lossless.
  out.lossy = is_hybrid(options) && out.correction.empty() && header.crc != header.source_crc;
  return MemoryPackVerdict::done;
}

}  // namespace

MemoryPackVerdict pack_memory(const uint8_t* data, size_t size, const PackOptions& options, MemoryPack& out) {
  // Clearing frees the buffers of an earlier pack, so `data` must not point into `out`.
  out = MemoryPack{};
  MemoryPackVerdict verdict;
  try {
    verdict = pack_into(data, size, options, out);
  } catch (const std::bad_alloc&) {
    verdict = MemoryPackVerdict::internal_error;
  }
  if (verdict != MemoryPackVerdict::done) out = MemoryPack{};
  return verdict;
}
