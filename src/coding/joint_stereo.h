// Joint stereo: the pass-based modes may code a stereo frame as side = L - R
// (first channel) and mid = (L + R) >> 1 (second channel). The bit dropped
// from mid is the low bit of side, so the inverse is exact for every pair.
#pragma once

#include <cstdint>

inline void joint_stereo_forward(int32_t left, int32_t right, int32_t& side, int32_t& mid) {
  side = int32_t(uint32_t(left) - uint32_t(right));
  mid = int32_t(uint32_t(left) + uint32_t(right)) >> 1;
}

inline void joint_stereo_inverse(int32_t side, int32_t mid, int32_t& left, int32_t& right) {
  const uint32_t sum = (uint32_t(mid) << 1) + (uint32_t(side) & 1);
  left = int32_t(sum + uint32_t(side)) >> 1;
  right = int32_t(sum - uint32_t(side)) >> 1;
}
