// The 36-byte stream header of a compressed file, its flag word and the
// rules by which a decoder accepts, normalises or refuses a header.
//
// Layout (all little-endian):
//   0  magic "trsl"        4  chunk_size (28)     8  version (1..3)
//   10 hybrid_bits         12 flags               14 shift
//   16 total_samples       20 crc                 24 source_crc
//   28 extension[4]        32 extra_count         33 extra_bytes[3]
// Versions 1 and 2 store only the first 10 and 12 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Flag bits. The compressor's 32-bit settings word uses the same layout in
// its low 16 bits.
constexpr uint32_t FLAG_MONO = 0x0001;
constexpr uint32_t FLAG_FAST = 0x0002;
constexpr uint32_t FLAG_RAW = 0x0004;
constexpr uint32_t FLAG_CALC_NOISE = 0x0008;
constexpr uint32_t FLAG_PASSES = 0x0010;
constexpr uint32_t FLAG_3_BYTES = 0x0020;
constexpr uint32_t FLAG_OVER_20 = 0x0040;
constexpr uint32_t FLAG_CORRECTION = 0x0080;
constexpr uint32_t FLAG_SHAPE_NOISE = 0x0100;
constexpr uint32_t FLAG_VERY_FAST = 0x0200;
constexpr uint32_t FLAG_NEW_CODING = 0x0400;
constexpr uint32_t FLAG_MARKER = 0x0800;
constexpr uint32_t FLAG_CROSS_DECORR = 0x1000;
constexpr uint32_t FLAG_TERMS_7 = 0x2000;
constexpr uint32_t FLAG_JOINT_STEREO = 0x4000;
constexpr uint32_t FLAG_TERMS_18 = 0x8000;

// Bits never stored: FLAG_CALC_NOISE, FLAG_CORRECTION and FLAG_VERY_FAST
// (a decoder refuses a header that has one of them beside FLAG_TERMS_18).
constexpr uint32_t STORED_FLAGS_MASK = 0xFD77;

constexpr size_t STREAM_HEADER_SIZE = 36;
constexpr uint32_t STREAM_CHUNK_SIZE = 28;
constexpr int16_t STREAM_VERSION = 3;

struct StreamHeader {
  char magic[4];
  uint32_t chunk_size;
  int16_t version;
  int16_t hybrid_bits;
  uint16_t flags;
  int16_t shift;
  uint32_t total_samples;
  uint32_t crc;
  uint32_t source_crc;
  char extension[4];
  int8_t extra_count;
  uint8_t extra_bytes[3];
};

// A zero-filled header with magic, chunk_size and version 3 set.
StreamHeader new_stream_header();

// Byte images of the header; `decode` reads all 36 bytes whatever the version.
void encode_stream_header(const StreamHeader& header, uint8_t out[STREAM_HEADER_SIZE]);
void decode_stream_header(const uint8_t in[STREAM_HEADER_SIZE], StreamHeader& header);

// True when the first four bytes are "trsl".
bool has_stream_magic(const StreamHeader& header);

// Bytes of the header as stored by `version` (10, 12 or 36).
size_t stored_header_size(int16_t version);

// What the stored RIFF header of a compressed file says about its source,
// as the decoder's walk over the chunks up to "data" finds it: the values of
// the last "fmt " chunk before "data" (none seen: no stored RIFF header, or
// "data" came first) and the "data" body length.
struct StoredWaveFormat {
  bool fmt_seen;
  uint16_t channels;
  uint16_t bits;  // bits per sample
  uint32_t data_length;
  uint16_t block_align;
  uint16_t format_tag;
};

// Versions 1 and 2 store no flags, shift or frame count; the decoder keeps
// the 36 bytes read at the header position for everything else and takes
// these from the stored RIFF header:
// - total_samples: the "data" body length / the channel count / 2;
// - flags: exactly FLAG_MONO for 1 channel, else 0 (more than 2 channels are
//   decoded as stereo);
// - shift: 16 - bits per sample (the older streams carry 16-bit samples
//   only, narrower ones shifted up);
// - hybrid_bits: 0 in version 1, as stored in version 2.
// Returns false (the file is not valid) when no "fmt " came before "data"
// (which includes a file without a stored RIFF header), the channel count is
// 0 or the bits per sample exceed 16, and for a version other than 1 and 2;
// the header is then left as it was.
bool derive_legacy_stream_header(const StoredWaveFormat& stored, StreamHeader& header);

// Applies the decoder's compatibility rules to a version 3 header. Returns
// false when the header must be refused as not compatible; on acceptance the
// flags are normalised (FLAG_MARKER/FLAG_TERMS_18 and FLAG_CROSS_DECORR as
// the rules say).
bool normalise_stream_flags(StreamHeader& header);

// The restored file's extension: the stored field up to its first zero byte,
// never beyond four bytes. A field holding '/' or a control character is
// treated as empty, so a damaged file cannot point the restored name
// elsewhere. Returns the number of characters written to `out` (0 to 4);
// `out` is zero-terminated and must hold 5 bytes.
size_t stream_extension(const StreamHeader& header, char out[5]);

// A version 3 shift outside 0..31 cannot be applied: such a file is not valid.
bool stream_shift_valid(const StreamHeader& header);

// A raw stream leaves 0 to 3 bytes that filled no whole frame, and the
// header's bytes beyond them are zero; an extra_count outside that range, or
// a nonzero byte beyond it (a count damaged downwards), is damage, not a
// count (the checksum does not cover them), and such a file is not valid.
bool stream_extra_count_valid(const StreamHeader& header);

// Bytes of one restored sample frame of a version 3 stream: 2 or 3 bytes
// a sample (FLAG_3_BYTES), one or two channels (FLAG_MONO).
uint32_t restored_frame_bytes(const StreamHeader& header);

// Whether a version 3 header agrees with the stored RIFF header in front of
// it (`has_riff`: the file began with one; `stored`: what its chunks say).
// The checksum covers only the decoded samples, so damage to the flags or
// the shift would otherwise restore wrong audio under a valid checksum.
// Every form a compressor writes agrees:
// - a raw stream has no stored RIFF header, 2-byte samples and shift 0;
//   a stream without one and not raw has no leftover bytes either;
// - with a stored RIFF header: a "fmt " before "data" of integer PCM
//   (format tag 1, or 0xFFFE, the extensible form), 1 channel exactly with
//   FLAG_MONO and 2 without, at most 3 bytes a sample in the block
//   alignment (the limit the compressor takes);
// - 2-byte samples: at most 16 bits, shifted up by 16 - bits (16-bit
//   sources by 0);
// - 3-byte samples: 17 to 24 bits with shift 24 - bits; in a lossless
//   stream with FLAG_OVER_20 (raw low bits) 21 to 24 bits with shift 4.
//   Hybrid streams of earlier compressors may carry FLAG_OVER_20, which
//   their decoding ignores, so it does not change the rule there;
// - the frames restored fill at most the stored "data" length: exactly its
//   whole frames, or fewer when the source was a pipe whose header stated
//   a length the audio did not reach.
bool stream_agrees_with_riff(const StreamHeader& header, bool has_riff, const StoredWaveFormat& stored);

// "lossy" when hybrid_bits is not 0 and crc differs from source_crc.
bool stream_is_lossy(const StreamHeader& header);
