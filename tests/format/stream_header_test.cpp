// The 36-byte stream header: its byte image, the decoder's compatibility
// rules, the restored extension and the shift check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/stream_header.h"

namespace {

// Everything but the two given fields stays as new_stream_header() sets it, so a failing case can
// be traced to its flags or hybrid bits.
StreamHeader header_with(uint16_t flags, int16_t hybrid_bits = 0) {
  StreamHeader h = new_stream_header();
  h.flags = flags;
  h.hybrid_bits = hybrid_bits;
  return h;
}

TEST(StreamHeader, ByteImageIsLittleEndianAtFixedOffsets) {
  StreamHeader h = new_stream_header();
  h.hybrid_bits = -2;  // 0xFFFE
  h.flags = 0xFC10;
  h.shift = 4;
  // The bytes within each number differ, so a swapped or misplaced one shows in the comparison:
  // 0x01020304 has to come out as 04 03 02 01.
  h.total_samples = 0x01020304;
  h.crc = 0xA1B2C3D4;
  h.source_crc = 0x11223344;
  // The four bytes are the three letters and the literal's own zero, which fill the field exactly.
  std::memcpy(h.extension, "wav", 4);
  h.extra_count = 3;
  h.extra_bytes[0] = 0xE1;
  h.extra_bytes[1] = 0xE2;
  h.extra_bytes[2] = 0xE3;

  // The fields sit at offset 10 (hybrid_bits), 12 (flags), 14 (shift), 16 (total_samples), 20
  // (crc), 24 (source_crc), 28 (extension), 32 (extra_count) and 33 to 35 (extra_bytes). The 28
  // and the 3 ahead of them are not set in this test, so they also pin what new_stream_header()
  // and the encoder supply.
  const uint8_t expected[STREAM_HEADER_SIZE] = {
      't',  'r',  's',  'l',  28,   0,    0,    0,    3,    0,    0xFE, 0xFF,
      0x10, 0xFC, 4,    0,    0x04, 0x03, 0x02, 0x01, 0xD4, 0xC3, 0xB2, 0xA1,
      0x44, 0x33, 0x22, 0x11, 'w',  'a',  'v',  0,    3,    0xE1, 0xE2, 0xE3};
  uint8_t bytes[STREAM_HEADER_SIZE];
  encode_stream_header(h, bytes);
  EXPECT_EQ(0, std::memcmp(bytes, expected, STREAM_HEADER_SIZE));

  // The encoder has just been checked on its own, so a difference after this round trip points to
  // the decoder.
  StreamHeader back;
  decode_stream_header(bytes, back);
  uint8_t again[STREAM_HEADER_SIZE];
  encode_stream_header(back, again);
  EXPECT_EQ(0, std::memcmp(again, expected, STREAM_HEADER_SIZE));
  EXPECT_TRUE(has_stream_magic(back));
  // The field is signed: the stored bytes FE FF mean -2, not 65534.
  EXPECT_EQ(back.hybrid_bits, -2);
  EXPECT_EQ(back.flags, 0xFC10);
  EXPECT_EQ(back.total_samples, 0x01020304u);
  EXPECT_EQ(back.crc, 0xA1B2C3D4u);
  EXPECT_EQ(back.source_crc, 0x11223344u);
  EXPECT_EQ(back.extra_count, 3);
}

TEST(StreamHeader, MagicAndStoredSizes) {
  StreamHeader h = new_stream_header();
  EXPECT_TRUE(has_stream_magic(h));
  h.magic[3] = 'L';
  EXPECT_FALSE(has_stream_magic(h));
  // The argument is the stream version; the two older headers are shorter than the 36 bytes
  // encoded above.
  EXPECT_EQ(stored_header_size(1), 10u);
  EXPECT_EQ(stored_header_size(2), 12u);
  EXPECT_EQ(stored_header_size(3), 36u);
}

struct NormaliseCase {
  const char* what;
  uint16_t flags;
  int16_t hybrid_bits;
  bool accepted;
  uint16_t flags_after;  // when accepted
};

// A nonzero hybrid_bits makes a case hybrid, and the outcome then turns on terms-18. Without it
// the cross flag is dropped and the header accepted. With it, a lossless header is refused for
// correction, very fast or calc noise, and a hybrid one for the cross flag, or for new coding
// together with passes or fast.
TEST(StreamHeader, NormalisationRules) {
  const uint16_t T18 = FLAG_TERMS_18, MK = FLAG_MARKER, X = FLAG_CROSS_DECORR, T7 = FLAG_TERMS_7;
  const uint16_t NEW = FLAG_NEW_CODING, P = FLAG_PASSES, F = FLAG_FAST, J = FLAG_JOINT_STEREO;
  // The marker rows fix the order of the steps. Default stereo loses terms-18 and the marker yet
  // keeps the cross flag, so the cross rule has to go by terms-18 as stored, before the marker
  // clears it. T18 | MK | FLAG_CALC_NOISE is still refused, which it would not be if terms-18 were
  // cleared first; the hybrid row with cross and marker pins the same.
  const NormaliseCase cases[] = {
      {"fast", 0x0000, 0, true, 0x0000},
      {"very fast, mono, 3 bytes", F | FLAG_MONO | FLAG_3_BYTES, 0, true, F | FLAG_MONO | FLAG_3_BYTES},
      {"default stereo: marker and terms-18 cleared", P | NEW | X | T7 | T18 | MK | J, 0, true, P | NEW | X | T7 | J},
      {"high stereo kept", P | NEW | X | T7 | T18 | J, 0, true, P | NEW | X | T7 | T18 | J},
      {"default mono", P | NEW | T7 | FLAG_MONO, 0, true, P | NEW | T7 | FLAG_MONO},
      {"cross without terms-18 is dropped", P | NEW | X | T7, 0, true, P | NEW | T7},
      {"terms-18 with correction", T18 | FLAG_CORRECTION, 0, false, 0},
      {"terms-18 with very fast", T18 | FLAG_VERY_FAST, 0, false, 0},
      {"terms-18 with calc noise", T18 | FLAG_CALC_NOISE, 0, false, 0},
      {"terms-18 with those bits and a marker", T18 | MK | FLAG_CALC_NOISE, 0, false, 0},
      {"correction without terms-18", FLAG_CORRECTION, 0, true, FLAG_CORRECTION},
      {"very fast and noise without terms-18", FLAG_VERY_FAST | FLAG_CALC_NOISE, 0, true,
       FLAG_VERY_FAST | FLAG_CALC_NOISE},
      {"hybrid high", NEW | T7 | T18, 1858, true, NEW | T7 | T18},
      {"hybrid new coding with passes", NEW | T18 | P, 1858, false, 0},
      {"hybrid new coding with fast", NEW | T18 | F, 1858, false, 0},
      {"hybrid old coding with passes", T18 | P, 1858, true, T18 | P},
      {"hybrid with cross", NEW | T18 | X, 1858, false, 0},
      {"hybrid with cross and marker", T18 | X | MK, 1858, false, 0},
      {"lossless with cross and terms-18", T18 | X, 0, true, T18 | X},
      {"hybrid default (no terms-18)", NEW | T7 | X, 1858, true, NEW | T7},
  };
  for (const NormaliseCase& c : cases) {
    StreamHeader h = header_with(c.flags, c.hybrid_bits);
    EXPECT_EQ(normalise_stream_flags(h), c.accepted) << c.what;
    // The call rewrites h.flags in place, and what a refusal leaves there is not pinned: the 0 in
    // those rows is a filler.
    if (c.accepted) {
      EXPECT_EQ(h.flags, c.flags_after) << c.what;
    }
  }
}

TEST(StreamHeader, RestoredExtension) {
  struct Case {
    const char* what;
    // Not a C string: all four bytes may be letters, with no zero after them.
    char field[4];
    const char* expected;
  };
  // One unwanted character empties the whole result instead of being cut out: a/b gives an empty
  // string, not "a" or "ab".
  const Case cases[] = {
      {"ordinary", {'w', 'a', 'v', 0}, "wav"},
      {"none", {0, 0, 0, 0}, ""},
      {"all four bytes, never beyond", {'a', 'i', 'f', 'f'}, "aiff"},
      {"ends at the first zero", {'w', 0, 'x', 'y'}, "w"},
      {"separator", {'a', '/', 'b', 0}, ""},
      {"parent directory", {'.', '.', '/', 0}, ""},
      {"control character", {'w', '\n', 0, 0}, ""},
      {"escape", {'\x1b', 'a', 0, 0}, ""},
      {"delete", {'w', 'a', '\x7f', 0}, ""},
      {"dots and colons are ordinary", {'.', ':', 'a', 0}, ".:a"},
  };
  for (const Case& c : cases) {
    StreamHeader h = new_stream_header();
    std::memcpy(h.extension, c.field, 4);
    // Room for four letters and the terminating zero; "aiff" uses all five bytes.
    char out[5];
    size_t n = stream_extension(h, out);
    EXPECT_EQ(std::string(out), c.expected) << c.what;
    EXPECT_EQ(n, std::strlen(c.expected)) << c.what;
  }
}

TEST(StreamHeader, ShiftValidityAndLossiness) {
  // Valid shifts are 0 to 31, the counts C++ defines for a 32-bit value; -1 and 32 are the first
  // ones outside at either end.
  const struct {
    int16_t shift;
    bool valid;
  } shifts[] = {{-1, false}, {0, true}, {4, true}, {8, true}, {31, true}, {32, false}, {-32768, false}};
  for (const auto& s : shifts) {
    StreamHeader h = new_stream_header();
    h.shift = s.shift;
    EXPECT_EQ(stream_shift_valid(h), s.valid) << s.shift;
  }

  // The leftover count of a raw stream is 0 to 3, and the bytes beyond it
  // are zero (a count damaged downwards would drop a byte); other streams
  // ignore both.
  const struct {
    bool raw;
    int8_t extra_count;
    uint8_t extra_bytes[3];
    bool valid;
  } extras[] = {{true, 0, {0, 0, 0}, true},    {true, 3, {1, 2, 3}, true},     {true, 1, {7, 0, 0}, true},
                {true, 4, {0, 0, 0}, false},   {true, -1, {0, 0, 0}, false},   {true, 127, {0, 0, 0}, false},
                {true, 0, {7, 0, 0}, false},   {true, 2, {1, 2, 0x80}, false}, {false, 127, {1, 2, 3}, true}};
  for (const auto& e : extras) {
    StreamHeader h = new_stream_header();
    if (e.raw) h.flags |= FLAG_RAW;
    h.extra_count = e.extra_count;
    // In the raw row with count 2, the third byte 0x80 lies beyond the count and alone makes the
    // header invalid.
    std::memcpy(h.extra_bytes, e.extra_bytes, 3);
    // An int8_t would be printed as a character, hence the conversion to int.
    EXPECT_EQ(stream_extra_count_valid(h), e.valid) << e.raw << " " << int(e.extra_count);
  }

  // Lossy takes both a nonzero hybrid_bits and two checksums that differ. Checksums 1 and 2 with
  // hybrid_bits 0 are not lossy, nor is 1858 with 5 and 5; a negative hybrid_bits counts as
  // nonzero.
  const struct {
    int16_t hybrid_bits;
    uint32_t crc, source_crc;
    bool lossy;
  } kinds[] = {{0, 1, 2, false}, {1858, 5, 5, false}, {1858, 5, 6, true}, {-1, 0, 1, true}};
  for (const auto& k : kinds) {
    StreamHeader h = new_stream_header();
    h.hybrid_bits = k.hybrid_bits;
    h.crc = k.crc;
    h.source_crc = k.source_crc;
    EXPECT_EQ(stream_is_lossy(h), k.lossy) << k.hybrid_bits << " " << k.crc << " " << k.source_crc;
  }
}

}  // namespace

