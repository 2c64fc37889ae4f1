// The library's encoder: samples pushed by the caller, coded by the
// compressor's silent core (the push encoder of pack_stream.h and the steps
// of pack_steps.h) into exactly the bytes tarsel writes for a .wav file of
// the same header and samples.
//
// The output holds the RIFF header (a canonical one for a PCM format, or
// the caller's), the 36-byte stream header, the coded audio and what
// followed the audio behind its marker. The stream header is written first
// with what is known and rewritten at its place at the finish, as is a
// canonical RIFF header's pair of lengths; the output must seek for that.
//
// Bytes that followed the audio come after it in the stream, so the first
// call of tarsel_encoder_write_trailing ends the audio (the word coder is
// flushed and the bit writers closed): the encoder then takes no more
// samples, and keeps nothing of the trailing bytes in memory.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "coding/sample_format.h"
#include "common/file_rules.h"
#include "compressor/pack_options.h"
#include "compressor/pack_steps.h"
#include "compressor/pack_stream.h"
#include "compressor/stream_settings.h"
#include "format/little_endian.h"
#include "format/riff_chunks.h"
#include "format/stream_header.h"
#include "library/library_io.h"
#include "tarsel/tarsel.h"

namespace {

using tarsel_library::IoChannel;
using tarsel_library::MemoryIo;

constexpr size_t CANONICAL_RIFF_SIZE = 44;
// The RIFF length counts everything after its own field: 36 bytes of
// header before the audio.
constexpr uint64_t RIFF_LENGTH_BASE = CANONICAL_RIFF_SIZE - 8;

enum class Phase {
  opened,       // no format yet
  coding,       // taking samples
  audio_ended,  // taking trailing bytes
  finished,
  failed,
};

}  // namespace

struct TarselEncoder {
  PackOptions options;
  IoChannel output;
  IoChannel correction;
  ByteChannel output_channel{};
  ByteChannel correction_channel{};
  bool with_correction = false;

  Phase phase = Phase::opened;
  TarselStatus failure = TARSEL_OK;

  bool canonical = false;  // the RIFF header is the library's, rewritten at the finish
  TarselPcmFormat pcm{};   // of a canonical header
  SourceFormat format{};
  uint32_t frame_bytes = 0;
  uint32_t sample_bytes = 0;
  uint64_t frame_limit = 0;
  uint64_t header_pos = 0;
  StreamSettings settings{};
  StreamHeader header{};
  PackEncoder encoder;
  std::unique_ptr<uint8_t[]> block;  // FILE_BUFFER_SIZE bytes of packed PCM
  bool marked = false;               // the trailing marker is written
  NoiseFigures noise;
};

namespace {

// ---- settings

bool options_for(const TarselEncoderSettings& s, PackOptions& o) {
  // A C caller may store any int in the enum field: it is read as an int,
  // since in C++ a value outside the enumerators could not be loaded.
  int mode;
  static_assert(sizeof mode == sizeof s.mode);
  std::memcpy(&mode, &s.mode, sizeof mode);
  switch (mode) {
    case TARSEL_MODE_VERY_FAST:
      o.mode = CompressionMode::very_fast;
      break;
    case TARSEL_MODE_FAST:
      o.mode = CompressionMode::fast;
      break;
    case TARSEL_MODE_DEFAULT:
      o.mode = CompressionMode::normal;
      break;
    case TARSEL_MODE_HIGH:
      o.mode = CompressionMode::high;
      break;
    default:
      return false;
  }
  if (s.joint_stereo < -1 || s.joint_stereo > 1 || s.noise_shaping < -1 || s.noise_shaping > 1) return false;
  if (s.correction < 0 || s.correction > 1 || s.measure_noise < 0 || s.measure_noise > 1) return false;
  if (s.joint_stereo != -1) o.joint_stereo = s.joint_stereo == 1;
  // As -b takes it: 4 to 23 bits per sample, 24 to 4800 kbit/s.
  if (s.hybrid != 0 && (s.hybrid < 4 || s.hybrid > 4800)) return false;
  o.hybrid_spec = s.hybrid < 24 && s.hybrid != 0 ? s.hybrid - 3 : s.hybrid;
  // -s, -n and -c are for hybrid streams only, as on the command line.
  if (!is_hybrid(o) && (s.noise_shaping != -1 || s.correction || s.measure_noise)) return false;
  if (s.noise_shaping != -1) o.noise_shaping = s.noise_shaping == 1;
  o.correction = s.correction == 1;
  o.calc_noise = s.measure_noise == 1;
  return true;
}

// ---- states and failures

TarselStatus fail(TarselEncoder* e, TarselStatus status) {
  e->phase = Phase::failed;
  e->failure = status;
  return status;
}

// A call that the encoder's phase does not allow: after a failure its
// status, else TARSEL_ERROR_STATE.
TarselStatus refuse(const TarselEncoder* e) {
  return e->phase == Phase::failed ? e->failure : TARSEL_ERROR_STATE;
}

template <class Body>
TarselStatus guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return TARSEL_ERROR_NO_MEMORY;
  } catch (...) {
    return TARSEL_ERROR_STATE;
  }
}

