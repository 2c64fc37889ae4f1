// SHA-256 of a byte string, for tests that pin files by their digest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Lower-case hexadecimal digest, 64 characters.
std::string sha256_hex(const uint8_t* data, size_t size);
inline std::string sha256_hex(const std::vector<uint8_t>& bytes) { return sha256_hex(bytes.data(), bytes.size()); }
inline std::string sha256_hex(const std::string& text) {
  return sha256_hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
