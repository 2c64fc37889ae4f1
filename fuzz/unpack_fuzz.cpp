// Arbitrary bytes as a compressed file, and as the correction file beside
// it, through the decompressor's whole path for one file: header location
// and checks, the stored RIFF header, every mode and stream version's
// decoder, the checksum test and what followed the audio.
//
// Input: the first byte's low bit says whether a correction file goes with
// the compressed one. Without: the rest is the compressed file. With: the
// next two bytes (little-endian) give the compressed file's length, and what
// follows it is the correction file.
//
// Checked, besides the sanitizers' rules:
// - verifying and restoring end with the same verdict, unless the restore
//   ran into its size limit first (a few hundred bytes of coded silence can
//   stand for gigabytes of samples; the verify is then not run at all);
// - a restore that fails so leaves no bytes;
// - a restored file restores again to the same bytes when exactly that many
//   bytes may be written, and fails, leaving nothing, with one byte fewer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decompressor/unpack_memory.h"
#include "fuzz_check.h"

namespace {

// Restored bytes beyond this make the restore fail like a full disk: four
// blocks of stereo 16-bit frames, or more of narrower ones, enough to cross
// block boundaries while every input stays quick to decode.
constexpr size_t RESTORE_LIMIT = size_t(1) << 16;


UnpackVerdict restore(const Files& files, std::vector<uint8_t>* restored, size_t limit) {
  MemoryRestore out;
  out.restored = restored;
  out.limit = limit;
  out.correction = files.correction;
  out.correction_size = files.correction_size;
  return unpack_memory(files.main, files.main_size, out);
}

bool ran_out_of_room(UnpackVerdict verdict) {
  return verdict == UnpackVerdict::write_failed || verdict == UnpackVerdict::trailing_write_failed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Files files = split_input(data, size);

  std::vector<uint8_t> restored;
  const UnpackVerdict restore_verdict = restore(files, &restored, RESTORE_LIMIT);
  // Nothing in a memory restore can ask for a stop, and its buffers are set
  // up in memory.
  FUZZ_CHECK(restore_verdict != UnpackVerdict::stopped && restore_verdict != UnpackVerdict::internal_error,
             "restore: %s", verdict_name(restore_verdict));
  FUZZ_CHECK(restored.size() <= RESTORE_LIMIT, "restore: %zu bytes", restored.size());
  if (empties_output(restore_verdict))
    FUZZ_CHECK(restored.empty(), "restore: %s with %zu bytes left", verdict_name(restore_verdict), restored.size());

  // The verify decodes every frame the header promises; only when the
  // restore got through its audio is that known to be quick.
  if (restore_verdict != UnpackVerdict::write_failed) {
    const UnpackVerdict verify_verdict = restore(files, nullptr, SIZE_MAX);
    // With the audio written, only what followed it did not fit.
    const UnpackVerdict expected =
        restore_verdict == UnpackVerdict::trailing_write_failed ? UnpackVerdict::restored : restore_verdict;
    FUZZ_CHECK(verify_verdict == expected, "verify: %s, restore: %s", verdict_name(verify_verdict),
               verdict_name(restore_verdict));
  }

  if (restore_verdict == UnpackVerdict::restored) {
    std::vector<uint8_t> again;
    const UnpackVerdict exact = restore(files, &again, restored.size());
    FUZZ_CHECK(exact == UnpackVerdict::restored && again == restored,
               "restore within %zu bytes: %s, %zu bytes", restored.size(), verdict_name(exact), again.size());
    if (!restored.empty()) {
      const UnpackVerdict short_by_one = restore(files, &again, restored.size() - 1);
      FUZZ_CHECK(ran_out_of_room(short_by_one) && again.empty(), "restore within %zu bytes: %s, %zu bytes",
                 restored.size() - 1, verdict_name(short_by_one), again.size());
    }
  }
  return 0;
}
