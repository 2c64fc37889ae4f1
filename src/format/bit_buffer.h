// Buffered bit streams: all coded audio is a sequence of bits packed into
// bytes least significant bit first (the first bit of a stream is bit 0 of
// its first byte), carried between the coders and a file through a byte
// buffer of fixed size (16384 bytes in both programs).
//
// Contract
// - A BitBuffer is zero-filled by its owner, given `size`, then opened on a
//   ByteChannel. It is either a writer or a reader, never both.
// - A field of n bits is written and read with its least significant bit
//   first, so v written with n bits reads back as v with n bits.
// - put_bits/get_bits take at most 25/24 bits per call; wider values (long
//   zero runs, long difference codes) go through put_bits_long/get_bits_long,
//   which split them without dropping a bit.
// - Writer invariant between calls: buffer <= cursor < end, 0..7 bits wait
//   in `bits` with nothing set above them. Write failures set `error` and
//   drop the buffered bytes; the writer keeps accepting bits.
// - Reader invariant: bits of `bits` at and above `bits_held` are zero;
//   0..15 bits are held between calls (the fast decoder looks 8 bits ahead).
//   Past the end of its file a reader delivers 1-bits without limit; every
//   code bounds its unary prefixes, so decoding ends in an end-of-data
//   marker rather than a hang.
// - Closing a reader leaves the file just after the last byte from which a
//   bit was taken, so what follows the coded audio can be read. Fill bytes
//   supplied past the end of the file were never in it and are not counted.
// - Refill and flush are the only places bytes move to or from the file.
// - bit_count gives a writer's bits so far, flushed or not (a coder that
//   keeps to a bit rate asks for it).
// - Block loops may take a writer or reader over into a BitPacker or
//   BitUnpacker (state in registers for the loop) and hand it back at the
//   end of the block; the bytes and the file position are the same as with
//   the BitBuffer operations.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "format/byte_channel.h"

constexpr uint32_t BIT_BUFFER_SIZE = 16384;

struct BitBuffer {
  uint8_t* buffer;  // owned between open and close; null otherwise
  uint8_t* end;     // writer: buffer + size; reader: one past the last data byte
  uint8_t* cursor;  // writer: next byte to store; reader: byte loaded last
  uint32_t size;
  uint32_t bits;       // accumulator; bit 0 leaves next
  int error;           // 1 after an allocation, write or seek failure
  uint32_t bits_held;  // bits waiting (writer) or not yet delivered (reader)
  ByteChannel file;
  bool fill;         // reader: the buffer holds fill bytes from past the end of the file
  uint64_t flushed;  // writer: bytes handed to the file since the open
};

// Bit helpers shared by all coders.
// 0 for 0. Counted on 2v + 1, which is never 0, so that no test for 0 is
// needed (the bit scan of a plain x86-64 target is undefined there).
inline uint32_t bit_length(uint32_t v) { return 63 - uint32_t(std::countl_zero((uint64_t(v) << 1) | 1)); }
inline uint32_t pow2(uint32_t n) {
  assert(n < 32);
  return uint32_t(1) << n;
}
inline uint32_t mask(uint32_t n) {
  assert(n < 32);
  return (uint32_t(1) << n) - 1;
}

// ---- writer ---------------------------------------------------------------

int bit_writer_open(BitBuffer& bb, const ByteChannel& file);
void bit_writer_flush(BitBuffer& bb);
// Completes a partly filled last byte with 1-bits, flushes, frees the buffer.
void bit_writer_close(BitBuffer& bb);
inline int bit_buffer_error(const BitBuffer& bb) { return bb.error; }

// Bits written since the open: those already handed to the file, the whole
// bytes in the buffer and the waiting bits.
inline uint64_t bit_count(const BitBuffer& bb) {
  return (bb.flushed + uint64_t(bb.cursor - bb.buffer)) * 8 + bb.bits_held;
}

inline void put_bit(BitBuffer& bb, uint32_t b) {
  assert(b <= 1);
  bb.bits |= b << bb.bits_held;
  if (++bb.bits_held == 8) {
    *bb.cursor = uint8_t(bb.bits);
    bb.bits = 0;
    bb.bits_held = 0;
    if (++bb.cursor == bb.end) bit_writer_flush(bb);
  }
}

