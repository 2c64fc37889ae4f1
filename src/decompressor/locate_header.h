// Finding the stream header of a compressed file. A file made from a RIFF
// source begins with that source's RIFF header (preamble, every chunk before
// "data", the "data" chunk header); the stream header follows it. A file
// from a raw source begins with the stream header.
#pragma once

#include <cstdint>

#include "format/byte_channel.h"
#include "format/stream_header.h"

enum class HeaderCheck {
  ok,
  not_valid,       // "%s is not a valid Tarsel file!"
  not_compatible,  // "not compatible with this version of Tarsel file!"
};

struct LocatedHeader {
  StreamHeader header;      // all 36 bytes read at the header position
  uint64_t riff_length;     // bytes of the stored RIFF header (0: none)
  StoredWaveFormat stored;  // the "fmt " values and "data" length walked past
};

// Reads from the start of `file` (which must stand at offset 0): walks the
// RIFF chunks up to "data" when the file begins with a RIFF/WAVE preamble,
// then reads 36 bytes and checks the magic and the version (1 to 3).
// - Version 3: the flags are normalised (a refusal is not_compatible); a
//   shift outside 0..31, or a header that disagrees with the stored RIFF
//   header (stream_agrees_with_riff), is not valid.
// - Versions 1 and 2 carry no flags, shift or frame count: they are derived
//   from the stored "fmt " and "data" chunks (derive_legacy_stream_header).
//   Such a file with no stored RIFF header, with "data" before any "fmt ",
//   whose "fmt " gives no channels or more than 16 bits, is not valid.
// On ok the file stands just after the 36 bytes read at the header position,
// at riff_length + STREAM_HEADER_SIZE; otherwise at an unspecified position.
HeaderCheck locate_stream_header(const ByteChannel& file, LocatedHeader& found);
