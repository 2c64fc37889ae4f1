// What tarsel says of a source it refuses as an unsupported format, in the
// line after "x is an unsupported .WAV format!": what the "fmt " chunk
// describes and what tarsel takes, so that the user knows what to convert
// it to ("32-bit float, 2 channels; tarsel takes 16- to 24-bit integer PCM,
// mono or stereo"). Only text: the front end prints it.
#pragma once

#include <cstdint>
#include <string>

#include "compressor/stream_settings.h"
#include "format/riff_chunks.h"

// For a "fmt " that pcm_source_supported refuses: float, integer PCM of
// another width (8 or 32 bits) or with more than 2 channels or in samples
// of more than 3 bytes, WAVE_FORMAT_EXTENSIBLE with another SubFormat, or
// another format tag (given in hex, with its name for the common ones).
std::string unsupported_format_text(const WaveFormat& format);

// For a source that a kbit/s rate (-b24 and above) turns into no target:
// its sample rate is 0, or so high that the target rounds to 0. Empty when
// that is not the case.
std::string unreachable_rate_text(int32_t hybrid_spec, const SourceFormat& format);