[[gnu::always_inline]] inline void put_bits(BitBuffer& bb, uint32_t v, uint32_t n) {
  assert(n <= 25);
  assert(n == 0 || (v >> (n - 1)) <= 1);  // v < 2^n
  bb.bits |= v << bb.bits_held;
  bb.bits_held += n;
  while (bb.bits_held >= 8) {
    *bb.cursor = uint8_t(bb.bits);
    bb.bits >>= 8;
    bb.bits_held -= 8;
    if (++bb.cursor == bb.end) bit_writer_flush(bb);
  }
}

// Any field of up to 32 bits.
inline void put_bits_long(BitBuffer& bb, uint32_t v, uint32_t n) {
  assert(n <= 32);
  if (n > 16) {
    put_bits(bb, v & 0xFFFF, 16);
    put_bits(bb, v >> 16, n - 16);
  } else {
    put_bits(bb, v, n);
  }
}

// A unary prefix of u 1-bits ended by a 0-bit, for any u.
inline void put_unary(BitBuffer& bb, uint32_t u) {
  while (u > 24) {
    put_bits(bb, mask(24), 24);
    u -= 24;
  }
  put_bits(bb, mask(u), u + 1);
}

// Little-endian 8-byte loads and stores at any address.
inline uint64_t load_le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
inline void store_le64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// A writer's state held in registers for the length of a block loop: a
// 64-bit accumulator. While 8 or more bytes of the buffer are free, every
// put stores all eight accumulator bytes and advances over the whole ones,
// so no put branches on how many bits it completed; the bytes past the
// cursor are scratch until the cursor reaches them. Closer to the end of
// the buffer bytes go one at a time. Begin takes over the BitBuffer's
// waiting bits and cursor; end leaves the BitBuffer's invariants as they
// are between calls. Nothing else may use the BitBuffer between begin and
// end.
struct BitPacker {
  uint64_t bits;   // bit 0 leaves next; nothing set at or above `held`
  uint32_t held;   // 0..7 between calls
  uint8_t* cursor;
  uint8_t* end;
  BitBuffer* bb;
};

inline BitPacker bit_packer_begin(BitBuffer& bb) { return {bb.bits, bb.bits_held, bb.cursor, bb.end, &bb}; }

// Stores the low byte of the accumulator; flushes a full buffer.
inline void bit_packer_store_byte(BitPacker& p) {
  *p.cursor = uint8_t(p.bits);
  p.bits >>= 8;
  p.held -= 8;
  if (++p.cursor == p.end) {
    p.bb->cursor = p.cursor;
    bit_writer_flush(*p.bb);
    p.cursor = p.bb->buffer;
  }
}

// Bits written since the writer's open, as bit_count of the BitBuffer.
inline uint64_t bit_count(const BitPacker& p) {
  return (p.bb->flushed + uint64_t(p.cursor - p.bb->buffer)) * 8 + p.held;
}

inline void bit_packer_end(BitPacker& p) {
  while (p.held >= 8) bit_packer_store_byte(p);
  p.bb->bits = uint32_t(p.bits);
  p.bb->bits_held = p.held;
  p.bb->cursor = p.cursor;
}

// A put where the caller knows that 8 or more bytes of the buffer are free:
// at most 39 bits are then held, the whole bytes leave, and the cursor stays
// at least 4 bytes short of the end.
[[gnu::always_inline]] inline void put_bits_here(BitPacker& p, uint32_t v, uint32_t n) {
  assert(n <= 32);
  assert(n == 32 || (v >> n) == 0);
  assert(p.held <= 7);
  assert(p.end - p.cursor >= 8);
  p.bits |= uint64_t(v) << p.held;
  p.held += n;
  store_le64(p.cursor, p.bits);
  p.cursor += p.held >> 3;
  p.bits >>= p.held & 56;
  p.held &= 7;
}

// How many bytes a loop may still write with every put taking the store
// of put_bits_here (0 when none may): a loop that knows how far it will
// write at most puts without a test that far.
inline size_t bit_packer_clear_bytes(const BitPacker& p) {
  const ptrdiff_t room = p.end - p.cursor;
  return room > 8 ? size_t(room - 8) : 0;
}

// Any field of up to 32 bits.
[[gnu::always_inline]] inline void put_bits(BitPacker& p, uint32_t v, uint32_t n) {
  if (p.end - p.cursor >= 8) [[likely]] {
    put_bits_here(p, v, n);
    return;
  }
  assert(n <= 32);
  assert(n == 32 || (v >> n) == 0);
  assert(p.held <= 7);
  p.bits |= uint64_t(v) << p.held;
  p.held += n;
  while (p.held >= 8) bit_packer_store_byte(p);
}

