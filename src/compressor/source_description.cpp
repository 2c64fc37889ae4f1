/*
 * Words the reasons for turning a source away and returns them as strings, printing nothing.
 * unsupported_format_text expects a format that was already refused and only sorts out which
 * reason to give, while unreachable_rate_text does its own check and returns an empty string when
 * the rate can be taken. Both assemble their text through printed.
 */
#include "compressor/source_description.h"

#include <cstdarg>
#include <cstdio>


namespace {

constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr const char* TAKES = "tarsel takes 16- to 24-bit integer PCM, mono or stereo";

// Names of the format tags most often met in wave files.
const char* tag_name(uint16_t tag) {
  switch (tag) {
    case 0x0002: return "ADPCM";
    case 0x0006: return "A-law";
    case 0x0007: return "mu-law";
    case 0x0011: return "IMA ADPCM";
    case 0x0031: return "GSM 6.10";
    case 0x0050: return "MPEG";
    case 0x0055: return "MPEG layer 3";
    case 0x2000: return "AC-3";
    case 0xF1AC: return "FLAC";
    default: return nullptr;
  }
}

// The attribute lets the compiler check the arguments against the format. A result is cut at 199
// characters, the buffer less its terminator.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
  char text[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string channels_text(unsigned channels) { return printed("%u channel%s", channels, channels == 1 ? "" : "s"); }

std::string tag_text(const char* what, uint16_t tag) {
  const char* name = tag_name(tag);
  return name != nullptr ? printed("%s 0x%04X (%s)", what, unsigned(tag), name) : printed("%s 0x%04X", what, unsigned(tag));
}

}  // namespace

std::string unsupported_format_text(const WaveFormat& f) {
  const std::string channels = channels_text(f.channels);
  const bool extensible = f.format_tag == WAVE_FORMAT_EXTENSIBLE;
  // An extensible format keeps its real tag in the SubFormat; a 0 there leads to the "unknown
  // SubFormat" text below.
  const uint16_t tag = extensible ? f.subformat_tag : f.format_tag;
  if (tag == WAVE_FORMAT_IEEE_FLOAT)
    return printed("%u-bit float, %s; %s", unsigned(f.bits_per_sample), channels.c_str(), TAKES);
  if (tag != WAVE_FORMAT_PCM) {
    const std::string found = !extensible        ? tag_text("format tag", tag)
                              : tag != 0         ? tag_text("WAVE_FORMAT_EXTENSIBLE with SubFormat", tag)
                                                 : std::string("WAVE_FORMAT_EXTENSIBLE with an unknown SubFormat");
    return found + ", " + channels + "; " + TAKES;
  }
  const bool layout_taken = (f.channels == 1 || f.channels == 2) && f.bits_per_sample >= 16 && f.bits_per_sample <= 24;
  // layout_taken keeps 0 channels away from the division. A 24-bit stereo format with a
  // block_align of 8 has 8 / 2 = 4 bytes a sample and gets this text; 8-bit mono falls through to
  // the last one.
  if (layout_taken && f.block_align / f.channels > 3)
    return printed("%u-bit integer PCM in %u-byte samples, %s; tarsel takes 16- to 24-bit integer PCM in samples of up "
                   "to 3 bytes",
                   unsigned(f.bits_per_sample), unsigned(f.block_align / f.channels), channels.c_str());
  return printed("%u-bit integer PCM, %s; %s", unsigned(f.bits_per_sample), channels.c_str(), TAKES);
}

std::string unreachable_rate_text(int32_t hybrid_spec, const SourceFormat& f) {
  if (!hybrid_needs_rate(hybrid_spec)) return {};
  // The target rounds to at least 1/256 bit a frame up to 512000 Hz per kbit/s.
  const uint64_t highest = uint64_t(hybrid_spec) * 512000;
  // At 24 kbit/s the limit is 24 * 512000 = 12288000 Hz, where 24000 / 12288000 is 1/512 bit a
  // frame, the least that still rounds up to 1/256. A sample rate of 0 gets the text too.
  if (f.sample_rate != 0 && f.sample_rate <= highest) return {};
  return printed("%u-bit integer PCM, %s, %u Hz; -b%d takes 1 to %llu Hz (-b4 to -b23 take any rate)",
                 unsigned(f.bits_per_sample), channels_text(f.channels).c_str(), unsigned(f.sample_rate),
                 int(hybrid_spec), static_cast<unsigned long long>(highest));
}
