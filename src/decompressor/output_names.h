// How the decompressor names what it restores and what it shows: the
// restored file's name and the correction-file suffix of the status lines
// (the correction file itself is named by correction_name in
// common/file_rules.h, the base name by output_base_name in common/inputs.h).
#pragma once

#include <string>

#include "format/stream_header.h"

// The restored file's name from its base name. With `add_extension`, a
// version 1 or 2 stream gets ".wav" in the case of the extension of
// `input` (the compressed file's name: "x.tr" gives ".wav", "X.TR" ".WAV"),
// or of the base's file-name part when the input has none; a version 3
// stream gets "." and its stored extension, or nothing when none is stored
// (or the stored one is not safe to use).
std::string restored_name(const std::string& base, const StreamHeader& header, bool add_extension,
                          const std::string& input);

// The correction file's extension in the status lines, as correction_name
// spells it for the input: " (+.trc)" for "x.tr", " (+.TRC)" for "X.TR".
std::string correction_suffix(const std::string& input);
