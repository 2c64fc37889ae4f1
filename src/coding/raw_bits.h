// Raw low bits of samples wider than 20 bits (FLAG_OVER_20, lossless only).
// Each frame carries one raw value U right after its words in the main
// stream: the low 4 bits of the sample (mono) or (left nibble x 16) + right
// nibble (stereo). The very fast mode sends U as a plain field; every other
// mode uses a repeat scheme in which, once eight repeats of a value are
// counted, each further repeat costs a single 1-bit.
#pragma once

#include <cstdint>

#include "coding/stream_context.h"

// The senders take a BitBuffer or a block loop's BitPacker.

// Plain field of 4 (mono) or 8 (stereo) bits.
template <class Writer>
inline void send_raw_plain(Writer& bb, uint32_t u, uint32_t width) {
  put_bits(bb, u, width);
}
// The getters take a BitBuffer or a block loop's BitUnpacker.
template <class Reader>
inline uint32_t get_raw_plain(Reader& bb, uint32_t width) {
  return get_bits(bb, width);
}

// Repeat scheme; `last` and `repeats` are the context's raw_last and
// raw_repeats, held in locals by the caller during a block.
template <class Writer>
inline void send_raw_repeat(Writer& bb, uint32_t u, uint32_t width, int32_t& last, int32_t& repeats) {
  if (repeats == 8) {
    if (int32_t(u) == last) {
      put_bit(bb, 1);
      return;
    }
    put_bits(bb, u << 1, width + 1);  // a 0-bit, then U
    repeats = 0;
    last = int32_t(u);
    return;
  }
  put_bits(bb, u, width);
  if (int32_t(u) == last) {
    ++repeats;
  } else {
    repeats = 0;
    last = int32_t(u);
  }
}

template <class Reader>
inline uint32_t get_raw_repeat(Reader& bb, uint32_t width, int32_t& last, int32_t& repeats) {
  if (repeats >= 8 && get_bit(bb) == 1) return uint32_t(last);
  uint32_t u = get_bits(bb, width);
  if (int32_t(u) == last) {
    ++repeats;
  } else {
    repeats = 0;
    last = int32_t(u);
  }
  return u;
}
