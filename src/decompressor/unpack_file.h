// Decompression of one compressed file of a batch: header checks, correction
// file pairing, output naming and creation, the stored RIFF header, the
// decompression loop, the trailing data, time stamps, result line and the
// optional deletion of the source.
#pragma once

#include <string>

#include "common/parallel_batch.h"
#include "common/file_result.h"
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

// `overwrite_all` starts as -y says and is set by the answer "all" to an
// overwrite question, for the rest of the run. A checksum failure keeps the
// restored file but fails the file; a source that -d cannot delete fails it
// after it was restored.
FileResult unpack_file(const UnpackJob& job, const UnpackOptions& options, bool& overwrite_all);

// The part of unpack_file that comes before anything is created, for a
// parallel batch: the header is read and checked, the correction file
// found, and a restored file that would destroy an input is refused and an
// existing one (or one that `earlier` files will write) asked about. A plan
// that is done names the output; the file is then restored by unpack_file
// with every question answered.
FilePlan check_unpack_file(const UnpackJob& job, const UnpackOptions& options, bool& overwrite_all,
                           const PlannedNames& earlier);
