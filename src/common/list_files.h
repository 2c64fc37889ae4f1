// List files ("@name" arguments): one name per line, read as text (carriage
// returns dropped, a Ctrl-Z character ends the file, empty lines give no
// name). A line is always one whole name, never cut.
#pragma once

#include <string>
#include <vector>

// False when the list file cannot be opened or read (a directory).
bool read_name_list(const std::string& list_file, std::vector<std::string>& names);

// The first name of a list file; `name` is empty when it holds none. False
// when the file cannot be opened or read.
bool read_first_name(const std::string& list_file, std::string& name);
