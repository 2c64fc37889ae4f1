// How the compressor names its outputs: the compressed file of each source
// (the correction file beside it is named by correction_name in
// common/file_rules.h). Names of any length work; an added extension takes
// the case of the source's extension (common/extension_case.h).
#pragma once

#include <string>

#include "common/inputs.h"

// The compressed file's name for one source; `entry` is the source as listed
// (a found name, a list-file line, or "-"), `input` its full input name.
// ".tr" is added when the plan says so: in the case of the input's
// extension, or, for an input without one, of the name's file-name part.
std::string output_name(const OutputPlan& plan, const std::string& entry, const std::string& input);
