// Rules about the files both programs handle: the extensions they add and
// the case those follow, the correction file that lies beside a compressed
// file, the size of the buffers that files move through, and the lines that
// report a failed write.
#pragma once

#include <cstddef>
#include <string>

// Every buffer between a file and the programs (sample blocks, copies of
// headers and trailing data, list files) holds this many bytes.
constexpr size_t FILE_BUFFER_SIZE = 16384;

constexpr const char* WAVE_EXTENSION = ".wav";
constexpr const char* COMPRESSED_EXTENSION = ".tr";
constexpr const char* CORRECTION_EXTENSION = ".trc";

// A write to the compressed file (or its correction file), and a write of
// restored audio, that failed or came up short.
constexpr const char* DISK_FULL_COMPRESSED = "can't write Tarsel data, disk probably full!";
constexpr const char* DISK_FULL_RESTORED = "can't write .WAV data, disk probably full!";

// Added text follows the case of the name it goes with: `text` (written in
// lower case) as it is when `lower`, else in upper case.
std::string in_name_case(const char* text, bool lower);

// An input spec without an extension gets `extension` in lower case when
// the spec holds a lower-case letter anywhere (directory part included),
// else in upper case.
std::string with_default_extension(const std::string& spec, const char* extension);

// `name` followed by `extension`, in lower case when the name's file-name
// part holds a lower-case letter, else (also without a file-name part) in
// upper case.
std::string with_extension(const std::string& name, const char* extension);

// Whether `name` ends in `extension` (given in lower case), in any case.
bool ends_in_extension(const std::string& name, const char* extension);

// The correction file beside `name`: its extension replaced by ".trc", in the
// case of that extension ("x.tr" gives "x.trc", "X.TR" "X.TRC"); a name
// without one gets ".trc" in the case of its file-name part (".TRC" without
// one). See common/extension_case.h.
std::string correction_name(const std::string& name);
