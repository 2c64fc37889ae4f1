// The header rules on their own: the 36-byte image, the flag normalisation,
// the stored extension, the search for the header behind a stored RIFF
// header, the decision about a correction stream, and, from the other side,
// the flags the compressor stores for any options and source format.
//
// Input: the whole input is a compressed file whose header is looked for;
// its first 36 bytes are also a header image, and its last 8 bytes choose
// compressor options and a source format.
//
// Checked, besides the sanitizers' rules:
// - a header image decodes and encodes back to the same 36 bytes;
// - normalisation only ever clears FLAG_CROSS_DECORR, or FLAG_MARKER with
//   FLAG_TERMS_18, refuses only headers with FLAG_TERMS_18, and leaves every
//   other field alone;
// - the restored extension is a prefix of the stored field, at most four
//   characters, with no '/' and no control character;
// - a located header lies within the file, the file then stands just after
//   it, a stored RIFF header is one ("RIFF"/"WAVE" ... "data" + length), and
//   a version 3 header is the stored one normalised; an older one has a
//   stored RIFF header, only FLAG_MONO or no flags, and the shift of a
//   sample of at most 16 bits;
// - a correction stream is looked for only where one can belong;
// - every header the compressor stores is accepted by the decoder,
//   normalises back to the flags it was coded with, and a mode the
//   compressor codes is one the decompressor decodes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "coding/block_pipeline.h"
#include "compressor/stream_settings.h"
#include "decompressor/locate_header.h"
#include "decompressor/restore_steps.h"
#include "format/stream_header.h"
#include "fuzz_check.h"
#include "support/memory_channel.h"

namespace {

constexpr uint16_t NORMALISED_AWAY = FLAG_CROSS_DECORR | FLAG_MARKER | FLAG_TERMS_18;

bool same_except_flags(const StreamHeader& a, const StreamHeader& b) {
  uint8_t x[STREAM_HEADER_SIZE], y[STREAM_HEADER_SIZE];
  encode_stream_header(a, x);
  encode_stream_header(b, y);
  return std::memcmp(x, y, 12) == 0 && std::memcmp(x + 14, y + 14, STREAM_HEADER_SIZE - 14) == 0;
}

void check_image(const uint8_t* image) {
  StreamHeader header;
  decode_stream_header(image, header);
  uint8_t again[STREAM_HEADER_SIZE];
  encode_stream_header(header, again);
  FUZZ_CHECK(std::memcmp(image, again, STREAM_HEADER_SIZE) == 0, "header image changed in a round trip");

  StreamHeader normalised = header;
  const bool accepted = normalise_stream_flags(normalised);
  FUZZ_CHECK(accepted || (header.flags & FLAG_TERMS_18), "flags %04x refused without FLAG_TERMS_18", header.flags);
  if (accepted) {
    const uint16_t cleared = header.flags & ~normalised.flags;
    FUZZ_CHECK((normalised.flags & ~header.flags) == 0 && (cleared & ~NORMALISED_AWAY) == 0,
               "flags %04x normalised to %04x", header.flags, normalised.flags);
    FUZZ_CHECK(!(normalised.flags & FLAG_CROSS_DECORR) || (header.flags & FLAG_TERMS_18),
               "flags %04x kept cross-channel prediction without FLAG_TERMS_18", header.flags);
    FUZZ_CHECK(!((normalised.flags & FLAG_TERMS_18) && (normalised.flags & FLAG_MARKER)),
               "flags %04x normalised to %04x, marker kept", header.flags, normalised.flags);
    FUZZ_CHECK(same_except_flags(header, normalised), "normalisation changed more than the flags");
  }

  char extension[5];
  std::memset(extension, 0x55, sizeof extension);
  const size_t length = stream_extension(header, extension);
  FUZZ_CHECK(length <= 4 && extension[length] == 0 && std::strlen(extension) == length, "extension of %zu", length);
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(extension[i]);
    FUZZ_CHECK(c == static_cast<unsigned char>(header.extension[i]) && c != '/' && c >= 0x20 && c != 0x7F,
               "extension character %02x", c);
  }
}

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void check_located(const uint8_t* data, size_t size) {
  MemoryFile file;
  file.data.assign(data, data + size);
  CompressedInput input;
  input.channel = file.channel();
  LocatedHeader located;
  const HeaderCheck check = read_stream_header(input, located);
  if (check != HeaderCheck::ok) return;

  const StreamHeader& h = located.header;
  const uint64_t end = located.riff_length + STREAM_HEADER_SIZE;
  FUZZ_CHECK(end <= size && file.pos == end && input.position == end, "header at %llu of %zu bytes, file at %zu",
             (unsigned long long)located.riff_length, size, file.pos);
  FUZZ_CHECK(h.version >= 1 && h.version <= 3 && stream_shift_valid(h), "version %d, shift %d", h.version, h.shift);
  if (located.riff_length != 0) {
    const size_t riff = size_t(located.riff_length);
    FUZZ_CHECK(riff >= 20 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0 &&
                   std::memcmp(data + riff - 8, "data", 4) == 0,
               "stored RIFF header of %zu bytes", riff);
  } else {
    FUZZ_CHECK(size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0,
               "a RIFF/WAVE preamble, but no stored RIFF header");
  }

  StreamHeader stored;
  decode_stream_header(data + located.riff_length, stored);
  if (h.version == 3) {
    FUZZ_CHECK(normalise_stream_flags(stored), "located a header the rules refuse");
    uint8_t x[STREAM_HEADER_SIZE], y[STREAM_HEADER_SIZE];
    encode_stream_header(stored, x);
    encode_stream_header(h, y);
    FUZZ_CHECK(std::memcmp(x, y, STREAM_HEADER_SIZE) == 0, "version 3 header differs from the stored one");
  } else {
    // 16 bits less the stored bits per sample, which are 16 at most.
    FUZZ_CHECK(located.riff_length != 0 && (h.flags == 0 || h.flags == FLAG_MONO) && h.shift <= 16 &&
                   (h.version == 2 || h.hybrid_bits == 0),
               "version %d derived as flags %04x, shift %d, hybrid_bits %d", h.version, h.flags, h.shift,
               h.hybrid_bits);
  }

  const bool takes = takes_correction(h);
  FUZZ_CHECK(!takes || (h.version == 3 && h.hybrid_bits != 0), "correction for version %d, hybrid_bits %d",
             h.version, h.hybrid_bits);
  FUZZ_CHECK((accept_stream(h) == HeaderCheck::ok) == unpack_mode_supported(h), "accept_stream and the coders differ");
}

