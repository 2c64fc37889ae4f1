// A bit writer's state held in locals for the length of a block.
//
// The mode loops write every word through a BlockWriter opened on the main
// BitBuffer at the start of a call and closed at its end. It keeps a 64-bit
// accumulator in a register, so a field of up to 32 bits is a single put and
// bytes leave four at a time; the BitBuffer in the context is only touched
// when bytes are stored and when the writer is closed.
//
// Contract
// - Between open and close nothing else may write to the BitBuffer; close
//   leaves it exactly as the same bits put through put_bits would (whole
//   bytes stored, 0..7 bits waiting), so the two kinds of writes can follow
//   each other freely.
// - block_put(w, v, n): n <= 32 and v < 2^n.
// - Bytes go into the BitBuffer's buffer, which is flushed to its file
//   whenever it fills, as with put_bits.
#pragma once

#include <cassert>
#include <cstdint>

#include "format/bit_buffer.h"

struct BlockWriter {
  BitBuffer* bb;
  uint64_t acc;   // bit 0 leaves next
  uint32_t held;  // bits waiting in acc: 0..31 between puts
  uint8_t* cursor;
};

inline BlockWriter block_writer_open(BitBuffer& bb) { return BlockWriter{&bb, bb.bits, bb.bits_held, bb.cursor}; }

// Stores one byte, flushing the buffer when it fills.
inline void block_store_byte(BlockWriter& w, uint8_t byte) {
  *w.cursor = byte;
  if (++w.cursor == w.bb->end) {
    w.bb->cursor = w.cursor;
    bit_writer_flush(*w.bb);
    w.cursor = w.bb->cursor;
  }
}

inline void block_put(BlockWriter& w, uint32_t v, uint32_t n) {
  assert(n <= 32 && (n == 32 || (uint64_t(v) >> n) == 0));
  w.acc |= uint64_t(v) << w.held;
  w.held += n;
  if (w.held >= 32) {
    const uint32_t out = uint32_t(w.acc);
    if (w.bb->end - w.cursor > 4) {
      w.cursor[0] = uint8_t(out);
      w.cursor[1] = uint8_t(out >> 8);
      w.cursor[2] = uint8_t(out >> 16);
      w.cursor[3] = uint8_t(out >> 24);
      w.cursor += 4;
    } else {
      for (int i = 0; i < 4; ++i) block_store_byte(w, uint8_t(out >> (8 * i)));
    }
    w.acc >>= 32;
    w.held -= 32;
  }
}

inline void block_put_bit(BlockWriter& w, uint32_t b) { block_put(w, b, 1); }

// u 1-bits and a 0-bit, for any u.
inline void block_put_unary(BlockWriter& w, uint32_t u) {
  while (u > 31) {
    block_put(w, 0xFFFFFFFFu, 32);
    u -= 32;
  }
  block_put(w, mask(u), u + 1);
}

// Stores the whole bytes and hands the waiting bits back to the BitBuffer.
inline void block_writer_close(BlockWriter& w) {
  while (w.held >= 8) {
    block_store_byte(w, uint8_t(w.acc));
    w.acc >>= 8;
    w.held -= 8;
  }
  w.bb->cursor = w.cursor;
  w.bb->bits = uint32_t(w.acc);
  w.bb->bits_held = w.held;
}

// Runs a writer that works on the BitBuffer itself (the raw-bit helpers)
// between block puts: the waiting bits are handed over and taken back.
template <class Put>
inline void block_put_through(BlockWriter& w, Put&& put) {
  block_writer_close(w);
  put(*w.bb);
  w = block_writer_open(*w.bb);
}
