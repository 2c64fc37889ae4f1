// Finding the stream header behind a stored RIFF header, and the headers of
// the older stream versions derived from the stored chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decompressor/locate_header.h"
#include "format/stream_header.h"
#include "support/memory_channel.h"
#include "support/wav_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// The declared length and the real body size are set apart, so a chunk can misstate its size. With
// a body of 0, a "data" chunk is just its 8-byte chunk header and the stream header follows
// directly, in place of the samples.
Bytes chunk(const char* id, uint32_t declared, size_t body_bytes, uint8_t fill = 0x55) {
  Bytes b(id, id + 4);
  put_le(b, declared, 4);
  b.insert(b.end(), body_bytes, fill);
  return b;
}

// The RIFF size field stays 0, and files built on this are still accepted, so the locator does not
// depend on it.
Bytes preamble() {
  Bytes b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  return b;
}

// A "fmt " chunk of `length` declared bytes, stored with its pad byte.
Bytes fmt_chunk(uint16_t channels, uint16_t bits, uint32_t length = 16) {
  Bytes b{'f', 'm', 't', ' '};
  put_le(b, length, 4);
  put_le(b, 1, 2);
  put_le(b, channels, 2);
  put_le(b, 44100, 4);
  // Byte rate and block align count 2 bytes per sample, whatever `bits` is.
  put_le(b, 44100u * channels * 2, 4);
  put_le(b, channels * 2u, 2);
  put_le(b, bits, 2);
  // Rounds up to an even length: 17 gives 18 - 16 = 2 filler bytes, 16 gives none. The arithmetic
  // is unsigned, so a length of 14 would wrap to a huge count; the fmt chunk that is too short is
  // built with chunk() instead.
  b.insert(b.end(), ((length + 1) & ~1u) - 16, 0xAA);
  return b;
}

// total_samples is fixed at 777. ChunkWalk works out its data length from it, while the
// older-version rows expect other counts, so a 777 left over from the bytes of the header would
// show.
Bytes stream_header(int16_t version, uint16_t flags = 0, int16_t shift = 0, int16_t hybrid_bits = 0) {
  StreamHeader h = new_stream_header();
  h.version = version;
  h.flags = flags;
  h.shift = shift;
  h.hybrid_bits = hybrid_bits;
  h.total_samples = 777;
  uint8_t bytes[STREAM_HEADER_SIZE];
  encode_stream_header(h, bytes);
  return Bytes(bytes, bytes + STREAM_HEADER_SIZE);
}

// The header with its extra_count byte (offset 32) set.
Bytes with_extra(Bytes header, uint8_t count) {
  header[32] = count;
  return header;
}

// Nothing follows the stream header, so an accepted file has a riff_length of 12 plus the stored
// sizes of its chunks.
Bytes riff_file(const std::vector<Bytes>& chunks, const Bytes& header) {
  Bytes b = preamble();
  for (const Bytes& c : chunks) append(b, c);
  append(b, header);
  return b;
}

// `position`: where the file stands afterwards.
HeaderCheck locate(const Bytes& bytes, LocatedHeader& found, size_t read_chunk = SIZE_MAX, size_t* position = nullptr) {
  MemoryFile file;
  file.data = bytes;
  file.read_chunk = read_chunk;
  HeaderCheck check = locate_stream_header(file.channel(), found);
  if (position != nullptr) *position = file.pos;
  return check;
}

