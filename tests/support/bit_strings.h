// Bit sequences written as '0'/'1' strings in stream order (the first
// character is the first bit of the stream), for tests of the bit streams
// and the codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// n 1-bits.
inline std::string ones(size_t n) { return std::string(n, '1'); }

// The n bits of a field as the streams carry it, least significant first.
inline std::string bit_field(uint32_t v, uint32_t n) {
  std::string s;
  for (uint32_t i = 0; i < n; ++i) s += char('0' + ((v >> i) & 1));
  return s;
}

// The bits of a string written with spaces (or anything else) between its
// groups: "1110  10 110" is "111010110".
inline std::string plain_bits(const char* spaced) {
  std::string s;
  for (; *spaced; ++spaced) {
    if (*spaced == '0' || *spaced == '1') s += *spaced;
  }
  return s;
}

// Bytes of a bit string; the last byte is completed with 1-bits, as a
// closed writer leaves it.
inline std::vector<uint8_t> bytes_of_bits(const std::string& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0xFF);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '0') out[i / 8] = uint8_t(out[i / 8] & ~(1u << (i % 8)));
  }
  return out;
}

// Bits [from, from + count) of a byte image, as far as it reaches.
inline std::string bits_of_bytes(const std::vector<uint8_t>& bytes, uint64_t from, uint64_t count) {
  std::string s;
  for (uint64_t i = from; i < from + count && i < uint64_t(bytes.size()) * 8; ++i) {
    s += char('0' + ((bytes[i / 8] >> (i % 8)) & 1));
  }
  return s;
}
