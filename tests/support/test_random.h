// Deterministic pseudo-random numbers (xorshift) for test signals, so every
// run codes the same samples.
#pragma once

#include <cstdint>

struct TestRandom {
  uint64_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return uint32_t(state >> 16);
  }
  // Uniform in [-2^(bits-1), 2^(bits-1)).
  int32_t signed_bits(int bits) { return int32_t(next() << (32 - bits)) >> (32 - bits); }
};
