// Settings and samples from arbitrary bytes through the library's public
// encoding calls, and every stream that comes out back through its decoder.
//
// Input:
//   byte 0  mode (bits 0-1); joint stereo (bits 2-3) and noise shaping
//           (bits 4-5), each 0 or 3 for the automatic choice, 1 off, 2 on;
//           correction (bit 6); noise measure (bit 7)
//   byte 1  hybrid: 0 lossless, 1 to 20 that many bits a sample plus 3,
//           21 to 253 kbit/s (24 + 20 for each step), 254 and 255 rates
//           out of range (3 and 4801)
//   byte 2  bit 0: a RIFF header from the input, else a canonical format;
//           bit 1: the frame count is given at the start; bit 2 (canonical
//           format): some of the last bytes follow the audio
//   then, for a canonical format, channels (modulo 4), bits (14 + modulo
//   12) and the sample rate (24 bits, little-endian), and the packed PCM;
//   for a RIFF header, a RIFF/WAVE file: its header up to and including
//   the "data" chunk header (as far as the format's walk finds one; the
//   whole rest when it finds none), its audio, and whatever follows that.
// The hybrid-only settings are dropped for a lossless stream. The pieces
// the samples are written in (0 to 5000 frames), values or packed for each,
// and where refused calls are tried, come from a generator seeded with the
// input's own bytes.
//
// Checked, besides the sanitizers' rules:
// - out-of-range settings are refused at the open, leaving no encoder;
// - a refused format, header or write (samples outside their width, bits
//   below the depth, more frames than announced, samples after the bytes
//   that follow the audio) changes nothing: the encoder goes on and its
//   stream is as if the call had not been made;
// - every finished stream opens in the decoder, gives exactly the frames
//   written (lossless, or with its correction stream), the RIFF header
//   and the bytes after the audio as given, and the checksum verdict OK at
//   its end; a hybrid stream decodes with verdict OK without its
//   correction stream as well, to as many frames.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/riff_chunks.h"
#include "fuzz_check.h"
#include "support/memory_channel.h"
#include "support/test_random.h"
#include "tarsel/tarsel.h"

namespace {

// Frames coded at most, so that one input stays quick.
constexpr size_t FRAME_LIMIT = size_t(1) << 15;

using Bytes = std::vector<uint8_t>;

// An output in memory that can seek, as the encoder's main output needs.
struct Sink {
  Bytes bytes;
  size_t pos = 0;

