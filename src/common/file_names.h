// File-name helpers shared by both programs. Names use '/' as the only
// directory separator; the last component is everything after the last '/'.
// Positions are indices into the name; std::string::npos means none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The dot of the extension: a '.' in the last component followed by 1 to 3
// characters up to the end of the name. Only the last dot counts.
size_t find_extension(std::string_view name);

// Where the file-name part begins: the last component, of any length, when
// it is not empty; none otherwise. (Names on this host are not cut to eight
// and three characters, so no length makes a component less of a name.)
size_t name_part(std::string_view name);

// True when the name holds one of the ASCII letters 'a' to 'z'.
bool has_lower_case(std::string_view name);

// The lower-case test applied to a name's file-name part (false when it has none).
bool name_part_has_lower_case(std::string_view name);

// Whether the name holds '*', '?' or '[' (a bracket expression).
bool has_wildcards(std::string_view name);

// The name that stands for a standard stream: standard input as an input,
// standard output as untarsel's output. Only a lone "-" is one; any longer
// name is a file, even one that begins with '-' (given after "--", or in a
// list file).
inline bool is_standard_stream(std::string_view name) { return name == "-"; }

// When `name` names a directory (or is ".", or ends in '/'), makes it end in
// '/' and returns true; otherwise returns false and leaves it unchanged.
bool check_output_path(std::string& name);

// What console lines show for a file: a name of at most 30 characters whole,
// a longer one by its file-name part (the whole name when it has none).
std::string display_name(std::string_view name);

// Everything up to and including the last '/' (empty when there is none).
std::string directory_part(std::string_view name);

// The last component.
std::string last_component(std::string_view name);

// The name without its extension (unchanged when it has none).
std::string without_extension(std::string_view name);
