// Whole-file helpers for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> read_file(const std::string& path);  // empty when missing or unreadable
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);  // throws on failure
bool path_exists(const std::string& path);  // any kind of entry, dangling links included
std::vector<std::string> list_dir(const std::string& dir);  // sorted names, no "." or ".."
