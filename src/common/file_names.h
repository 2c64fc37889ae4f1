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

// Where the file-name part begins: the last component when it has 1 to 12
// characters; none otherwise.
size_t name_part(std::string_view name);

// True when the name holds one of the ASCII letters 'a' to 'z'.
bool has_lower_case(std::string_view name);

// The lower-case test applied to a name's file-name part (false when it has none).
bool name_part_has_lower_case(std::string_view name);

bool has_wildcards(std::string_view name);

// When `name` names a directory (or is ".", or ends in '/'), makes it end in
// '/' and returns true; otherwise returns false and leaves it unchanged.
bool check_output_path(std::string& name);

// What console lines show for a file: a name of at most 30 characters whole,
// a longer one by its file-name part, and by its last component when it has
// no file-name part.
std::string display_name(std::string_view name);

// Everything up to and including the last '/' (empty when there is none).
std::string directory_part(std::string_view name);

// The last component.
std::string last_component(std::string_view name);

// The name without its extension (unchanged when it has none).
std::string without_extension(std::string_view name);
