/*
 * Converts the stream header between its struct and its little-endian byte image, then completes,
 * normalises or judges the decoded values. derive_legacy_stream_header fills the fields that
 * versions 1 and 2 lack, while normalise_stream_flags rewrites the flag word of later ones. The
 * remaining checks only read the header, so they see the flags as the last of these steps left
 * them.
 */
#include "format/stream_header.h"

#include <cstring>

#include "format/little_endian.h"

StreamHeader new_stream_header() {
  StreamHeader h;
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.magic, "trsl", 4);
  h.chunk_size = STREAM_CHUNK_SIZE;
  h.version = STREAM_VERSION;
  return h;
}

void encode_stream_header(const StreamHeader& h, uint8_t out[STREAM_HEADER_SIZE]) {
  std::memcpy(out, h.magic, 4);
  store_le32(out + 4, h.chunk_size);
  store_le16(out + 8, uint16_t(h.version));
  store_le16(out + 10, uint16_t(h.hybrid_bits));
  store_le16(out + 12, h.flags);
  store_le16(out + 14, uint16_t(h.shift));
  store_le32(out + 16, h.total_samples);
  store_le32(out + 20, h.crc);
  store_le32(out + 24, h.source_crc);
  std::memcpy(out + 28, h.extension, 4);
  out[32] = uint8_t(h.extra_count);
  std::memcpy(out + 33, h.extra_bytes, 3);
}

void decode_stream_header(const uint8_t in[STREAM_HEADER_SIZE], StreamHeader& h) {
  std::memcpy(h.magic, in, 4);
  h.chunk_size = load_le32(in + 4);
  h.version = int16_t(load_le16(in + 8));
  h.hybrid_bits = int16_t(load_le16(in + 10));
  h.flags = load_le16(in + 12);
  h.shift = int16_t(load_le16(in + 14));
  h.total_samples = load_le32(in + 16);
  h.crc = load_le32(in + 20);
  h.source_crc = load_le32(in + 24);
  std::memcpy(h.extension, in + 28, 4);
  h.extra_count = int8_t(in[32]);
  std::memcpy(h.extra_bytes, in + 33, 3);
}

bool has_stream_magic(const StreamHeader& h) { return std::memcmp(h.magic, "trsl", 4) == 0; }

// An unknown version also gets the full 36 bytes; this does not validate the version.
size_t stored_header_size(int16_t version) {
  return version == 1 ? 10 : version == 2 ? 12 : STREAM_HEADER_SIZE;
}

bool derive_legacy_stream_header(const StoredWaveFormat& stored, StreamHeader& h) {
  if (h.version != 1 && h.version != 2) return false;
  if (!stored.fmt_seen || stored.channels == 0 || stored.bits > 16) return false;
  if (h.version == 1) h.hybrid_bits = 0;
  // Both divisions round down, dropping a partial frame: 1001 bytes in 2 channels give 500, then
  // 250 frames.
  h.total_samples = stored.data_length / stored.channels / 2;
  h.flags = stored.channels == 1 ? uint16_t(FLAG_MONO) : uint16_t(0);
  h.shift = int16_t(16 - stored.bits);
  return true;
}

// Run this once per decoded header. When the marker has removed FLAG_TERMS_18, a second call would
// take the else branch and also clear a FLAG_CROSS_DECORR that the first call kept.
bool normalise_stream_flags(StreamHeader& h) {
  uint32_t f = h.flags;
  if (f & FLAG_TERMS_18) {
    if (f & (FLAG_VERY_FAST | FLAG_CORRECTION | FLAG_CALC_NOISE)) return false;
    if (h.hybrid_bits != 0 && (f & FLAG_NEW_CODING) && (f & (FLAG_PASSES | FLAG_FAST))) return false;
    if (h.hybrid_bits != 0 && (f & FLAG_CROSS_DECORR)) return false;
    // The marker says FLAG_TERMS_18 only flagged the header for these rules.
    if (f & FLAG_MARKER) f &= ~(FLAG_MARKER | FLAG_TERMS_18);
  } else {
    // Without FLAG_TERMS_18 this bit is dropped, not refused.
    f &= ~FLAG_CROSS_DECORR;
  }
  // The edits were made on a copy, so a refused header keeps its flags.
  h.flags = uint16_t(f);
  return true;
}

size_t stream_extension(const StreamHeader& h, char out[5]) {
  size_t n = 0;
  while (n < 4 && h.extension[n] != 0) {
    // Unsigned, so that bytes from 0x80 up do not compare as negative and fall under the control
    // character test.
    unsigned char c = static_cast<unsigned char>(h.extension[n]);
    if (c == '/' || c < 0x20 || c == 0x7F) {
      // One bad character discards those already copied too.
      out[0] = 0;
      return 0;
    }
    out[n] = char(c);
    ++n;
  }
  out[n] = 0;
  return n;
}

bool stream_shift_valid(const StreamHeader& h) { return h.shift >= 0 && h.shift <= 31; }

bool stream_extra_count_valid(const StreamHeader& h) {
  if (!(h.flags & FLAG_RAW)) return true;
  if (h.extra_count < 0 || h.extra_count > 3) return false;
  // With a count of 1, extra_bytes[1] and extra_bytes[2] must be zero.
  for (int i = h.extra_count; i < 3; ++i)
    if (h.extra_bytes[i] != 0) return false;
  return true;
}

uint32_t restored_frame_bytes(const StreamHeader& h) {
  return (h.flags & FLAG_MONO ? 1u : 2u) * (h.flags & FLAG_3_BYTES ? 3u : 2u);
}

bool stream_agrees_with_riff(const StreamHeader& h, bool has_riff, const StoredWaveFormat& stored) {
  const uint32_t f = h.flags;
  // Raw low bits go with 3-byte samples of a lossless stream only.
  const bool raw_low_bits = h.hybrid_bits == 0 && (f & FLAG_OVER_20);
  // `stored` is not read on this path or the next, so it matters only when has_riff is true.
  if (f & FLAG_RAW) return !has_riff && !(f & FLAG_3_BYTES) && !raw_low_bits && h.shift == 0;
  if (!has_riff) return h.extra_count == 0;
  if (!stored.fmt_seen || (stored.format_tag != 1 && stored.format_tag != 0xFFFE)) return false;
  const uint16_t channels = f & FLAG_MONO ? 1 : 2;
  if (stored.channels != channels || stored.block_align / channels > 3) return false;
  const int bits = stored.bits;
  if (f & FLAG_3_BYTES) {
    // A 24-bit source needs shift 0 normally, but 4 with raw low bits; a 20-bit one needs 4 and
    // cannot have raw low bits.
    if (raw_low_bits ? bits < 21 || bits > 24 || h.shift != 4 : bits < 17 || bits > 24 || h.shift != 24 - bits)
      return false;
  } else if (raw_low_bits || bits < 1 || bits > 16 || h.shift != 16 - bits) {
    return false;
  }
  // Widened first, as a 32-bit frame count times up to 6 bytes can exceed 32 bits.
  return uint64_t(h.total_samples) * restored_frame_bytes(h) <= stored.data_length;
}

// A hybrid stream whose two checksums match counts as not lossy.
bool stream_is_lossy(const StreamHeader& h) { return h.hybrid_bits != 0 && h.crc != h.source_crc; }
