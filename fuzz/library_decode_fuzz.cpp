// Arbitrary bytes as a compressed file (and a correction file beside it)
// through the library's public decoding calls: open from memory, info,
// reads of random lengths as values and as packed bytes, seeks to random
// frames, what followed the audio, close.
//
// Input: as for fuzz_unpack (the first byte's low bit says whether a
// correction file follows, whose offset the next two bytes give); the
// choices of read lengths and seek targets come from a generator seeded
// with the input's own bytes.
//
// Checked, besides the sanitizers' rules:
// - the decoder agrees with the decompressor's restore in memory: the same
//   verdict (restored, damaged, bytes after the audio without their
//   marker, not valid, not compatible), and for a stream decoded to its end
//   the same bytes (stored RIFF header, samples, trailing data);
// - values and packed bytes read alike;
// - after any seek the position is the target and the frames read there
//   are those of the decode from the start.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decompressor/unpack_memory.h"
#include "fuzz_check.h"
#include "support/test_random.h"
#include "tarsel/tarsel.h"

namespace {

// Frames decoded at most, so that a few bytes of coded silence standing for
// hours of audio stay quick.
constexpr uint64_t FRAME_LIMIT = uint64_t(1) << 15;

TarselStatus expected_status(UnpackVerdict verdict) {
  switch (verdict) {
    case UnpackVerdict::restored:
      return TARSEL_OK;
    case UnpackVerdict::not_valid:
      return TARSEL_ERROR_NOT_VALID;
    case UnpackVerdict::not_compatible:
      return TARSEL_ERROR_NOT_COMPATIBLE;
    case UnpackVerdict::damaged:
      return TARSEL_ERROR_DAMAGED;
    case UnpackVerdict::unmarked_bytes:
      return TARSEL_ERROR_TRAILING_DAMAGED;
    default:
      return TARSEL_ERROR_WRITE;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Files files = split_input(data, size);
  TestRandom choose{seed_of(data, size)};

  TarselDecoder* a = nullptr;
  TarselDecoder* b = nullptr;
  const TarselStatus opened =
      tarsel_decoder_open_memory(&a, files.main, files.main_size, files.correction, files.correction_size);
  if (opened != TARSEL_OK) {
    FUZZ_CHECK(a == nullptr, "a failed open left a decoder");
    FUZZ_CHECK(opened == TARSEL_ERROR_NOT_VALID || opened == TARSEL_ERROR_NOT_COMPATIBLE, "open: %s",
               tarsel_status_text(opened));
    // The restore refuses the same header.
    const UnpackVerdict verdict = unpack_memory(files.main, files.main_size, memory_restore(nullptr, nullptr));
    FUZZ_CHECK(expected_status(verdict) == opened, "open %s, restore %s", tarsel_status_text(opened),
               verdict_name(verdict));
    return 0;
  }
  FUZZ_CHECK(tarsel_decoder_open_memory(&b, files.main, files.main_size, files.correction, files.correction_size) ==
                 TARSEL_OK,
             "a second open failed");
  TarselInfo info;
  FUZZ_CHECK(tarsel_decoder_info(a, &info) == TARSEL_OK, "info");
  FUZZ_CHECK(info.channels == 1 || info.channels == 2, "%d channels", info.channels);
  FUZZ_CHECK(info.bytes_per_sample == 2 || info.bytes_per_sample == 3, "%d bytes a sample", info.bytes_per_sample);
  const size_t channels = size_t(info.channels);
  const size_t frame_bytes = channels * size_t(info.bytes_per_sample);

  // The decode from the start, as far as the limit, in reads of random
  // length from both decoders: values from one, packed bytes from the other.
  const uint64_t limit = info.total_frames < FRAME_LIMIT ? info.total_frames : FRAME_LIMIT;
  std::vector<int32_t> values;
  std::vector<uint8_t> packed;
  TarselStatus last = TARSEL_OK;
  uint64_t decoded = 0;
  // At least one read, which for a stream of no frames is the one that
  // carries the verdict.
  do {
    const size_t want = 1 + choose.next() % 5000;
    std::vector<int32_t> v(want * channels);
    std::vector<uint8_t> p(want * frame_bytes);
    size_t got_v = 0, got_p = 0;
    const TarselStatus sv = tarsel_decoder_read(a, v.data(), want, &got_v);
    const TarselStatus sp = tarsel_decoder_read_packed(b, p.data(), want, &got_p);
    FUZZ_CHECK(sv == sp && got_v == got_p, "values and packed reads differ");
    values.insert(values.end(), v.begin(), v.begin() + long(got_v * channels));
    packed.insert(packed.end(), p.begin(), p.begin() + long(got_p * frame_bytes));
    decoded += got_v;
    last = sv;
    if (sv != TARSEL_OK || got_v < want) break;
  } while (decoded < limit);
  FUZZ_CHECK(tarsel_decoder_position(a) == decoded, "position %llu after %llu frames",
             (unsigned long long)tarsel_decoder_position(a), (unsigned long long)decoded);

  // Decoded to the end: the same verdict and bytes as the restore in memory.
  if (decoded == info.total_frames || last != TARSEL_OK) {
    std::vector<uint8_t> restored;
    MemoryRestore out = memory_restore(&restored, nullptr);
    out.correction = files.correction;
    out.correction_size = files.correction_size;
    out.limit = size_t(1) << 24;
    const UnpackVerdict verdict = unpack_memory(files.main, files.main_size, out);
    FUZZ_CHECK(last == expected_status(verdict), "decoder %s, restore %s", tarsel_status_text(last),
               verdict_name(verdict));
    if (last == TARSEL_OK) {
      const uint8_t* riff = nullptr;
      const uint8_t* trailing = nullptr;
      size_t riff_size = 0, trailing_size = 0;
      FUZZ_CHECK(tarsel_decoder_riff_header(b, &riff, &riff_size) == TARSEL_OK, "riff header");
      FUZZ_CHECK(tarsel_decoder_trailing(b, &trailing, &trailing_size) == TARSEL_OK, "trailing");
      std::vector<uint8_t> file(riff, riff + riff_size);
      file.insert(file.end(), packed.begin(), packed.end());
      file.insert(file.end(), trailing, trailing + trailing_size);
      FUZZ_CHECK(file == restored, "the rebuilt file (%zu bytes) differs from the restore (%zu bytes)", file.size(),
                 restored.size());
    }
  }

  // Seeks within what decoded, each followed by a short read.
  for (int i = 0; i < 8 && decoded != 0; ++i) {
    const uint64_t target = choose.next() % decoded;
    FUZZ_CHECK(tarsel_decoder_seek(a, target) == TARSEL_OK, "seek to %llu", (unsigned long long)target);
    FUZZ_CHECK(tarsel_decoder_position(a) == target, "position after a seek");
    const size_t want = 1 + choose.next() % 300;
    std::vector<int32_t> v(want * channels);
    size_t got = 0;
    tarsel_decoder_read(a, v.data(), want, &got);
    const uint64_t expected = decoded - target < want ? decoded - target : want;
    FUZZ_CHECK(got >= expected, "%zu frames after a seek, %llu decoded before", got, (unsigned long long)expected);
    FUZZ_CHECK(std::memcmp(v.data(), values.data() + target * channels, size_t(expected) * channels * 4) == 0,
               "frames after a seek to %llu differ", (unsigned long long)target);
  }
  tarsel_decoder_close(a);
  tarsel_decoder_close(b);
  return 0;
}