// ---- the RIFF header and the start of the stream

void canonical_riff(const TarselPcmFormat& f, uint32_t sample_bytes, uint32_t data_length, uint8_t* out) {
  const uint16_t block_align = uint16_t(f.channels * sample_bytes);
  std::memcpy(out, "RIFF", 4);
  store_le32(out + 4, uint32_t(RIFF_LENGTH_BASE + data_length));
  std::memcpy(out + 8, "WAVEfmt ", 8);
  store_le32(out + 16, 16);
  store_le16(out + 20, WAVE_FORMAT_PCM);
  store_le16(out + 22, uint16_t(f.channels));
  store_le32(out + 24, f.sample_rate);
  store_le32(out + 28, f.sample_rate * block_align);
  store_le16(out + 32, block_align);
  store_le16(out + 34, uint16_t(f.bits_per_sample));
  std::memcpy(out + 36, "data", 4);
  store_le32(out + 40, data_length);
}

// Writes the RIFF header and the first stream header, and starts the coder.
TarselStatus begin_stream(TarselEncoder* e, const uint8_t* riff, size_t riff_size, uint64_t known_frames) {
  if (!first_stream_header(e->options, e->format, uint32_t(known_frames), "wav", e->settings, e->header))
    return TARSEL_ERROR_UNSUPPORTED;
  e->sample_bytes = e->format.bits_per_sample > 16 ? 3 : 2;
  e->frame_bytes = source_frame_bytes(e->format);
  e->block.reset(new uint8_t[FILE_BUFFER_SIZE]);
  if (!write_bytes(e->output_channel, riff, riff_size)) return fail(e, TARSEL_ERROR_WRITE);
  e->header_pos = riff_size;
  if (!write_stream_header(e->output_channel, e->header)) return fail(e, TARSEL_ERROR_WRITE);
  const PackVerdict begun =
      e->encoder.begin(e->header, e->output_channel, e->with_correction ? &e->correction_channel : nullptr,
                       e->options.calc_noise, e->frame_limit);
  if (begun != PackVerdict::done) return fail(e, TARSEL_ERROR_NO_MEMORY);
  e->phase = Phase::coding;
  return TARSEL_OK;
}

// ---- samples

TarselStatus code_verdict(TarselEncoder* e, PackVerdict verdict) {
  switch (verdict) {
    case PackVerdict::done:
      return TARSEL_OK;
    case PackVerdict::too_many_frames:
      return TARSEL_ERROR_TOO_LONG;
    case PackVerdict::bits_below_depth:
      return TARSEL_ERROR_SAMPLES;
    case PackVerdict::write_failed:
      return fail(e, TARSEL_ERROR_WRITE);
    default:
      return fail(e, TARSEL_ERROR_STATE);
  }
}

