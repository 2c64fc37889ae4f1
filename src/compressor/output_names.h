// How the compressor names its inputs and outputs: the default extension of
// the input argument, the input name of each source found, and the names of
// the compressed and correction files. Names of any length work; the
// 12-character file-name part only decides the case of added extensions.
#pragma once

#include <string>

// An input spec without an extension gets ".wav", or ".WAV" when it holds
// no lower-case letter anywhere (directory part included).
std::string with_default_extension(const std::string& spec);

// How the output argument applies to every source of a batch.
struct OutputPlan {
  bool has_spec;          // an output argument was given
  bool is_path;           // it names a directory (and ends in '/')
  bool append_extension;  // ".tr"/".TR" is added to each output name
  std::string spec;
};

OutputPlan plan_outputs(bool has_spec, const std::string& spec, bool spec_is_path);

// The compressed file's name for one source; `entry` is the source as listed
// (a found name, a list-file line, or "-"), `input` its full input name.
std::string output_name(const OutputPlan& plan, const std::string& entry,
                        const std::string& input);

// The correction file beside `output`: its extension replaced by ".trc",
// or ".TRC" when its file-name part has no lower-case letter.
std::string correction_name(const std::string& output);