namespace {

// A version 3 header against the stored "fmt " and "data" in front of it:
// every form a compressor writes agrees, and a damaged flag, shift or
// stored field that would restore wrong audio under a valid checksum does not.
TEST(StreamHeader, AgreesWithTheStoredRiffHeader) {
  // These have to be constant expressions: inside braces a uint32_t such as WIDE | RAWBITS may
  // only fill the uint16_t flags field when the compiler can see that the value fits.
  constexpr uint32_t MONO = FLAG_MONO, WIDE = FLAG_3_BYTES, RAWBITS = FLAG_OVER_20;
  struct Case {
    const char* what;
    uint16_t flags;
    int16_t shift;
    int16_t hybrid_bits;
    // The alignment is checked loosely: for 16-bit stereo 4, 6 and 0 pass, but 8 does not.
    uint16_t channels, bits, block_align;
    uint32_t data_length;  // 1000 frames of the form the flags give is exactly right
    bool agrees;
  };
  // The shift has to equal the container width less the source bits: 24 - 18 = 6, 24 - 20 = 4, 16
  // - 12 = 4. Lossless streams with raw low bits are the exception: their shift is 4 at both 21
  // and 24 bits, and the flag is refused at 20 bits or on 2-byte samples. A hybrid stream ignores
  // that flag, so 22 bits need shift 2.
  const Case cases[] = {
      {"16-bit stereo", 0, 0, 0, 2, 16, 4, 4000, true},
      {"16-bit mono", MONO, 0, 0, 1, 16, 2, 2000, true},
      {"18-bit: shift 6", WIDE, 6, 0, 2, 18, 6, 6000, true},
      {"20-bit: shift 4", WIDE, 4, 0, 2, 20, 6, 6000, true},
      {"24-bit lossless: raw low bits, shift 4", WIDE | RAWBITS, 4, 0, 2, 24, 6, 6000, true},
      {"21-bit lossless mono", MONO | WIDE | RAWBITS, 4, 0, 1, 21, 3, 3000, true},
      {"24-bit hybrid: shift 0", WIDE, 0, 1858, 2, 24, 6, 6000, true},
      {"22-bit older hybrid with the raw-bits flag it ignores", WIDE | RAWBITS, 2, 10, 2, 22, 6, 6000, true},
      {"older 24-bit lossless without raw low bits", WIDE, 0, 0, 2, 24, 6, 6000, true},
      {"12-bit in 2 bytes, shifted up by 4", 0, 4, 0, 2, 12, 4, 4000, true},
      {"leftover bytes of a partial frame", 0, 0, 0, 2, 16, 4, 4003, true},
      {"a piped source that ended before its stated length", 0, 0, 0, 2, 16, 4, 0xFFFFFFFF, true},
      {"block alignment the compressor takes (3 bytes a sample)", 0, 0, 0, 2, 16, 6, 4000, true},
      {"block alignment 0", 0, 0, 0, 2, 16, 0, 4000, true},
      {"mono flag on a stereo source", MONO, 0, 0, 2, 16, 4, 4000, false},
      {"stereo flags on a mono source", 0, 0, 0, 1, 16, 2, 4000, false},
      {"3 channels", 0, 0, 0, 3, 16, 6, 6000, false},
      {"3-byte flag on a 16-bit source", WIDE, 0, 0, 2, 16, 4, 6000, false},
      {"2-byte samples of a 20-bit source", 0, 4, 0, 2, 20, 6, 6000, false},
      {"shift 1 on a 16-bit source", 0, 1, 0, 2, 16, 4, 4000, false},
      {"20-bit with shift 5", WIDE, 5, 0, 2, 20, 6, 6000, false},
      {"raw low bits at 20 bits", WIDE | RAWBITS, 4, 0, 2, 20, 6, 6000, false},
      {"raw low bits with shift 0", WIDE | RAWBITS, 0, 0, 2, 24, 6, 6000, false},
      {"24-bit lossless without raw low bits, shift 4", WIDE, 4, 0, 2, 24, 6, 6000, false},
      {"raw low bits on 2-byte samples", RAWBITS, 0, 0, 2, 16, 4, 4000, false},
      {"25 bits", WIDE, 0, 0, 2, 25, 6, 6000, false},
      {"block alignment of 4 bytes a sample", 0, 0, 0, 2, 16, 8, 4000, false},
      {"data one byte short of the frames", 0, 0, 0, 2, 16, 4, 3999, false},
      {"data of 2-byte frames for 3-byte ones", WIDE, 4, 0, 2, 20, 6, 4000, false},
  };
  for (const Case& c : cases) {
    StreamHeader h = header_with(c.flags, c.hybrid_bits);
    h.shift = c.shift;
    // This counts frames, not single samples: 1000 frames of 2 channels at 2 bytes need 4000 data
    // bytes, so 4003 passes and 3999 fails.
    h.total_samples = 1000;
    StoredWaveFormat stored{true, c.channels, c.bits, c.data_length, c.block_align, 1};
    EXPECT_EQ(stream_agrees_with_riff(h, true, stored), c.agrees) << c.what;
  }
  // Integer PCM, plain or in the extensible form.
  for (const uint16_t tag : {1, 0xFFFE, 3, 0, 0xFFFF}) {
    const StoredWaveFormat stored{true, 2, 16, 4000, 4, tag};
    // Channels, bits and sizes are the same for each tag, so the tag alone decides.
    EXPECT_EQ(stream_agrees_with_riff(header_with(0), true, stored), tag == 1 || tag == 0xFFFE) << tag;
  }

  // A header that "data" came before any "fmt " could describe.
  StreamHeader h = header_with(0);
  EXPECT_FALSE(stream_agrees_with_riff(h, true, StoredWaveFormat{false, 0, 0, 4000, 0, 0}));
  // Without a stored RIFF header: a raw stream, 16-bit and unshifted; one
  // that is not raw has no leftover bytes either.
  const StoredWaveFormat none{};
  EXPECT_TRUE(stream_agrees_with_riff(header_with(FLAG_RAW | MONO), false, none));
  // The stored format fits 16-bit stereo in every field; it is refused because a raw stream may
  // not come with a RIFF header at all.
  EXPECT_FALSE(stream_agrees_with_riff(header_with(FLAG_RAW), true, StoredWaveFormat{true, 2, 16, 4000, 4, 1}));
  EXPECT_FALSE(stream_agrees_with_riff(header_with(FLAG_RAW | WIDE), false, none));
  h = header_with(FLAG_RAW);
  h.shift = 2;
  EXPECT_FALSE(stream_agrees_with_riff(h, false, none));
  EXPECT_TRUE(stream_agrees_with_riff(header_with(0), false, none));
  h = header_with(0);
  // stream_extra_count_valid() ignores the count of a stream that is not raw, so this check is the
  // one that catches it.
  h.extra_count = 2;
  EXPECT_FALSE(stream_agrees_with_riff(h, false, none));
}

}  // namespace