// Options and a source format the compressor could be given, from 8 bytes.
void check_stored_flags(const uint8_t* b) {
  PackOptions options;
  options.mode = CompressionMode(b[0] & 3);
  if (b[0] & 4) options.joint_stereo = bool(b[0] & 8);
  if (b[0] & 16) options.noise_shaping = bool(b[0] & 32);
  options.raw = RawInput((b[1] >> 6) % 3);
  const int spec = le16(b + 1) & 0x1FFF;  // hybrid_spec: 0, 1 to 20, or 24 to 4800
  options.hybrid_spec = spec <= 20 ? spec : spec < 24 ? 0 : spec > 4800 ? 4800 : spec;
  options.correction = options.hybrid_spec != 0 && (b[0] & 64);
  options.calc_noise = options.hybrid_spec != 0 && (b[0] & 128);
  SourceFormat format{uint16_t(1 + (b[3] & 1)), uint16_t(16 + (b[3] >> 1) % 9), uint32_t(le16(b + 4)) * 16 + b[6]};
  if (is_raw(options)) format = raw_source_format(options);

  StreamSettings settings;
  if (!stream_settings_for(options, format, settings)) {
    FUZZ_CHECK(format.sample_rate == 0 && hybrid_needs_rate(options.hybrid_spec), "settings refused");
    return;
  }
  const StreamHeader coding = coding_header(settings);
  StreamHeader stored = coding;
  stored.flags = settings.stored_flags;
  FUZZ_CHECK((stored.flags & ~STORED_FLAGS_MASK) == 0, "stored flags %04x", stored.flags);
  FUZZ_CHECK(normalise_stream_flags(stored), "stored flags %04x refused", stored.flags);
  FUZZ_CHECK(stored.flags == (coding.flags & STORED_FLAGS_MASK), "coded with flags %04x, stored %04x, decoded %04x",
             coding.flags, settings.stored_flags, stored.flags);
  FUZZ_CHECK(stream_shift_valid(stored), "shift %d", stored.shift);
  if (pack_mode_supported(coding)) {
    const bool correction = options.correction && takes_correction(stored);
    FUZZ_CHECK(correction == options.correction, "a correction stream that no decoder would take");
    FUZZ_CHECK(accept_stream(stored) == HeaderCheck::ok, "coded with flags %04x, not decodable",
               coding.flags);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= STREAM_HEADER_SIZE) check_image(data);
  check_located(data, size);
  if (size >= 8) check_stored_flags(data + size - 8);
  return 0;
}