TEST(LocateHeader, ChunkWalk) {
  // A stereo 16-bit stream of 777 frames: its "data" must hold them.
  const Bytes v3 = stream_header(3);
  // 777 frames of 2 channels at 2 bytes make 3108 bytes. One byte less is refused below, while
  // 4000, more than needed, passes.
  const uint32_t data = 777 * 4;
  struct Case {
    const char* what;
    Bytes file;
    HeaderCheck check;
    uint64_t riff_length;
  };
  // The plain case is 12 bytes of preamble, 24 of fmt and 8 of data header, 44 in all. A LIST
  // chunk that declares 3 bytes takes 8 + 4, giving 56, and a fmt of 17 or 18 bytes gives 46.
  // Refused rows carry a riff_length of 0, which is not compared.
  const Case cases[] = {
      {"no preamble: header at the start", v3, HeaderCheck::ok, 0},
      {"fmt and data", riff_file({fmt_chunk(2, 16), chunk("data", 4000, 0)}, v3), HeaderCheck::ok, 44},
      {"odd chunk skipped with its pad byte",
       riff_file({fmt_chunk(2, 16), chunk("LIST", 3, 4), chunk("data", data, 0)}, v3), HeaderCheck::ok, 56},
      {"fmt of 18 bytes", riff_file({fmt_chunk(2, 16, 18), chunk("data", data, 0)}, v3), HeaderCheck::ok, 46},
      {"fmt of 17 bytes skips 2", riff_file({fmt_chunk(2, 16, 17), chunk("data", data, 0)}, v3), HeaderCheck::ok,
       46},
      {"a long run of 0xFF before data",
       riff_file({fmt_chunk(2, 16), chunk("junk", 40, 40, 0xFF), chunk("data", data, 0)}, v3), HeaderCheck::ok,
       92},
      {"the last fmt before data counts",
       riff_file({fmt_chunk(1, 24), fmt_chunk(2, 16), chunk("data", data, 0)}, v3), HeaderCheck::ok, 68},
      // No compressor writes a stored RIFF header without the format of its
      // samples; the stream's flags could not be checked against it.
      {"data before fmt", riff_file({chunk("data", data, 0)}, v3), HeaderCheck::not_valid, 0},
      {"fmt disagrees with the flags", riff_file({fmt_chunk(1, 16), chunk("data", data, 0)}, v3),
       HeaderCheck::not_valid, 0},
      {"data shorter than the frames", riff_file({fmt_chunk(2, 16), chunk("data", data - 1, 0)}, v3),
       HeaderCheck::not_valid, 0},
      {"fmt shorter than 16", riff_file({chunk("fmt ", 14, 14), chunk("data", 0, 0)}, v3),
       HeaderCheck::not_valid, 0},
      {"fmt body cut short", [] {
         // Declares 16 bytes but holds 10, so the file ends inside the format fields.
         Bytes b = preamble();
         append(b, chunk("fmt ", 16, 10));
         return b;
       }(),
       HeaderCheck::not_valid, 0},
      {"no data chunk", riff_file({fmt_chunk(2, 16)}, {}), HeaderCheck::not_valid, 0},
      {"short chunk header", [] {
         Bytes b = preamble();
         // Three bytes where a chunk header needs 8.
         append(b, {'f', 'm', 't'});
         return b;
       }(),
       HeaderCheck::not_valid, 0},
      {"chunk length past the end of the file", riff_file({fmt_chunk(2, 16), chunk("LIST", 0xFFFFFFFF, 2)}, v3),
       HeaderCheck::not_valid, 0},
      {"header cut short", riff_file({fmt_chunk(2, 16), chunk("data", 0, 0)}, Bytes(v3.begin(), v3.begin() + 35)),
       HeaderCheck::not_valid, 0},
      {"wrong magic", [&] {
         Bytes h = v3;
         h[0] = 'T';
         return riff_file({fmt_chunk(2, 16), chunk("data", 0, 0)}, h);
       }(),
       HeaderCheck::not_valid, 0},
      {"empty file", {}, HeaderCheck::not_valid, 0},
      {"shorter than a preamble", Bytes(v3.begin(), v3.begin() + 11), HeaderCheck::not_valid, 0},
  };
  for (const Case& c : cases) {
    // Both passes must reach the same verdict, length and position, so the result may not depend
    // on read_chunk.
    for (size_t read_chunk : {size_t(SIZE_MAX), size_t(3)}) {
      LocatedHeader found;
      size_t position = 0;
      EXPECT_EQ(locate(c.file, found, read_chunk, &position), c.check) << c.what;
      if (c.check == HeaderCheck::ok) {
        EXPECT_EQ(found.riff_length, c.riff_length) << c.what;
        EXPECT_EQ(found.header.total_samples, 777u) << c.what;
        // The restore steps rely on it: just after the 36 header bytes.
        EXPECT_EQ(position, c.riff_length + STREAM_HEADER_SIZE) << c.what;
      }
    }
  }
}

// The header's own rules, on headers at the start of a file (no stored RIFF
// header to agree with).
TEST(LocateHeader, VersionShiftAndFlags) {
  // There are two kinds of refusal: not_compatible for a version outside 1 to 3 or for the refused
  // flags, not_valid for a shift outside 0 to 31 or for 127 leftover bytes.
  const struct {
    const char* what;
    Bytes header;
    HeaderCheck check;
    uint16_t flags_after;
  } cases[] = {
      {"version 0", stream_header(0), HeaderCheck::not_compatible, 0},
      {"version 4", stream_header(4), HeaderCheck::not_compatible, 0},
      {"version -1", stream_header(-1), HeaderCheck::not_compatible, 0},
      {"shift 32", stream_header(3, 0, 32), HeaderCheck::not_valid, 0},
      {"shift -1", stream_header(3, 0, -1), HeaderCheck::not_valid, 0},
      {"shift 31", stream_header(3, 0, 31), HeaderCheck::ok, 0},
      {"raw, 3 leftover bytes", with_extra(stream_header(3, FLAG_RAW), 3), HeaderCheck::ok, FLAG_RAW},
      {"raw, 127 leftover bytes", with_extra(stream_header(3, FLAG_RAW), 127), HeaderCheck::not_valid, 0},
      {"refused flags", stream_header(3, FLAG_TERMS_18 | FLAG_CALC_NOISE), HeaderCheck::not_compatible, 0},
      {"default stereo normalised", stream_header(3, 0xFC10), HeaderCheck::ok, 0x7410},
      {"cross without terms-18", stream_header(3, FLAG_CROSS_DECORR | FLAG_PASSES), HeaderCheck::ok, FLAG_PASSES},
  };
  for (const auto& c : cases) {
    LocatedHeader found;
    EXPECT_EQ(locate(c.header, found), c.check) << c.what;
    if (c.check == HeaderCheck::ok) {
      // Accepted flags are normalised on the way in. The stored 0xFC10 loses 0x8800 and becomes
      // 0x7410, the coding flags that the stream settings test expects for default stereo. The
      // cross flag is dropped when FLAG_TERMS_18 is not set.
      EXPECT_EQ(found.header.flags, c.flags_after) << c.what;
    }
  }
}

