#include "compressor/riff_source.h"

#include <cstring>
#include <vector>

#include "common/file_rules.h"

namespace {

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads exactly n bytes; false on a short read or an error.
bool read_exact(FileHandle file, void* buf, size_t n) {
  size_t done = 0;
  return read_loop(file, buf, n, done) && done == n;
}

bool write_exact(FileHandle file, const void* buf, size_t n) {
  size_t done = 0;
  return write_loop(file, buf, n, done) && done == n;
}

// Copies `count` bytes of a chunk body. A body may be up to 4 GiB, so it
// moves through a fixed buffer rather than one of its own size.
bool copy_body(FileHandle input, FileHandle output, uint32_t count) {
  std::vector<uint8_t> buffer(count < FILE_BUFFER_SIZE ? count : FILE_BUFFER_SIZE);
  while (count != 0) {
    size_t n = count < FILE_BUFFER_SIZE ? count : FILE_BUFFER_SIZE;
    if (!read_exact(input, buffer.data(), n) || !write_exact(output, buffer.data(), n)) return false;
    count -= uint32_t(n);
  }
  return true;
}

// The extension of a WAVE_FORMAT_EXTENSIBLE "fmt " body, after its first 16
// bytes: cbSize (22 or more), valid bits, channel mask, SubFormat GUID.
constexpr uint32_t EXTENSIBLE_PART = 24;

// KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00aa00389b71, as stored.
constexpr uint8_t PCM_SUBFORMAT[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool integer_pcm_extension(const uint8_t* part) {
  return get16(part) >= 22 && std::memcmp(part + 8, PCM_SUBFORMAT, sizeof PCM_SUBFORMAT) == 0;
}

}  // namespace

bool wave_format_supported(const WaveFormat& f) {
  const bool pcm = f.format_tag == WAVE_FORMAT_PCM ||
                   (f.format_tag == WAVE_FORMAT_EXTENSIBLE && f.integer_pcm_subformat);
  return pcm && (f.channels == 1 || f.channels == 2) && f.bits_per_sample >= 16 && f.bits_per_sample <= 24 &&
         f.block_align / f.channels <= 3;
}

RiffResult copy_riff_header(FileHandle input, FileHandle output, RiffHeader& riff) {
  riff = RiffHeader{};
  uint8_t preamble[12];
  if (!read_exact(input, preamble, 12) || std::memcmp(preamble, "RIFF", 4) != 0 ||
      std::memcmp(preamble + 8, "WAVE", 4) != 0)
    return RiffResult::not_valid;
  if (!write_exact(output, preamble, 12)) return RiffResult::write_failed;
  riff.in_total = 12;

  bool have_format = false;
  for (;;) {
    uint8_t chunk[8];
    if (!read_exact(input, chunk, 8)) return RiffResult::not_valid;
    if (!write_exact(output, chunk, 8)) return RiffResult::write_failed;
    riff.in_total += 8;
    uint32_t length = get32(chunk + 4);

    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t body[16];
      if (length < 16 || !read_exact(input, body, 16)) return RiffResult::not_valid;
      if (!write_exact(output, body, 16)) return RiffResult::write_failed;
      riff.in_total += 16;
      WaveFormat& f = riff.format;
      f.integer_pcm_subformat = false;
      if (length > 16) {
        // The rest of the body and its pad byte; an extensible format's
        // extension is looked at on its way.
        uint32_t rest = (length - 15) & ~uint32_t(1);
        if (get16(body) == WAVE_FORMAT_EXTENSIBLE && length >= 16 + EXTENSIBLE_PART) {
          uint8_t part[EXTENSIBLE_PART];
          if (!read_exact(input, part, sizeof part) || !write_exact(output, part, sizeof part))
            return RiffResult::write_failed;
          f.integer_pcm_subformat = integer_pcm_extension(part);
          riff.in_total += EXTENSIBLE_PART;
          rest -= EXTENSIBLE_PART;
        }
        if (!copy_body(input, output, rest)) return RiffResult::write_failed;
        riff.in_total += rest;
      }
      f.format_tag = get16(body);
      f.channels = get16(body + 2);
      f.sample_rate = get32(body + 4);
      f.byte_rate = get32(body + 8);
      f.block_align = get16(body + 12);
      f.bits_per_sample = get16(body + 14);
      if (!wave_format_supported(f)) return RiffResult::unsupported;
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return RiffResult::not_valid;
      riff.data_length = length;
      riff.in_total += length;
      return RiffResult::ok;
    } else {
      // Any other chunk, with the pad byte of an odd length. The sum is done
      // in 64 bits: a length of 0xFFFFFFFF rounds up to 2^32.
      uint64_t padded = (uint64_t(length) + 1) & ~uint64_t(1);
      if (padded > UINT32_MAX) {
        if (!copy_body(input, output, UINT32_MAX) || !copy_body(input, output, 1))
          return RiffResult::write_failed;
      } else if (!copy_body(input, output, uint32_t(padded))) {
        return RiffResult::write_failed;
      }
      riff.in_total += uint32_t(padded);
    }
  }
}
