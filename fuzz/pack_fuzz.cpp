// Arbitrary bytes as a source file through the compressor's per-file path,
// in every mode, and the result back through the decompressor's.
//
// Input: the first byte picks a row of the mode table below (modulo its
// length); the rest is the source file, a RIFF/WAVE file or raw PCM as the
// row says. Each process compresses in a private temporary folder.
//
// Checked, besides the sanitizers' rules:
// - a source the compressor accepts restores exactly (a lossy hybrid file:
//   to a file of the source's length that passes its checksum test, and
//   exactly with its correction file);
// - a refused source leaves neither a compressed nor a correction file;
// - the compressor in memory (pack_memory) agrees: it refuses the same
//   sources and writes the same bytes for the others.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compressor/pack_file.h"
#include "compressor/pack_memory.h"
#include "decompressor/unpack_memory.h"
#include "fuzz_check.h"

namespace {

struct PackRow {
  const char* command_line;  // the options as typed, for the failure line
  PackOptions options;
};

// Every mode the command line offers. A row the build cannot code yet must
// be refused like any other source, leaving nothing behind.
const PackRow ROWS[] = {
    {"-ff", {.mode = CompressionMode::very_fast}},
    {"-f", {.mode = CompressionMode::fast}},
    {"", {}},
    {"-h", {.mode = CompressionMode::high}},
    {"-j0", {.joint_stereo = false}},
    {"-h -j0", {.mode = CompressionMode::high, .joint_stereo = false}},
    {"-r1", {.raw = RawInput::mono}},
    {"-r2", {.raw = RawInput::stereo}},
    {"-ff -r2", {.mode = CompressionMode::very_fast, .raw = RawInput::stereo}},
    {"-h -r2", {.mode = CompressionMode::high, .raw = RawInput::stereo}},
    {"-b320", {.hybrid_spec = 320}},
    {"-b320 -c", {.hybrid_spec = 320, .correction = true}},
    {"-f -b4 -c", {.mode = CompressionMode::fast, .hybrid_spec = 4 - 3, .correction = true}},
    {"-h -b6 -c -s1", {.mode = CompressionMode::high, .noise_shaping = true, .hybrid_spec = 6 - 3, .correction = true}},
    {"-b24 -c -s0 -n", {.noise_shaping = false, .hybrid_spec = 24, .correction = true, .calc_noise = true}},
    {"-b3000 -c -j0", {.joint_stereo = false, .hybrid_spec = 3000, .correction = true}},
    {"-r2 -b256 -c", {.hybrid_spec = 256, .correction = true, .raw = RawInput::stereo}},
};
constexpr size_t ROW_COUNT = sizeof ROWS / sizeof ROWS[0];

std::string folder;

void remove_folder() {
  for (const char* name : {"/source.wav", "/source.raw", "/out.tr", "/out.trc"}) unlink((folder + name).c_str());
  rmdir(folder.c_str());
}

bool read_file(const std::string& name, std::vector<uint8_t>& bytes) {
  bytes.clear();
  FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t piece[65536];
  size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, f)) > 0) bytes.insert(bytes.end(), piece, piece + got);
  std::fclose(f);
  return true;
}

bool write_file(const std::string& name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

UnpackVerdict restore(const std::vector<uint8_t>& tr, const std::vector<uint8_t>* trc, std::vector<uint8_t>& restored) {
  return unpack_memory(tr.data(), tr.size(), memory_restore(&restored, trc));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_console();
  std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/tarsel-fuzz-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  folder = pattern;
  std::atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const PackRow& row = ROWS[data[0] % ROW_COUNT];
  const PackOptions& options = row.options;
  const uint8_t* source = data + 1;
  const size_t source_size = size - 1;

  PackJob job;
  job.input = folder + (is_raw(options) ? "/source.raw" : "/source.wav");
  job.output = folder + "/out.tr";
  if (options.correction) job.correction = folder + "/out.trc";
  FUZZ_CHECK(write_file(job.input, source, source_size), "cannot write %s", job.input.c_str());

  // A guard of its own for each input: the run's registry would refuse the
  // same output name a second time.
  OutputGuard guard(wave_files(), true);
  const FileResult result = run_job(*pack_file_job(job, options), guard);
  FUZZ_CHECK(result != FileResult::declined, "tarsel %s: declined", row.command_line);
  MemoryPack memory;
  const MemoryPackVerdict in_memory = pack_memory(source, source_size, options, memory);
  FUZZ_CHECK((in_memory == MemoryPackVerdict::done) == (result == FileResult::done),
             "tarsel %s: the file %s, in memory %s", row.command_line,
             result == FileResult::done ? "compressed" : "refused",
             in_memory == MemoryPackVerdict::done ? "compressed" : "refused");

  if (result != FileResult::done) {
    FUZZ_CHECK(!exists(job.output), "tarsel %s: refused, but left %s", row.command_line, job.output.c_str());
    FUZZ_CHECK(job.correction.empty() || !exists(job.correction), "tarsel %s: refused, but left %s",
               row.command_line, job.correction.c_str());
  } else {
    std::vector<uint8_t> tr, trc;
    FUZZ_CHECK(read_file(job.output, tr), "tarsel %s: done, but no %s", row.command_line, job.output.c_str());
    // An empty correction file is not kept; the restore is then exact without one.
    const bool has_trc = !job.correction.empty() && read_file(job.correction, trc);
    FUZZ_CHECK(memory.compressed == tr && memory.correction == trc,
               "tarsel %s: in memory %zu + %zu bytes, not %zu + %zu", row.command_line, memory.compressed.size(),
               memory.correction.size(), tr.size(), trc.size());
    std::vector<uint8_t> restored;
    const UnpackVerdict verdict = restore(tr, has_trc ? &trc : nullptr, restored);
    FUZZ_CHECK(verdict == UnpackVerdict::restored, "tarsel %s: restore %s", row.command_line, verdict_name(verdict));
    const bool lossy = is_hybrid(options) && !options.correction;
    const bool same = lossy ? restored.size() == source_size
                            : restored.size() == source_size && std::equal(restored.begin(), restored.end(), source);
    FUZZ_CHECK(same, "tarsel %s: restored %zu bytes from a source of %zu, %s", row.command_line, restored.size(),
               source_size, lossy ? "lengths differ" : "not the same");
    if (has_trc) {
      // Without its correction file the main file restores lossy but whole.
      const UnpackVerdict alone = restore(tr, nullptr, restored);
      FUZZ_CHECK(alone == UnpackVerdict::restored && restored.size() == source_size,
                 "tarsel %s: restore without the correction file %s, %zu bytes", row.command_line,
                 verdict_name(alone), restored.size());
    }
  }
  unlink(job.input.c_str());
  unlink(job.output.c_str());
  if (!job.correction.empty()) unlink(job.correction.c_str());
  return 0;
}