inline void put_bit(BitPacker& p, uint32_t b) { put_bits(p, b, 1); }
inline void put_bits_long(BitPacker& p, uint32_t v, uint32_t n) { put_bits(p, v, n); }

inline void put_unary(BitPacker& p, uint32_t u) {
  while (u > 31) {
    put_bits(p, mask(31), 31);
    u -= 31;
  }
  put_bits(p, mask(u), u + 1);
}

// Widest field a single put_bits takes.
constexpr uint32_t put_bits_limit(const BitBuffer&) { return 25; }
constexpr uint32_t put_bits_limit(const BitPacker&) { return 32; }

// ---- reader ---------------------------------------------------------------

int bit_reader_open(BitBuffer& bb, const ByteChannel& file);
void bit_reader_refill(BitBuffer& bb);
void bit_reader_close(BitBuffer& bb);

// A reader's state held in registers for the length of a block loop: a
// 64-bit accumulator that one unaligned load tops up to 56 bits or more.
// The top-up reads only bytes of the buffer (at least 8 must follow the
// cursor) and only once the held bits all lie in the current buffer (the
// cursor 7 or more bytes into it); otherwise bytes come one at a time, only
// as many as a read needs, exactly as through the BitBuffer. So bits from
// before a refill are never held beside many read ahead, and end can always
// give the bytes read ahead back by moving the cursor back, leaving the
// BitBuffer's invariants as they are between calls. Nothing else may use the
// BitBuffer between begin and end.
struct BitUnpacker {
  uint64_t bits;       // bit 0 is delivered next; above bits_held: the bits
                       // that follow in the buffer, or zero
  uint32_t bits_held;  // 0..63
  uint8_t* cursor;     // byte loaded last
  uint8_t* end;
  // Where a top-up may load: cursor - top_up_base <= top_up_span, taken
  // unsigned (the cursor from buffer + 7 to end - 9), set with the buffer.
  uint8_t* top_up_base;
  size_t top_up_span;
  BitBuffer* bb;
};

inline void bit_unpacker_set_bounds(BitUnpacker& p) {
  if (p.end - p.bb->buffer >= 16) {
    p.top_up_base = p.bb->buffer + 7;
    p.top_up_span = size_t(p.end - 9 - p.top_up_base);
  } else {
    p.top_up_base = p.end;  // no cursor qualifies
    p.top_up_span = 0;
  }
}

inline BitUnpacker bit_unpacker_begin(BitBuffer& bb) {
  BitUnpacker p{bb.bits, bb.bits_held, bb.cursor, bb.end, nullptr, 0, &bb};
  bit_unpacker_set_bounds(p);
  return p;
}

inline void bit_unpacker_end(const BitUnpacker& p) {
  uint32_t held = p.bits_held;
  uint8_t* cursor = p.cursor;
  if (held >= 16) {
    // Only after a top-up: the held bits are the newest of the last 8 bytes
    // loaded, all in this buffer.
    assert(cursor - p.bb->buffer >= 7);
    cursor -= held >> 3;
    held &= 7;
  }
  p.bb->bits = uint32_t(p.bits) & mask(held);
  p.bb->bits_held = held;
  p.bb->cursor = cursor;
  p.bb->end = p.end;
}

// Loads the next byte above the held bits.
[[gnu::always_inline]] inline void bit_reader_load_byte(BitBuffer& bb) {
  assert(bb.bits_held <= 24);
  if (++bb.cursor == bb.end) bit_reader_refill(bb);
  bb.bits |= uint32_t(*bb.cursor) << bb.bits_held;
  bb.bits_held += 8;
}

[[gnu::always_inline]] inline void bit_reader_load_byte(BitUnpacker& p) {
  assert(p.bits_held <= 56);
  if (++p.cursor == p.end) [[unlikely]] {
    p.bb->cursor = p.cursor;
    bit_reader_refill(*p.bb);
    p.cursor = p.bb->cursor;
    p.end = p.bb->end;
    bit_unpacker_set_bounds(p);
  }
  p.bits |= uint64_t(*p.cursor) << p.bits_held;
  p.bits_held += 8;
}