// Frames that fit the block buffer.
uint32_t block_frames(const TarselEncoder* e) { return uint32_t(FILE_BUFFER_SIZE / e->frame_bytes); }

// Interleaved values as packed little-endian PCM; false when one is outside
// its width.
bool pack_values(const TarselEncoder* e, const int32_t* values, uint32_t frames, uint8_t* out) {
  const size_t count = size_t(frames) * e->format.channels;
  const int32_t high = e->sample_bytes == 2 ? 32767 : 8388607;
  for (size_t i = 0; i < count; ++i) {
    const int32_t v = values[i];
    if (v > high || v < -high - 1) return false;
    const uint32_t u = uint32_t(v);
    *out++ = uint8_t(u);
    *out++ = uint8_t(u >> 8);
    if (e->sample_bytes == 3) *out++ = uint8_t(u >> 16);
  }
  return true;
}

// Every sample of a call is checked before any is coded, so that a refused
// call leaves the stream as it was.
TarselStatus write_frames(TarselEncoder* e, const int32_t* values, const uint8_t* packed, size_t frames) {
  if (e->phase != Phase::coding) return refuse(e);
  if ((values == nullptr && packed == nullptr) && frames != 0) return TARSEL_ERROR_ARGUMENT;
  if (frames > e->frame_limit - e->encoder.frames()) return TARSEL_ERROR_TOO_LONG;
  const uint32_t step = block_frames(e);
  const size_t values_per_frame = e->format.channels;
  for (size_t done = 0; done < frames;) {
    const uint32_t n = uint32_t(frames - done < step ? frames - done : step);
    const uint8_t* pcm = packed != nullptr ? packed + done * e->frame_bytes : e->block.get();
    if (values != nullptr && !pack_values(e, values + done * values_per_frame, n, e->block.get()))
      return TARSEL_ERROR_SAMPLES;
    if (e->encoder.drops_set_bits(pcm, n)) return TARSEL_ERROR_SAMPLES;
    done += n;
  }
  for (size_t done = 0; done < frames;) {
    const uint32_t n = uint32_t(frames - done < step ? frames - done : step);
    const uint8_t* pcm = packed != nullptr ? packed + done * e->frame_bytes : e->block.get();
    if (values != nullptr) pack_values(e, values + done * values_per_frame, n, e->block.get());
    const TarselStatus status = code_verdict(e, e->encoder.code(pcm, n));
    if (status != TARSEL_OK) return status;
    done += n;
  }
  return TARSEL_OK;
}

// ---- the end

// Ends the coded audio; the frame count is final then.
TarselStatus end_audio(TarselEncoder* e) {
  if (e->phase == Phase::audio_ended) return TARSEL_OK;
  if (e->encoder.finish() != PackVerdict::done) return fail(e, TARSEL_ERROR_WRITE);
  e->header.total_samples = uint32_t(e->encoder.frames());
  e->noise = e->encoder.noise();
  e->block.reset();
  e->phase = Phase::audio_ended;
  return TARSEL_OK;
}

// The stream header (after a canonical RIFF header, that too) at its place
// with its final values; the output is left at its end.
TarselStatus rewrite_headers(TarselEncoder* e) {
  e->header.flags = e->settings.stored_flags;
  const uint64_t end = e->output.offset();
  uint8_t bytes[CANONICAL_RIFF_SIZE + STREAM_HEADER_SIZE];
  size_t size = 0;
  uint64_t at = e->header_pos;
  if (e->canonical) {
    canonical_riff(e->pcm, e->sample_bytes, uint32_t(e->header.total_samples * e->frame_bytes), bytes);
    size = CANONICAL_RIFF_SIZE;
    at = 0;
  }
  encode_stream_header(e->header, bytes + size);
  size += STREAM_HEADER_SIZE;
  if (!e->output.move_to(at)) return fail(e, TARSEL_ERROR_SEEK);
  if (!e->output.write(bytes, size)) return fail(e, TARSEL_ERROR_WRITE);
  if (!e->output.move_to(end)) return fail(e, TARSEL_ERROR_SEEK);
  return TARSEL_OK;
}

