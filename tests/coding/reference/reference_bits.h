// Reference bit sequence: one bool per bit in stream order, kept apart from
// the optimised bit writer on purpose. Bytes are formed only at the end,
// first bit in bit 0 of the first byte, a field's least significant bit
// first, and the last partly filled byte completed with 1-bits.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

struct ReferenceBits {
  std::vector<bool> bits;
};

inline void ref_put_bit(ReferenceBits& s, bool b) { s.bits.push_back(b); }

// A field of n bits, least significant bit first; v must fit in n bits.
inline void ref_put_field(ReferenceBits& s, uint64_t v, int n) {
  assert(n >= 0 && n <= 63 && (v >> n) == 0);
  for (int i = 0; i < n; ++i) s.bits.push_back(((v >> i) & 1) != 0);
}

// u 1-bits ended by a 0-bit.
inline void ref_put_unary(ReferenceBits& s, uint64_t u) {
  for (uint64_t i = 0; i < u; ++i) s.bits.push_back(true);
  s.bits.push_back(false);
}

// The bytes a closed writer leaves: padding with 1-bits up to a whole byte.
inline std::vector<uint8_t> ref_bytes(const ReferenceBits& s) {
  std::vector<bool> padded = s.bits;
  while (padded.size() % 8 != 0) padded.push_back(true);
  std::vector<uint8_t> out(padded.size() / 8, 0);
  for (size_t i = 0; i < padded.size(); ++i)
    if (padded[i]) out[i / 8] = uint8_t(out[i / 8] | (1u << (i % 8)));
  return out;
}

// Bit i of a byte image, in stream order.
inline bool ref_bit_of(const std::vector<uint8_t>& bytes, size_t i) { return ((bytes[i / 8] >> (i % 8)) & 1) != 0; }
