// Decompression of one compressed file of a batch: header checks, correction
// file pairing, output naming and creation, the stored RIFF header, the
// decompression loop, the trailing data, time stamps, result line and the
// optional deletion of the source.
#pragma once

#include <memory>
#include <string>

#include "common/file_job.h"
#include "common/output_guard.h"
#include "decompressor/unpack_options.h"

// Where the restored audio goes.
enum class OutputKind { verify, standard_output, file };

struct UnpackJob {
  std::string input;
  OutputKind kind = OutputKind::file;
  // OutputKind::file: the output's name, to which the restored extension is
  // appended when `add_extension` is set; a name that begins with '-' is
  // still a file name here.
  std::string output_base;
  bool add_extension = false;
};

// The job that restores one compressed file (common/file_job.h). A
// checksum failure keeps the restored file but fails the file; a source
// that -d cannot delete fails it after it was restored.
std::unique_ptr<FileJob> unpack_file_job(UnpackJob names, const UnpackOptions& options);

// What the decompressor never replaces: compressed and correction files
// (".tr" and ".trc" in any case).
ProtectedFiles compressed_files();