// The top-up alone; false when it cannot be used here (then nothing moves).
// Bits above bits_held already hold the same stream bits the load brings,
// so or-ing them in again changes nothing.
// Afterwards 56 or more bits are held: the load brings (63 - bits_held) / 8
// whole bytes, which sets bits_held to bits_held | 56.
[[gnu::always_inline]] inline bool bit_unpacker_may_top_up(const BitUnpacker& p) {
  return size_t(p.cursor - p.top_up_base) <= p.top_up_span;
}
// The top-up where the caller knows that it may be used.
[[gnu::always_inline]] inline void bit_unpacker_top_up_here(BitUnpacker& p) {
  assert(bit_unpacker_may_top_up(p));
  p.bits |= load_le64(p.cursor + 1) << p.bits_held;
  p.cursor += (63 - p.bits_held) >> 3;
  p.bits_held |= 56;
}
[[gnu::always_inline]] inline bool bit_unpacker_top_up(BitUnpacker& p) {
  if (!bit_unpacker_may_top_up(p)) [[unlikely]] return false;
  bit_unpacker_top_up_here(p);
  return true;
}

// How many bytes the cursor may still move with every top-up on the way
// allowed (0 when none is allowed now). A loop that knows how far it will
// read at most tops up without a test that far.
inline size_t bit_unpacker_clear_bytes(const BitUnpacker& p) {
  const size_t at = size_t(p.cursor - p.top_up_base);
  return at > p.top_up_span ? 0 : p.top_up_span - at;
}

// Makes at least n <= 24 bits available.
[[gnu::always_inline]] inline void bit_reader_need(BitBuffer& bb, uint32_t n) {
  while (n > bb.bits_held) bit_reader_load_byte(bb);
}
[[gnu::always_inline]] inline void bit_reader_need(BitUnpacker& p, uint32_t n) {
  if (n <= p.bits_held) [[likely]] return;
  if (!bit_unpacker_top_up(p)) {
    while (n > p.bits_held) bit_reader_load_byte(p);
  }
}

// The operations below take a BitBuffer or a BitUnpacker.

template <class Reader>
inline uint32_t get_bit(Reader& bb) {
  bit_reader_need(bb, 1);
  --bb.bits_held;
  uint32_t b = bb.bits & 1;
  bb.bits >>= 1;
  return b;
}

template <class Reader>
[[gnu::always_inline]] inline uint32_t get_bits(Reader& bb, uint32_t n) {
  assert(n <= 24);
  bit_reader_need(bb, n);
  uint32_t v = uint32_t(bb.bits) & mask(n);
  bb.bits >>= n;
  bb.bits_held -= n;
  return v;
}

// Any field of up to 32 bits.
template <class Reader>
inline uint32_t get_bits_long(Reader& bb, uint32_t n) {
  assert(n <= 32);
  if (n > 16) {
    uint32_t low = get_bits(bb, 16);
    return low | get_bits(bb, n - 16) << 16;
  }
  return get_bits(bb, n);
}

// Makes at least 8 bits available without consuming them.
template <class Reader>
[[gnu::always_inline]] inline uint32_t peek_8(Reader& bb) {
  bit_reader_need(bb, 8);
  return uint32_t(bb.bits) & 0xFF;
}

// Consumes n bits already held (after a peek).
template <class Reader>
inline void skip_bits(Reader& bb, uint32_t n) {
  assert(n <= bb.bits_held);
  bb.bits >>= n;
  bb.bits_held -= n;
}

// Counts 1-bits up to the first 0-bit, taking at most `limit` bits. Returns
// the count; when `limit` 1-bits arrive without a 0-bit the result is
// `limit` and the 0-bit is not looked for.
template <class Reader>
inline uint32_t get_unary(Reader& bb, uint32_t limit) {
  uint32_t u = 0;
  for (;;) {
    bit_reader_need(bb, 1);
    // Run of ones among the held bits.
    uint32_t ones = uint32_t(std::countr_one(bb.bits));
    if (ones > bb.bits_held) ones = bb.bits_held;
    if (u + ones >= limit) {
      skip_bits(bb, limit - u);
      return limit;
    }
    u += ones;
    if (ones < bb.bits_held) {
      skip_bits(bb, ones + 1);  // the ones and their 0-bit
      return u;
    }
    skip_bits(bb, ones);
  }
}