TEST(LocateHeader, OlderVersionsTakeTheirFormatFromTheStoredChunks) {
  // The 36 bytes read for an older header run into the coded audio; those
  // bytes must not survive as flags, shift or frame count.
  const Bytes junk_header = stream_header(1, 0xFFFF, 9, 1234);
  auto legacy = [&](int16_t version, const std::vector<Bytes>& chunks) {
    Bytes h = junk_header;
    // Byte 8 is the low byte of the version. The high byte is already 0 from version 1, so one
    // byte is enough for versions 1 and 2.
    h[8] = uint8_t(version);
    return riff_file(chunks, h);
  };
  // Frames are the data length over channels * 2, remainder dropped: 2001 / 2 and 4003 / 4 both
  // give 1000, and 600 / 6 gives 100 for 3 channels. With 0 channels there is nothing to divide
  // by. The shift is 16 - bits, so 4 for 12 bits and an unusable -8 for 24. For 65535 bits it is
  // -65519, which cut to 16 bits would read as 17, a shift in range; the test must come before the
  // narrowing. Version 1 gets hybrid_bits 0, version 2 keeps its 1234.
  const struct {
    const char* what;
    Bytes file;
    HeaderCheck check;
    uint16_t flags;
    int16_t shift;
    uint32_t frames;
    int16_t hybrid_bits;
  } cases[] = {
      {"version 1 mono", legacy(1, {fmt_chunk(1, 16), chunk("data", 2001, 0)}), HeaderCheck::ok, FLAG_MONO, 0, 1000,
       0},
      {"version 2 stereo keeps hybrid_bits", legacy(2, {fmt_chunk(2, 16), chunk("data", 4003, 0)}), HeaderCheck::ok,
       0, 0, 1000, 1234},
      {"version 1, 12 bits", legacy(1, {fmt_chunk(2, 12), chunk("data", 400, 0)}), HeaderCheck::ok, 0, 4, 100, 0},
      {"version 1, 3 channels: stereo, frames by the real count",
       legacy(1, {fmt_chunk(3, 16), chunk("data", 600, 0)}), HeaderCheck::ok, 0, 0, 100, 0},
      {"the last fmt before data counts",
       legacy(2, {fmt_chunk(2, 12), chunk("LIST", 3, 4), fmt_chunk(1, 16, 18), chunk("data", 400, 0)}),
       HeaderCheck::ok, FLAG_MONO, 0, 200, 1234},
      {"version 1 without a stored RIFF header", junk_header, HeaderCheck::not_valid, 0, 0, 0, 0},
      {"version 2 with 0 channels", legacy(2, {fmt_chunk(0, 16), chunk("data", 400, 0)}), HeaderCheck::not_valid, 0,
       0, 0, 0},
      {"version 1 with data before fmt", legacy(1, {chunk("data", 400, 0)}), HeaderCheck::not_valid, 0, 0, 0, 0},
      {"version 1, 24 bits cannot be shifted", legacy(1, {fmt_chunk(2, 24), chunk("data", 600, 0)}),
       HeaderCheck::not_valid, 0, 0, 0, 0},
      {"version 2, 65535 bits do not wrap into a shift of 17",
       legacy(2, {fmt_chunk(2, 65535), chunk("data", 600, 0)}), HeaderCheck::not_valid, 0, 0, 0, 0},
      {"version 1 shorter than its RIFF header plus 36 bytes", [&] {
         Bytes b = legacy(1, {fmt_chunk(1, 16), chunk("data", 20, 0)});
         // Leaves 35 bytes behind the RIFF header. All 36 must be there even though an older
         // header is shorter, so one missing byte refuses the file.
         b.resize(b.size() - 1);
         return b;
       }(),
       HeaderCheck::not_valid, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    LocatedHeader found;
    EXPECT_EQ(locate(c.file, found), c.check) << c.what;
    if (c.check != HeaderCheck::ok) continue;
    EXPECT_EQ(found.header.flags, c.flags) << c.what;
    EXPECT_EQ(found.header.shift, c.shift) << c.what;
    EXPECT_EQ(found.header.total_samples, c.frames) << c.what;
    EXPECT_EQ(found.header.hybrid_bits, c.hybrid_bits) << c.what;
    // riff_file puts the 36-byte header last, so whatever precedes it is the stored RIFF header.
    EXPECT_EQ(found.riff_length, c.file.size() - STREAM_HEADER_SIZE) << c.what;
  }
}

}  // namespace
