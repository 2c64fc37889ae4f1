// Compression of one source file into a compressed file (and, in hybrid
// mode, a correction file): the questions before anything is replaced, the
// copied RIFF header, the stream header written before and after coding,
// the trailing data, time stamps, the status and result lines, and the
// deletion of the source on request. A file that fails leaves no output
// behind.
#pragma once

#include <memory>
#include <string>

#include "common/file_job.h"
#include "common/output_guard.h"
#include "compressor/pack_options.h"

struct PackJob {
  std::string input;       // "-" reads standard input
  std::string output;
  std::string correction;  // empty: no correction file
};

// The job that compresses one source (common/file_job.h). A source that
// fails leaves no output behind; one that -d cannot delete fails after its
// outputs are in place.
std::unique_ptr<FileJob> pack_file_job(PackJob names, const PackOptions& options);

// What the compressor never replaces: wave files (".wav" in any case).
ProtectedFiles wave_files();