TarselStatus open_encoder(TarselEncoder** encoder, const TarselEncoderSettings* settings, const TarselIO* output,
                          void* output_user, const TarselIO* correction, void* correction_user) {
  TarselEncoderSettings s;
  tarsel_encoder_default_settings(&s);
  if (settings != nullptr) s = *settings;
  PackOptions options;
  if (!options_for(s, options) || output == nullptr || output->write == nullptr) return TARSEL_ERROR_ARGUMENT;
  if (options.correction && (correction == nullptr || correction->write == nullptr)) return TARSEL_ERROR_ARGUMENT;
  if (output->seek == nullptr) return TARSEL_ERROR_SEEK;
  auto e = std::make_unique<TarselEncoder>();
  e->options = options;
  e->output.attach(*output, output_user);
  e->output_channel = e->output.channel();
  e->with_correction = options.correction;
  if (e->with_correction) {
    e->correction.attach(*correction, correction_user);
    e->correction_channel = e->correction.channel();
  }
  *encoder = e.release();
  return TARSEL_OK;
}

}  // namespace

extern "C" {

void tarsel_encoder_default_settings(TarselEncoderSettings* settings) {
  if (settings == nullptr) return;
  settings->mode = TARSEL_MODE_DEFAULT;
  settings->joint_stereo = -1;
  settings->hybrid = 0;
  settings->correction = 0;
  settings->noise_shaping = -1;
  settings->measure_noise = 0;
}

TarselStatus tarsel_encoder_open(TarselEncoder** encoder, const TarselEncoderSettings* settings,
                                 const TarselIO* output, void* output_user, const TarselIO* correction,
                                 void* correction_user) {
  if (encoder == nullptr) return TARSEL_ERROR_ARGUMENT;
  *encoder = nullptr;
  return guarded([&] { return open_encoder(encoder, settings, output, output_user, correction, correction_user); });
}

void tarsel_encoder_close(TarselEncoder* encoder) { delete encoder; }

TarselStatus tarsel_encoder_set_format(TarselEncoder* e, const TarselPcmFormat* format, uint64_t total_frames) {
  if (e == nullptr || format == nullptr) return TARSEL_ERROR_ARGUMENT;
  if (e->phase != Phase::opened) return refuse(e);
  return guarded([&] {
    const TarselPcmFormat& f = *format;
    if (f.channels < 1 || f.channels > 2 || f.bits_per_sample < 16 || f.bits_per_sample > 24)
      return TARSEL_ERROR_UNSUPPORTED;
    const uint32_t sample_bytes = f.bits_per_sample > 16 ? 3 : 2;
    const uint64_t frame_bytes = uint64_t(f.channels) * sample_bytes;
    // The byte rate is stored in 32 bits.
    if (uint64_t(f.sample_rate) * frame_bytes > UINT32_MAX) return TARSEL_ERROR_UNSUPPORTED;
    // Both lengths of the header, and the stream's frame count, are 32 bits.
    uint64_t limit = (UINT32_MAX - RIFF_LENGTH_BASE) / frame_bytes;
    if (limit > MAX_STREAM_FRAMES) limit = MAX_STREAM_FRAMES;
    const bool known = total_frames != TARSEL_UNKNOWN_FRAMES;
    if (known && total_frames > limit) return TARSEL_ERROR_TOO_LONG;
    e->canonical = true;
    e->pcm = f;
    e->format = SourceFormat{uint16_t(f.channels), uint16_t(f.bits_per_sample), f.sample_rate};
    e->frame_limit = known ? total_frames : limit;
    uint8_t riff[CANONICAL_RIFF_SIZE];
    canonical_riff(f, sample_bytes, known ? uint32_t(total_frames * frame_bytes) : 0, riff);
    return begin_stream(e, riff, sizeof riff, known ? total_frames : 0);
  });
}

TarselStatus tarsel_encoder_set_riff_header(TarselEncoder* e, const void* bytes, size_t size,
                                            uint64_t total_frames) {
  if (e == nullptr || (bytes == nullptr && size != 0)) return TARSEL_ERROR_ARGUMENT;
  if (e->phase != Phase::opened) return refuse(e);
  return guarded([&] {
    MemoryIo memory;
    memory.data = static_cast<const uint8_t*>(bytes);
    memory.size = size;
    IoChannel input(MemoryIo::io(), &memory);
    SourceRiff riff;
    // Checked as tarsel checks a source's header; it must end with the
    // "data" chunk's header.
    if (read_source_riff(input.channel(), nullptr, riff) != RiffStatus::ok || riff.header_bytes != size)
      return TARSEL_ERROR_UNSUPPORTED;
    e->format = source_format_of(riff.format);
    const uint64_t announced = riff.data_length / source_frame_bytes(e->format);
    if (total_frames != TARSEL_UNKNOWN_FRAMES && total_frames > announced) return TARSEL_ERROR_TOO_LONG;
    e->frame_limit = announced;
    return begin_stream(e, static_cast<const uint8_t*>(bytes), size, announced);
  });
}

TarselStatus tarsel_encoder_write(TarselEncoder* e, const int32_t* samples, size_t frames) {
  if (e == nullptr || (samples == nullptr && frames != 0)) return TARSEL_ERROR_ARGUMENT;
  return guarded([&] { return write_frames(e, samples, nullptr, frames); });
}

TarselStatus tarsel_encoder_write_packed(TarselEncoder* e, const void* bytes, size_t frames) {
  if (e == nullptr || (bytes == nullptr && frames != 0)) return TARSEL_ERROR_ARGUMENT;
  return guarded([&] { return write_frames(e, nullptr, static_cast<const uint8_t*>(bytes), frames); });
}

TarselStatus tarsel_encoder_write_trailing(TarselEncoder* e, const void* bytes, size_t size) {
  if (e == nullptr || (bytes == nullptr && size != 0)) return TARSEL_ERROR_ARGUMENT;
  if (e->phase != Phase::coding && e->phase != Phase::audio_ended) return refuse(e);
  return guarded([&] {
    if (size == 0) return TARSEL_OK;
    const TarselStatus ended = end_audio(e);
    if (ended != TARSEL_OK) return ended;
    if (!e->marked && !write_bytes(e->output_channel, TRAILING_MARKER, TRAILING_MARKER_SIZE))
      return fail(e, TARSEL_ERROR_WRITE);
    e->marked = true;
    if (!write_bytes(e->output_channel, static_cast<const uint8_t*>(bytes), size)) return fail(e, TARSEL_ERROR_WRITE);
    return TARSEL_OK;
  });
}

TarselStatus tarsel_encoder_finish(TarselEncoder* e, TarselEncodeResult* result) {
  if (e == nullptr) return TARSEL_ERROR_ARGUMENT;
  if (e->phase != Phase::coding && e->phase != Phase::audio_ended) return refuse(e);
  return guarded([&] {
    TarselStatus status = end_audio(e);
    if (status == TARSEL_OK) status = rewrite_headers(e);
    if (status != TARSEL_OK) return status;
    e->phase = Phase::finished;
    if (result != nullptr) {
      const StreamHeader& h = e->header;
      const bool hybrid = is_hybrid(e->options);
      *result = TarselEncodeResult{};
      result->frames = h.total_samples;
      result->crc = h.crc;
      result->source_crc = hybrid ? h.source_crc : 0;
      result->output_bytes = e->output.offset();
      result->correction_bytes = e->with_correction ? e->correction.offset() : 0;
      result->lossy = hybrid && h.crc != h.source_crc;
      if (e->noise.measured) {
        result->noise_average_db = e->noise.average_db;
        result->noise_peak_db = e->noise.peak_db;
      }
    }
    return TARSEL_OK;
  });
}

}  // extern "C"