  static int64_t write(void* user, const void* buf, size_t n) {
    auto* s = static_cast<Sink*>(user);
    if (s->bytes.size() < s->pos + n) s->bytes.resize(s->pos + n);
    if (n != 0) std::memcpy(s->bytes.data() + s->pos, buf, n);
    s->pos += n;
    return int64_t(n);
  }
  static int seek(void* user, int64_t offset) {
    auto* s = static_cast<Sink*>(user);
    if (offset < 0 || uint64_t(offset) > s->bytes.size()) return -1;
    s->pos = size_t(offset);
    return 0;
  }
  static TarselIO io() {
    TarselIO io{};
    io.write = write;
    io.seek = seek;
    return io;
  }
};

// -1 automatic, 0 off, 1 on, from two bits.
int choice_of(unsigned bits) { return bits == 1 ? 0 : bits == 2 ? 1 : -1; }

struct Settings {
  TarselEncoderSettings s;
  bool in_range;  // the open must take them
};

Settings settings_of(uint8_t b0, uint8_t b1) {
  Settings out;
  TarselEncoderSettings& s = out.s;
  tarsel_encoder_default_settings(&s);
  s.mode = TarselMode(b0 & 3);
  s.joint_stereo = choice_of(b0 >> 2 & 3);
  out.in_range = b1 < 254;
  s.hybrid = b1 == 254 ? 3 : b1 == 255 ? 4801 : b1 <= 20 ? (b1 == 0 ? 0 : b1 + 3) : 24 + (b1 - 21) * 20;
  if (s.hybrid != 0) {
    s.noise_shaping = choice_of(b0 >> 4 & 3);
    s.correction = b0 >> 6 & 1;
    s.measure_noise = b0 >> 7;
  }
  return out;
}

// The layout of the samples the encoder takes.
struct Layout {
  int channels = 0;
  int bits = 0;
  size_t sample_bytes() const { return bits > 16 ? 3 : 2; }
  size_t frame_bytes() const { return size_t(channels) * sample_bytes(); }
};

// A packed sample as the encoder's value: 16 bits as they are, 3 bytes as
// a 24-bit value.
int32_t value_at(const uint8_t* p, size_t sample_bytes) {
  if (sample_bytes == 2) return int16_t(uint16_t(p[0] | p[1] << 8));
  return int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8;
}

// The bits below the stated depth cleared in every sample (which the
// encoder refuses set).
void clear_low_bits(uint8_t* pcm, size_t samples, const Layout& layout) {
  if (layout.sample_bytes() == 2 || layout.bits == 24) return;
  const uint32_t mask = ~uint32_t(0) << (24 - layout.bits);
  for (size_t i = 0; i < samples; ++i) {
    uint8_t* p = pcm + 3 * i;
    const uint32_t v = uint32_t(p[0] | p[1] << 8 | p[2] << 16) & mask;
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
  }
}

// The RIFF header at the start of `data`: up to and including the "data"
// chunk header as the format's walk finds it, with the layout and the
// audio's length it states; the whole of `data` when the walk finds none.
size_t riff_header_size(const uint8_t* data, size_t size, Layout& layout, uint32_t& data_length) {
  MemoryFile in{Bytes(data, data + size)};
  const ByteChannel channel = in.channel();
  RiffReader reader = riff_reader(channel);
  RiffWalk walk{};
  if (read_riff_preamble(reader) != RiffPreamble::riff_wave || walk_riff_chunks(reader, walk) != RiffStatus::ok ||
      !walk.fmt_seen)
    return size;
  layout.channels = walk.format.channels;
  layout.bits = walk.format.bits_per_sample;
  data_length = walk.data_length;
  return size_t(reader.position);
}

// What the encoder was given.
struct Written {
  Bytes riff;      // the header the stream must store
  Bytes pcm;       // every frame taken, packed
  Bytes trailing;  // the bytes after the audio
};

// Writes `frames` frames of `pcm` in pieces, as values or packed; some
// pieces are first offered in a form the encoder must refuse. Returns the
// frames it took.
size_t write_samples(TarselEncoder* e, const Layout& layout, const uint8_t* source, size_t frames, TestRandom& choose,
                     Written& written) {
  const size_t fb = layout.frame_bytes();
  const size_t sb = layout.sample_bytes();
  size_t done = 0;
  while (done < frames) {
    size_t n = choose.next() % 5001;
    if (n > frames - done) n = frames - done;
    const size_t samples = n * size_t(layout.channels);
    Bytes pcm(source + done * fb, source + (done + n) * fb);
    const uint32_t how = choose.next();
    // Offered first as it came: refused only for bits set below the depth
    // (which a lossless stream of more than 20 bits takes).
    if ((how & 3) == 0 && n != 0) {
      const TarselStatus s = tarsel_encoder_write_packed(e, pcm.data(), n);
      if (s == TARSEL_OK) {
        written.pcm.insert(written.pcm.end(), pcm.begin(), pcm.end());
        done += n;
        continue;
      }
      Bytes cleared = pcm;
      clear_low_bits(cleared.data(), samples, layout);
      FUZZ_CHECK(s == TARSEL_ERROR_SAMPLES && cleared != pcm, "packed write of %zu frames: %s", n,
                 tarsel_status_text(s));
    }
    clear_low_bits(pcm.data(), samples, layout);
    TarselStatus s;
    if (how & 4) {
      std::vector<int32_t> values(samples);
      for (size_t i = 0; i < samples; ++i) values[i] = value_at(pcm.data() + i * sb, sb);
      if ((how & 24) == 0 && samples != 0) {
        // One value beyond its width.
        const size_t at = choose.next() % samples;
        const int32_t kept = values[at];
        values[at] = (how & 32 ? 1 : -1) * (sb == 2 ? 32768 : 8388608) - (how & 32 ? 0 : 1);
        const TarselStatus refused = tarsel_encoder_write(e, values.data(), n);
        FUZZ_CHECK(refused == TARSEL_ERROR_SAMPLES, "a value of %d in %d bits: %s", values[at], layout.bits,
                   tarsel_status_text(refused));
        values[at] = kept;
      }
      s = tarsel_encoder_write(e, values.data(), n);
    } else {
      s = tarsel_encoder_write_packed(e, pcm.data(), n);
    }
    FUZZ_CHECK(s == TARSEL_OK, "write of %zu frames: %s", n, tarsel_status_text(s));
    written.pcm.insert(written.pcm.end(), pcm.begin(), pcm.end());
    done += n;
  }
  return done;
}

// Reads the whole stream as values in pieces and returns the last read's
// status; `pcm` gets the frames packed again.
TarselStatus decode(const Bytes& tr, const Bytes* trc, TestRandom& choose, Bytes& pcm, Bytes& riff, Bytes& trailing) {
  TarselDecoder* d = nullptr;
  const TarselStatus opened = tarsel_decoder_open_memory(&d, tr.data(), tr.size(), trc ? trc->data() : nullptr,
                                                         trc ? trc->size() : 0);
  FUZZ_CHECK(opened == TARSEL_OK, "a finished stream of %zu bytes does not open: %s", tr.size(),
             tarsel_status_text(opened));
  TarselInfo info;
  FUZZ_CHECK(tarsel_decoder_info(d, &info) == TARSEL_OK, "info");
  const size_t channels = size_t(info.channels);
  const size_t sb = size_t(info.bytes_per_sample);
  TarselStatus last;
  pcm.clear();
  for (;;) {
    const size_t want = 1 + choose.next() % 5000;
    std::vector<int32_t> v(want * channels);
    size_t got = 0;
    last = tarsel_decoder_read(d, v.data(), want, &got);
    for (size_t i = 0; i < got * channels; ++i) {
      const uint32_t u = uint32_t(v[i]);
      for (size_t b = 0; b < sb; ++b) pcm.push_back(uint8_t(u >> (8 * b)));
    }
    if (last != TARSEL_OK || got < want) break;
  }
  const uint8_t* p = nullptr;
  size_t n = 0;
  FUZZ_CHECK(tarsel_decoder_riff_header(d, &p, &n) == TARSEL_OK, "riff header");
  riff.assign(p, p + n);
  if (last == TARSEL_OK) {
    FUZZ_CHECK(tarsel_decoder_trailing(d, &p, &n) == TARSEL_OK, "trailing");
    trailing.assign(p, p + n);
  }
  tarsel_decoder_close(d);
  return last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const Settings settings = settings_of(data[0], data[1]);
  const uint8_t form = data[2];
  const bool from_riff = form & 1;
  const bool count_known = form & 2;
  const uint8_t* rest = data + 3;
  size_t rest_size = size - 3;
  TestRandom choose{seed_of(data, size)};

  Sink out, correction;
  const TarselIO io = Sink::io();
  TarselEncoder* e = nullptr;
  const TarselStatus opened = tarsel_encoder_open(&e, &settings.s, &io, &out, &io, &correction);
  if (!settings.in_range) {
    FUZZ_CHECK(opened == TARSEL_ERROR_ARGUMENT && e == nullptr, "hybrid %d opened: %s", settings.s.hybrid,
               tarsel_status_text(opened));
    return 0;
  }
  FUZZ_CHECK(opened == TARSEL_OK && e != nullptr, "open: %s", tarsel_status_text(opened));

  Written written;
  Layout layout;
  const uint8_t* audio = rest;
  size_t frames = 0;          // available in the input
  size_t announced = SIZE_MAX;  // the most the encoder takes (a RIFF header's "data" length)
  bool started = false;
  if (from_riff) {
    uint32_t data_length = 0;
    const size_t header = riff_header_size(rest, rest_size, layout, data_length);
    // A count up to the frames the header announces, or one more.
    const uint64_t stated = layout.channels > 0 ? data_length / layout.frame_bytes() : 0;
    const uint32_t pick = choose.next();
    const uint64_t total = !count_known ? TARSEL_UNKNOWN_FRAMES : (pick & 7) == 0 ? stated + 1 : pick % (stated + 1);
    const TarselStatus s = tarsel_encoder_set_riff_header(e, rest, header, total);
    FUZZ_CHECK(s == TARSEL_OK || s == TARSEL_ERROR_UNSUPPORTED || s == TARSEL_ERROR_TOO_LONG,
               "a RIFF header of %zu bytes: %s", header, tarsel_status_text(s));
    if (s == TARSEL_OK) {
      FUZZ_CHECK(layout.channels != 0, "a header the walk found nothing in was taken");
      FUZZ_CHECK(total == TARSEL_UNKNOWN_FRAMES || total <= stated, "%llu frames taken, %llu announced",
                 (unsigned long long)total, (unsigned long long)stated);
      started = true;
      written.riff.assign(rest, rest + header);
      audio = rest + header;
      const size_t left = rest_size - header;
      const size_t audio_bytes = left < data_length ? left : data_length;
      frames = audio_bytes / layout.frame_bytes();
      announced = data_length / layout.frame_bytes();
      // Whatever is left after the announced audio follows it.
      if (left > data_length) written.trailing.assign(audio + data_length, rest + rest_size);
    }
  }
  if (!started) {
    // A canonical format, from the input or (after a refused header, with
    // the input as its samples) the CD's; a refused one is followed by the
    // CD's too.
    TarselPcmFormat f{2, 16, 44100};
    if (!from_riff && rest_size >= 5) {
      f = TarselPcmFormat{rest[0] % 4, 14 + rest[1] % 12, uint32_t(rest[2] | rest[3] << 8 | rest[4] << 16)};
      rest += 5;
      rest_size -= 5;
    }
    audio = rest;
    size_t audio_bytes = rest_size;
    if ((form & 4) && rest_size != 0) {
      const size_t tail = choose.next() % (rest_size < 64 ? rest_size + 1 : 65);
      audio_bytes -= tail;
      written.trailing.assign(rest + audio_bytes, rest + rest_size);
    }
    // The frames to come, given at the start or not.
    auto start = [&](const TarselPcmFormat& format) {
      layout.channels = format.channels;
      layout.bits = format.bits_per_sample;
      frames = layout.channels > 0 ? audio_bytes / layout.frame_bytes() : 0;
      if (frames > FRAME_LIMIT) frames = FRAME_LIMIT;
      announced = count_known ? frames : SIZE_MAX;
      return tarsel_encoder_set_format(e, &format, count_known ? frames : TARSEL_UNKNOWN_FRAMES);
    };
    TarselStatus s = start(f);
    if (s != TARSEL_OK) {
      FUZZ_CHECK(s == TARSEL_ERROR_UNSUPPORTED, "format %d channels, %d bits, %u Hz: %s", f.channels,
                 f.bits_per_sample, f.sample_rate, tarsel_status_text(s));
      f = TarselPcmFormat{2, 16, 44100};
      s = start(f);
      FUZZ_CHECK(s == TARSEL_OK, "the CD's format after a refused one: %s", tarsel_status_text(s));
    }
    // Too late for a second one.
    FUZZ_CHECK(tarsel_encoder_set_format(e, &f, 0) == TARSEL_ERROR_STATE, "a second format was taken");
  }
  if (frames > FRAME_LIMIT) frames = FRAME_LIMIT;

  const size_t coded = write_samples(e, layout, audio, frames, choose, written);
  // One frame more than announced is refused, and changes nothing.
  if (coded == announced) {
    const Bytes one(layout.frame_bytes(), 0);
    const TarselStatus s = tarsel_encoder_write_packed(e, one.data(), 1);
    FUZZ_CHECK(s == TARSEL_ERROR_TOO_LONG, "a frame beyond the %zu announced: %s", announced, tarsel_status_text(s));
  }
  // The bytes after the audio, in pieces; samples are refused after them.
  for (size_t at = 0; at < written.trailing.size();) {
    size_t n = 1 + choose.next() % written.trailing.size();
    if (n > written.trailing.size() - at) n = written.trailing.size() - at;
    const TarselStatus s = tarsel_encoder_write_trailing(e, written.trailing.data() + at, n);
    FUZZ_CHECK(s == TARSEL_OK, "%zu bytes after the audio: %s", n, tarsel_status_text(s));
    at += n;
  }
  if (!written.trailing.empty()) {
    const Bytes one(layout.frame_bytes(), 0);
    const TarselStatus s = tarsel_encoder_write_packed(e, one.data(), 1);
    FUZZ_CHECK(s == TARSEL_ERROR_STATE, "a frame after the trailing bytes: %s", tarsel_status_text(s));
  }
  TarselEncodeResult result;
  const TarselStatus finished = tarsel_encoder_finish(e, &result);
  FUZZ_CHECK(finished == TARSEL_OK, "finish: %s", tarsel_status_text(finished));
  FUZZ_CHECK(result.frames == coded, "%llu frames coded, %zu written", (unsigned long long)result.frames, coded);
  FUZZ_CHECK(tarsel_encoder_write_packed(e, nullptr, 0) == TARSEL_ERROR_STATE, "a write after the finish");
  tarsel_encoder_close(e);
  FUZZ_CHECK(result.output_bytes == out.bytes.size(), "output %llu bytes, %zu written",
             (unsigned long long)result.output_bytes, out.bytes.size());

  // Back through the decoder: exact where it must be, whole in any case.
  const bool hybrid = settings.s.hybrid != 0;
  const bool with_trc = hybrid && settings.s.correction && !correction.bytes.empty();
  const bool exact = !hybrid || with_trc || !result.lossy;
  Bytes pcm, riff, trailing;
  TarselStatus s = decode(out.bytes, with_trc ? &correction.bytes : nullptr, choose, pcm, riff, trailing);
  FUZZ_CHECK(s == TARSEL_OK, "decode%s: %s", with_trc ? " with the correction stream" : "", tarsel_status_text(s));
  FUZZ_CHECK(pcm.size() == written.pcm.size(), "%zu bytes of samples decoded, %zu written", pcm.size(),
             written.pcm.size());
  if (exact) FUZZ_CHECK(pcm == written.pcm, "the samples decoded differ from those written");
  // A canonical header (none was given) is the 44 bytes of a plain one.
  if (written.riff.empty()) FUZZ_CHECK(riff.size() == 44, "a canonical RIFF header of %zu bytes", riff.size());
  else FUZZ_CHECK(riff == written.riff, "the stored RIFF header differs");
  FUZZ_CHECK(trailing == written.trailing, "%zu bytes after the audio decoded, %zu written", trailing.size(),
             written.trailing.size());
  if (with_trc) {
    s = decode(out.bytes, nullptr, choose, pcm, riff, trailing);
    FUZZ_CHECK(s == TARSEL_OK, "decode without the correction stream: %s", tarsel_status_text(s));
    FUZZ_CHECK(pcm.size() == written.pcm.size(), "%zu bytes decoded without the correction stream, %zu written",
               pcm.size(), written.pcm.size());
  }
  return 0;
}
