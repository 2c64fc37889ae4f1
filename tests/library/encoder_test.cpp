// The library's encoder against the tarsel program: the same samples and
// settings give the same .tr and .trc bytes as tarsel writes for the .wav
// file of the same header, whatever pieces the samples come in, as values
// or packed, with the frame count known or not; a caller's RIFF header is
// stored as it is, with the bytes after the audio; and what tarsel refuses
// is refused with its status, leaving the encoder as it was where the
// header says so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"
#include "tarsel/tarsel.h"

namespace {

// An output in memory; `seekable` false gives callbacks without seek, and
// `fail_after` makes writes fail once that many bytes went out.
struct Sink {
  Bytes bytes;
  size_t pos = 0;
  size_t fail_after = SIZE_MAX;

  static int64_t write(void* user, const void* buf, size_t n) {
    auto* s = static_cast<Sink*>(user);
    if (s->pos + n > s->fail_after) return -1;
    if (s->bytes.size() < s->pos + n) s->bytes.resize(s->pos + n);
    std::memcpy(s->bytes.data() + s->pos, buf, n);
    s->pos += n;
    return int64_t(n);
  }
  static int seek(void* user, int64_t offset) {
    static_cast<Sink*>(user)->pos = size_t(offset);
    return 0;
  }
  static TarselIO io(bool seekable = true) {
    TarselIO io{};
    io.write = write;
    if (seekable) io.seek = seek;
    return io;
  }
};

struct Input {
  WavSpec spec;
  uint64_t total_frames;  // as given to the encoder
  size_t piece;           // frames per write call
  bool packed;
};

struct Encoded {
  TarselStatus status = TARSEL_OK;  // the first call that failed
  Bytes tr, trc;
  TarselEncodeResult result{};
};

// The samples of `pcm` as 32-bit values at the stated width.
std::vector<int32_t> values_of(const Bytes& pcm, int bits) {
  const size_t width = bits > 16 ? 3 : 2;
  std::vector<int32_t> values;
  for (size_t i = 0; i + width <= pcm.size(); i += width) {
    uint32_t u = pcm[i] | uint32_t(pcm[i + 1]) << 8;
    if (width == 3) u |= uint32_t(pcm[i + 2]) << 16;
    const int shift = 32 - int(width) * 8;
    values.push_back(int32_t(u << shift) >> shift);
  }
  return values;
}

// Encodes `in` with `settings`: a canonical header, or `riff` when it is
// given; `trailing` written in two calls after the samples.
Encoded encode(const TarselEncoderSettings& settings, const Input& in, const Bytes* riff = nullptr,
               const Bytes& trailing = {}) {
  Encoded out;
  Sink tr, trc;
  const TarselIO tr_io = Sink::io(), trc_io = Sink::io();
  TarselEncoder* enc = nullptr;
  auto step = [&](TarselStatus s) {
    if (out.status == TARSEL_OK) out.status = s;
    return s == TARSEL_OK;
  };
  if (!step(tarsel_encoder_open(&enc, &settings, &tr_io, &tr, &trc_io, &trc))) return out;
  const TarselPcmFormat format{in.spec.channels, in.spec.bits, in.spec.rate};
  bool ok = riff != nullptr ? step(tarsel_encoder_set_riff_header(enc, riff->data(), riff->size(), in.total_frames))
                            : step(tarsel_encoder_set_format(enc, &format, in.total_frames));
  const Bytes pcm = make_pcm(in.spec);
  const std::vector<int32_t> values = values_of(pcm, in.spec.bits);
  const size_t frame_bytes = size_t(in.spec.channels) * (in.spec.bits > 16 ? 3 : 2);
  for (size_t done = 0; ok && done < in.spec.frames; done += in.piece) {
    const size_t n = std::min(in.piece, in.spec.frames - done);
    ok = in.packed ? step(tarsel_encoder_write_packed(enc, pcm.data() + done * frame_bytes, n))
                   : step(tarsel_encoder_write(enc, values.data() + done * in.spec.channels, n));
  }
  const size_t half = trailing.size() / 2;
  if (ok && !trailing.empty())
    ok = step(tarsel_encoder_write_trailing(enc, trailing.data(), half)) &&
         step(tarsel_encoder_write_trailing(enc, trailing.data() + half, trailing.size() - half));
  if (ok) step(tarsel_encoder_finish(enc, &out.result));
  tarsel_encoder_close(enc);
  out.tr = tr.bytes;
  out.trc = trc.bytes;
  return out;
}

struct Program {
  Bytes tr, trc;
  std::string noise_line;
};

// tarsel with `args` on `wav` (named in.wav), or on it piped through
// standard input.
Program run_tarsel(const std::vector<std::string>& args, const Bytes& wav, bool piped = false) {
  TempDir dir;
  std::vector<std::string> all = args;
  all.push_back("-y");
  RunOptions options;
  if (piped) {
    options.stdin_data.assign(wav.begin(), wav.end());
    all.push_back("-");
  } else {
    write_file(dir.file("in.wav"), wav);
    all.push_back("in.wav");
  }
  all.push_back("in.tr");
  const RunResult run = tarsel(all, dir.path, options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  Program p{read_file(dir.file("in.tr")), read_file(dir.file("in.trc")), ""};
  for (const std::string& line : message_lines(run.err))
    if (line.rfind("ave noise", 0) == 0) p.noise_line = line;
  return p;
}

struct Mode {
  const char* option;  // as tarsel takes it; null: none
  TarselMode mode;
};
const Mode MODES[] = {{"-ff", TARSEL_MODE_VERY_FAST},
                      {"-f", TARSEL_MODE_FAST},
                      {nullptr, TARSEL_MODE_DEFAULT},
                      {"-h", TARSEL_MODE_HIGH}};

struct Hybrid {
  std::vector<std::string> args;
  int hybrid, correction;
};
const Hybrid HYBRIDS[] = {{{}, 0, 0}, {{"-b320"}, 320, 0}, {{"-b320", "-c"}, 320, 1}};

TEST(Encoder, BytesOfTarselInEveryMode) {
  int n = 0;
  for (const Mode& mode : MODES)
    for (int channels : {1, 2})
      for (int bits : {16, 20, 24})
        for (const Hybrid& hybrid : HYBRIDS) {
          ++n;
          WavSpec spec;
          spec.channels = channels;
          spec.bits = bits;
          spec.frames = 5000;  // more than one block of the program's loop
          spec.seed = uint32_t(n);
          std::vector<std::string> args = hybrid.args;
          if (mode.option != nullptr) args.insert(args.begin(), mode.option);
          SCOPED_TRACE(testing::Message() << (mode.option ? mode.option : "default") << " " << channels << " ch "
                                          << bits << " bits " << (hybrid.args.empty() ? "" : hybrid.args[0])
                                          << (hybrid.correction ? " -c" : ""));
          TarselEncoderSettings settings;
          tarsel_encoder_default_settings(&settings);
          settings.mode = mode.mode;
          settings.hybrid = hybrid.hybrid;
          settings.correction = hybrid.correction;
          // Known and unknown frame counts, values and packed bytes, pieces
          // across the block boundaries, taken in turn.
          const Input in{spec, n % 2 ? TARSEL_UNKNOWN_FRAMES : spec.frames, size_t(n % 3 ? 777 : 5000),
                         n % 4 < 2};
          const Encoded lib = encode(settings, in);
          ASSERT_EQ(lib.status, TARSEL_OK);
          const Program prog = run_tarsel(args, make_wav(spec));
          EXPECT_EQ(lib.tr, prog.tr);
          EXPECT_EQ(lib.trc, prog.trc);
          EXPECT_EQ(lib.result.frames, spec.frames);
          EXPECT_EQ(lib.result.output_bytes, prog.tr.size());
          EXPECT_EQ(lib.result.correction_bytes, prog.trc.size());
          EXPECT_EQ(lib.result.lossy, hybrid.hybrid != 0 ? 1 : 0);
        }
}

// The other options, each as its command-line form; the noise figures as
// tarsel's -n line shows them.
TEST(Encoder, OptionsAsTheCommandLineTakesThem) {
  struct Case {
    std::vector<std::string> args;
    TarselEncoderSettings settings;
    int bits;
    uint32_t rate;
  };
  const Case cases[] = {
      {{"-j0"}, {TARSEL_MODE_DEFAULT, 0, 0, 0, -1, 0}, 16, 44100},
      {{"-h", "-j0"}, {TARSEL_MODE_HIGH, 0, 0, 0, -1, 0}, 24, 44100},
      {{"-b4", "-c"}, {TARSEL_MODE_DEFAULT, -1, 4, 1, -1, 0}, 16, 44100},
      {{"-b320", "-h", "-c"}, {TARSEL_MODE_HIGH, -1, 320, 1, -1, 0}, 20, 48000},
      {{"-b256", "-c", "-s1"}, {TARSEL_MODE_DEFAULT, -1, 256, 1, 1, 0}, 16, 44100},
      {{"-b128", "-n"}, {TARSEL_MODE_DEFAULT, -1, 128, 0, -1, 1}, 16, 44100},
      {{"-b400", "-s0", "-n"}, {TARSEL_MODE_FAST, -1, 400, 0, 0, 1}, 24, 96000},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    WavSpec spec;
    spec.bits = c.bits;
    spec.rate = c.rate;
    spec.frames = 3000;
    std::vector<std::string> args = c.args;
    if (c.settings.mode == TARSEL_MODE_FAST) args.push_back("-f");
    const Encoded lib = encode(c.settings, Input{spec, spec.frames, 1000, false});
    ASSERT_EQ(lib.status, TARSEL_OK);
    const Program prog = run_tarsel(args, make_wav(spec));
    EXPECT_EQ(lib.tr, prog.tr);
    EXPECT_EQ(lib.trc, prog.trc);
    char line[128] = "";
    if (c.settings.measure_noise)
      std::snprintf(line, sizeof line, "ave noise = %.2f dB, peak noise = %.2f dB", lib.result.noise_average_db,
                    lib.result.noise_peak_db);
    EXPECT_EQ(line, prog.noise_line);
  }
}

// A caller's RIFF header with chunks around "fmt ", stored unchanged with
// the bytes after the audio behind their marker; and the frames that a
// header announces but do not come, as from a pipe.
TEST(Encoder, GivenRiffHeaderAndTrailingBytes) {
  WavSpec spec;
  spec.frames = 3001;
  spec.bits = 24;
  spec.channels = 1;
  spec.chunk_before_data = riff_chunk("LIST", Bytes(13, 'x'));
  spec.trailing = {0, 'i', 'd', '3', 7, 8, 9};
  const Bytes wav = make_wav(spec);
  const size_t header_size = wav.size() - make_pcm(spec).size() - spec.trailing.size();
  const Bytes riff(wav.begin(), wav.begin() + long(header_size));
  TarselEncoderSettings settings;
  tarsel_encoder_default_settings(&settings);

  Encoded lib = encode(settings, Input{spec, TARSEL_UNKNOWN_FRAMES, 1024, true}, &riff, spec.trailing);
  ASSERT_EQ(lib.status, TARSEL_OK);
  EXPECT_EQ(lib.tr, run_tarsel({}, wav).tr);

  // The header announces 3001 frames; 2000 come, and nothing after them.
  WavSpec fewer = spec;
  fewer.frames = 2000;
  fewer.trailing.clear();
  fewer.data_size_override = int64_t(spec.frames) * 3;
  const Bytes piped = make_wav(fewer);
  const Bytes piped_riff(piped.begin(), piped.begin() + long(header_size));
  lib = encode(settings, Input{fewer, TARSEL_UNKNOWN_FRAMES, 1024, false}, &piped_riff);
  ASSERT_EQ(lib.status, TARSEL_OK);
  EXPECT_EQ(lib.result.frames, 2000u);
  EXPECT_EQ(lib.tr, run_tarsel({}, piped, true).tr);
}

TEST(Encoder, Refusals) {
  TarselEncoderSettings lossless;
  tarsel_encoder_default_settings(&lossless);
  WavSpec spec;
  spec.frames = 100;

  // Settings and outputs, at open.
  {
    struct Case {
      TarselEncoderSettings settings;
      bool seekable, with_correction;
      TarselStatus status;
    };
    const Case cases[] = {
        {{TARSEL_MODE_DEFAULT, -1, 0, 0, -1, 0}, false, false, TARSEL_ERROR_SEEK},
        {{TARSEL_MODE_DEFAULT, -1, 3, 0, -1, 0}, true, false, TARSEL_ERROR_ARGUMENT},     // -b3
        {{TARSEL_MODE_DEFAULT, -1, 4801, 0, -1, 0}, true, false, TARSEL_ERROR_ARGUMENT},  // -b4801
        {{TARSEL_MODE_DEFAULT, -1, 0, 1, -1, 0}, true, true, TARSEL_ERROR_ARGUMENT},      // -c without -b
        {{TARSEL_MODE_DEFAULT, -1, 0, 0, -1, 1}, true, false, TARSEL_ERROR_ARGUMENT},     // -n without -b
        {{TARSEL_MODE_DEFAULT, -1, 320, 1, -1, 0}, true, false, TARSEL_ERROR_ARGUMENT},   // no correction output
        {{TarselMode(4), -1, 0, 0, -1, 0}, true, false, TARSEL_ERROR_ARGUMENT},
        {{TARSEL_MODE_DEFAULT, 2, 0, 0, -1, 0}, true, false, TARSEL_ERROR_ARGUMENT},
    };
    for (const Case& c : cases) {
      Sink out, corr;
      const TarselIO io = Sink::io(c.seekable), corr_io = Sink::io();
      TarselEncoder* enc = reinterpret_cast<TarselEncoder*>(&out);
      EXPECT_EQ(tarsel_encoder_open(&enc, &c.settings, &io, &out, c.with_correction ? &corr_io : nullptr, &corr),
                c.status);
      EXPECT_EQ(enc, nullptr);
      EXPECT_TRUE(out.bytes.empty());
    }
  }

  // Formats and RIFF headers tarsel does not take.
  {
    WavSpec extra_after_data = spec;
    WavSpec floats = spec;
    floats.format_tag = 3;
    WavSpec ext_float = spec;
    ext_float.sub_format = WavSpec::SubFormat::ieee_float;
    WavSpec wide_align = spec;
    wide_align.block_align = 8;
    struct Case {
      const char* what;
      Bytes riff;  // empty: the format below
      TarselPcmFormat format;
    };
    auto header_of = [](const WavSpec& s, size_t more = 0) {
      const Bytes wav = make_wav(s);
      return Bytes(wav.begin(), wav.begin() + long(wav.size() - make_pcm(s).size() + more));
    };
    const Bytes whole = header_of(spec);
    const Case cases[] = {
        {"3 channels", {}, {3, 16, 44100}},
        {"8 bits", {}, {2, 8, 44100}},
        {"25 bits", {}, {2, 25, 44100}},
        {"-b with no rate", {}, {2, 16, 0}},
        {"float tag", header_of(floats), {}},
        {"extensible float", header_of(ext_float), {}},
        {"block align over 3 bytes a sample", header_of(wide_align), {}},
        {"a byte after the data header", header_of(extra_after_data, 1), {}},
        {"no data header", Bytes(whole.begin(), whole.end() - 8), {}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      TarselEncoderSettings settings = lossless;
      if (c.riff.empty() && c.format.sample_rate == 0) settings.hybrid = 320;
      Sink out;
      const TarselIO io = Sink::io();
      TarselEncoder* enc = nullptr;
      ASSERT_EQ(tarsel_encoder_open(&enc, &settings, &io, &out, nullptr, nullptr), TARSEL_OK);
      EXPECT_EQ(c.riff.empty() ? tarsel_encoder_set_format(enc, &c.format, TARSEL_UNKNOWN_FRAMES)
                               : tarsel_encoder_set_riff_header(enc, c.riff.data(), c.riff.size(), 0),
                TARSEL_ERROR_UNSUPPORTED);
      EXPECT_EQ(tarsel_encoder_write(enc, nullptr, 0), TARSEL_ERROR_STATE);
      tarsel_encoder_close(enc);
    }
  }
}

// Calls in the wrong order, too many frames and samples outside their bits
// are refused with their status; a refused write codes nothing, so that the
// stream that goes on is tarsel's.
TEST(Encoder, RefusedCallsLeaveTheStreamAsItWas) {
  WavSpec spec;
  spec.frames = 300;
  spec.bits = 20;
  const Bytes pcm = make_pcm(spec);
  const std::vector<int32_t> values = values_of(pcm, spec.bits);
  const Bytes wav = make_wav(spec);
  const Bytes riff(wav.begin(), wav.begin() + long(wav.size() - pcm.size()));
  const std::vector<int32_t> low_bit(2, 1), too_wide = {8388608, 0};
  const TarselPcmFormat format{2, 20, 44100};

  for (bool given_header : {false, true}) {
    SCOPED_TRACE(given_header ? "given header" : "canonical header");
    TarselEncoderSettings settings;
    tarsel_encoder_default_settings(&settings);
    Sink out;
    const TarselIO io = Sink::io();
    TarselEncoder* enc = nullptr;
    ASSERT_EQ(tarsel_encoder_open(&enc, &settings, &io, &out, nullptr, nullptr), TARSEL_OK);
    EXPECT_EQ(tarsel_encoder_write(enc, values.data(), 1), TARSEL_ERROR_STATE);
    EXPECT_EQ(tarsel_encoder_finish(enc, nullptr), TARSEL_ERROR_STATE);
    if (given_header) {
      EXPECT_EQ(tarsel_encoder_set_riff_header(enc, riff.data(), riff.size(), spec.frames + 1), TARSEL_ERROR_TOO_LONG);
      ASSERT_EQ(tarsel_encoder_set_riff_header(enc, riff.data(), riff.size(), TARSEL_UNKNOWN_FRAMES), TARSEL_OK);
    } else {
      ASSERT_EQ(tarsel_encoder_set_format(enc, &format, spec.frames), TARSEL_OK);
    }
    EXPECT_EQ(tarsel_encoder_set_format(enc, &format, spec.frames), TARSEL_ERROR_STATE);
    // Samples with bits below 20, or beyond 24: the whole call is refused.
    std::vector<int32_t> mixed(values.begin() + 200, values.begin() + 240);
    mixed.insert(mixed.end(), low_bit.begin(), low_bit.end());
    ASSERT_EQ(tarsel_encoder_write(enc, values.data(), 150), TARSEL_OK);
    EXPECT_EQ(tarsel_encoder_write(enc, mixed.data(), mixed.size() / 2), TARSEL_ERROR_SAMPLES);
    EXPECT_EQ(tarsel_encoder_write(enc, too_wide.data(), 1), TARSEL_ERROR_SAMPLES);
    EXPECT_EQ(tarsel_encoder_write(enc, values.data() + 300, 151), TARSEL_ERROR_TOO_LONG);
    ASSERT_EQ(tarsel_encoder_write(enc, values.data() + 300, 150), TARSEL_OK);
    EXPECT_EQ(tarsel_encoder_write(enc, values.data(), 1), TARSEL_ERROR_TOO_LONG);
    ASSERT_EQ(tarsel_encoder_finish(enc, nullptr), TARSEL_OK);
    EXPECT_EQ(tarsel_encoder_write(enc, values.data(), 0), TARSEL_ERROR_STATE);
    EXPECT_EQ(tarsel_encoder_write_trailing(enc, "x", 1), TARSEL_ERROR_STATE);
    EXPECT_EQ(tarsel_encoder_finish(enc, nullptr), TARSEL_ERROR_STATE);
    tarsel_encoder_close(enc);
    EXPECT_EQ(out.bytes, run_tarsel({}, wav).tr);
  }

  // Samples after the trailing bytes; an output that stops taking bytes.
  {
    TarselEncoderSettings settings;
    tarsel_encoder_default_settings(&settings);
    Sink out;
    out.fail_after = 1000;
    const TarselIO io = Sink::io();
    TarselEncoder* enc = nullptr;
    ASSERT_EQ(tarsel_encoder_open(&enc, &settings, &io, &out, nullptr, nullptr), TARSEL_OK);
    ASSERT_EQ(tarsel_encoder_set_format(enc, &format, TARSEL_UNKNOWN_FRAMES), TARSEL_OK);
    ASSERT_EQ(tarsel_encoder_write(enc, values.data(), 10), TARSEL_OK);
    ASSERT_EQ(tarsel_encoder_write_trailing(enc, "ab", 2), TARSEL_OK);
    EXPECT_EQ(tarsel_encoder_write(enc, values.data(), 1), TARSEL_ERROR_STATE);
    EXPECT_EQ(tarsel_encoder_write_trailing(enc, Bytes(2000).data(), 2000), TARSEL_ERROR_WRITE);
    EXPECT_EQ(tarsel_encoder_finish(enc, nullptr), TARSEL_ERROR_WRITE);
    tarsel_encoder_close(enc);
  }
}

}  // namespace
