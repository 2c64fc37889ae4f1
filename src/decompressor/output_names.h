// How the decompressor names what it restores and what it shows: the
// restored file's name and the correction-file suffix of the status lines
// (the correction file itself is named by correction_name in
// common/file_rules.h, the base name by output_base_name in common/inputs.h).
#pragma once

#include <string>

#include "format/stream_header.h"

// The restored file's name from its base name. With `add_extension`, a
// version 1 or 2 stream gets ".wav" in the case of the name's file-name
// part; a version 3 stream gets "." and its stored extension, or nothing
// when none is stored (or the stored one is not safe to use).
std::string restored_name(const std::string& base, const StreamHeader& header, bool add_extension);

// " (+.trc)" when the input's file-name part holds a lower-case letter,
// else " (+.TRC)".
std::string correction_suffix(const std::string& input);
