// Decompression of one compressed file of a batch: header checks, correction
// file pairing, output naming and creation, the stored RIFF header, the
// decompression loop, the trailing data, time stamps, result line and the
// optional deletion of the source.
#pragma once

#include <string>

// Settings of the whole batch. `overwrite_all` is also set by the answer 'a'.
struct UnpackSettings {
  bool copy_time = false;
  bool overwrite_all = false;
  bool delete_source = false;
  bool add_extension = false;
};

// What became of one file. `result` is 0 (done), 1 (failed or skipped, the
// batch goes on) or 2 (the batch stops). `declined` marks a 1 that is only
// an overwrite question answered 'n' at the terminal, which is no failure.
// `delete_failed` marks a 0 after which -d could not delete the source (or
// its correction file): the file is restored, but the run reported a failure.
struct UnpackOutcome {
  int result = 0;
  bool declined = false;
  bool delete_failed = false;
};

// Where the restored audio goes.
enum class OutputKind { verify, standard_output, file };

// `output_name` (for OutputKind::file) is the output's name, to which the
// restored extension is appended when `settings.add_extension` is set; a
// name that begins with '-' is still a file name here.
UnpackOutcome unpack_file(const std::string& input, OutputKind kind, const std::string& output_name,
                          UnpackSettings& settings);
