// Round trips through the built programs: every source compressed with
// tarsel and restored with untarsel must come back byte for byte, in every
// mode, for each sample format, for sizes at and around the block length
// (16384 bytes of samples: 4096 frames of 16-bit stereo, 2730 of 24-bit
// stereo, 8192 of 16-bit mono, 5461 of 24-bit mono), for hard signals, for
// RIFF files with chunks around the audio and for raw files with bytes left
// over after the last whole frame.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Signal = WavSpec::Signal;

// Every mode; hybrid mode with its correction file restores exactly.
const std::string kModes[] = {"-ff", "-f", "", "-h", "-j0", "-h -j0", "-h -j1", "-c -b320"};

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string first_difference(const Bytes& a, const Bytes& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at byte " + std::to_string(i);
}

struct Packed {
  bool ok = false;
  std::string report;  // what went wrong, with the programs' messages
  Bytes compressed;    // the compressed file as written
  std::string pack_err;  // what tarsel said
};

// Compresses `source` (from a file, or through a pipe when `via_pipe`) and
// restores it; ok when the restored file equals the source.
Packed round_trip(const TempDir& dir, const std::string& mode, const std::vector<std::string>& extra,
                  const Bytes& source, const std::string& name, bool via_pipe = false) {
  const std::string ext = extra.empty() ? ".wav" : ".raw";
  const std::string in = dir.file(name + ext), packed = dir.file(name + ".tr"),
                    correction = dir.file(name + ".trc"), restored = dir.file(name + ".out" + ext);
  // -y: hybrid mode on a raw source asks nothing.
  std::vector<std::string> args = split_words(mode);
  args.push_back("-y");
  args.insert(args.end(), extra.begin(), extra.end());
  RunOptions options;
  if (via_pipe) {
    options.stdin_data.assign(source.begin(), source.end());
    args.push_back("-");
  } else {
    write_file(in, source);
    args.push_back(in);
  }
  args.push_back(packed);

  Packed result;
  RunResult pack = run_program(TARSEL_BIN, args, options);
  result.pack_err = pack.err;
  if (pack.exit_code != 0 || !path_exists(packed)) {
    result.report = "tarsel " + mode + " failed (exit " + std::to_string(pack.exit_code) + ", signal " +
                    std::to_string(pack.term_signal) + "):\n" + pack.err;
  } else {
    result.compressed = read_file(packed);
    RunResult unpack = run_program(UNTARSEL_BIN, {packed, restored});
    Bytes back = read_file(restored);
    if (unpack.exit_code != 0) {
      result.report = "untarsel failed (exit " + std::to_string(unpack.exit_code) + ", signal " +
                      std::to_string(unpack.term_signal) + "):\n" + unpack.err;
    } else if (back != source) {
      result.report = "restored file differs: " + first_difference(source, back);
    } else {
      result.ok = true;
    }
  }
  for (const std::string& f : {in, packed, correction, restored}) std::remove(f.c_str());
  return result;
}

WavSpec spec_of(int channels, int bits, uint32_t frames, Signal signal, uint32_t seed = 1) {
  WavSpec s;
  s.channels = channels;
  s.bits = bits;
  s.frames = frames;
  s.signal = signal;
  s.seed = seed;
  return s;
}

Bytes info_chunk() {
  static const char body[] = "INFOINAM\x06\0\0\0Title\0ICMT\x05\0\0\0note\0\0";
  const uint32_t n = sizeof body - 1;
  Bytes chunk = {'L', 'I', 'S', 'T', uint8_t(n), 0, 0, 0};
  for (uint32_t i = 0; i < n; ++i) chunk.push_back(uint8_t(body[i]));
  return chunk;
}

class RoundTrip : public ::testing::TestWithParam<std::string> {
 protected:
  Packed expect_round_trip(const std::string& label, const Bytes& source,
                           const std::vector<std::string>& extra = {}, bool via_pipe = false) {
    Packed p = round_trip(dir_, GetParam(), extra, source, "case", via_pipe);
    EXPECT_TRUE(p.ok) << "mode \"" << GetParam() << "\", " << label << ": " << p.report;
    return p;
  }

  TempDir dir_;
};

// Formats, sizes and signals, chosen to cover each block-length boundary of
// each container and channel count, and each signal in each width.
TEST_P(RoundTrip, WaveFormatsSizesAndSignals) {
  struct Case {
    int channels, bits;
    uint32_t frames;
    Signal signal;
  };
  const Case cases[] = {
      // 16-bit stereo: 4096 frames per block.
      {2, 16, 0, Signal::music},
      {2, 16, 1, Signal::music},
      {2, 16, 4095, Signal::music},
      {2, 16, 4096, Signal::music},
      {2, 16, 4097, Signal::music},
      {2, 16, 4097, Signal::full_scale},
      {2, 16, 4096, Signal::noise},
      {2, 16, 9000, Signal::silence},
      {2, 16, 3000, Signal::ramp},
      // 16-bit mono: 8192 frames per block.
      {1, 16, 1, Signal::full_scale},
      {1, 16, 8191, Signal::music},
      {1, 16, 8192, Signal::music},
      {1, 16, 8193, Signal::noise},
      {1, 16, 9000, Signal::silence},
      // 24-bit stereo: 2730 frames per block.
      {2, 24, 0, Signal::music},
      {2, 24, 1, Signal::noise},
      {2, 24, 2730, Signal::music},
      {2, 24, 2731, Signal::music},
      {2, 24, 2731, Signal::full_scale},
      {2, 24, 3000, Signal::noise},
      {2, 24, 6000, Signal::silence},
      // 24-bit mono: 5461 frames per block.
      {1, 24, 1, Signal::music},
      {1, 24, 5461, Signal::music},
      {1, 24, 5462, Signal::full_scale},
      {1, 24, 2000, Signal::noise},
      // 18 and 20 bits in 3-byte containers, and widths between.
      {2, 18, 0, Signal::music},
      {2, 18, 2731, Signal::music},
      {2, 18, 1000, Signal::full_scale},
      {1, 18, 1, Signal::noise},
      {1, 18, 5461, Signal::music},
      {2, 20, 2730, Signal::music},
      {2, 20, 1000, Signal::noise},
      {1, 20, 5462, Signal::full_scale},
      {1, 17, 1000, Signal::music},
      {2, 22, 2000, Signal::music},
      {2, 23, 1000, Signal::full_scale},
      {1, 21, 1500, Signal::noise},
  };
  static const char* const names[] = {"music", "silence", "noise", "full_scale", "ramp"};
  for (const Case& c : cases) {
    std::string label = std::to_string(c.bits) + "-bit " + (c.channels == 2 ? "stereo " : "mono ") +
                        std::to_string(c.frames) + " frames " + names[int(c.signal)];
    expect_round_trip(label, make_wav(spec_of(c.channels, c.bits, c.frames, c.signal)));
  }
}

// Everything around the audio is restored too: chunks before "data",
// bytes after it (with and without the pad byte of an odd chunk), and a
// stored header holding long runs of 0xFF with no trailing data, so that the
// coded audio ends exactly at the end of the compressed file.
TEST_P(RoundTrip, RiffHeaderAndTrailingData) {
  struct Case {
    const char* label;
    WavSpec spec;
  };
  std::vector<Case> cases;
  {
    WavSpec s = spec_of(2, 16, 5000, Signal::music);
    s.chunk_before_data = info_chunk();
    s.trailing = info_chunk();
    cases.push_back({"LIST before data and after it", s});
  }
  {
    WavSpec s = spec_of(1, 24, 1001, Signal::music);  // odd data length: pad byte, then a chunk
    s.trailing = {0};
    Bytes more = info_chunk();
    s.trailing.insert(s.trailing.end(), more.begin(), more.end());
    cases.push_back({"odd data chunk with pad byte and trailing chunk", s});
  }
  {
    WavSpec s = spec_of(2, 16, 3000, Signal::noise);
    s.chunk_before_data = {'J', 'U', 'N', 'K', 64, 0, 0, 0};
    s.chunk_before_data.resize(8 + 64, 0xFF);
    cases.push_back({"0xFF run in the header, stream ends the file", s});
  }
  {
    WavSpec s = spec_of(2, 16, 0, Signal::music);
    s.trailing = {1, 2, 3, 4, 5, 6, 7};
    cases.push_back({"no frames, trailing bytes only", s});
  }
  {
    WavSpec s = spec_of(2, 16, 2000, Signal::music);
    s.fmt_size = 18;
    s.trailing = {0xFF, 0xFF, 0xFF};
    cases.push_back({"18-byte fmt chunk, 0xFF trailing bytes", s});
  }
  {
    WavSpec s = spec_of(2, 16, 100, Signal::music);
    s.data_size_override = 100 * 4 + 3;  // the last 3 bytes hold no whole frame
    s.trailing = {9, 8, 7};
    cases.push_back({"data chunk ending in a partial frame", s});
  }
  for (const Case& c : cases) expect_round_trip(c.label, make_wav(c.spec));
}

// Raw 16-bit PCM with 0 to 3 bytes after the last whole frame, from a file
// and through a pipe (where the frame count is only known at the end).
TEST_P(RoundTrip, RawSources) {
  struct Case {
    int channels;
    uint32_t frames;
    size_t leftover;
    bool via_pipe;
  };
  const Case cases[] = {
      {2, 1, 0, false},    {2, 1000, 1, false}, {2, 4096, 2, false}, {2, 4097, 3, false},
      {2, 0, 3, false},    {1, 8192, 1, false}, {1, 1, 0, false},    {1, 0, 1, false},
      {2, 5000, 3, true},  {1, 9000, 1, true},  {2, 4096, 0, true},
  };
  for (const Case& c : cases) {
    Bytes raw = make_pcm(spec_of(c.channels, 16, c.frames, Signal::music));
    for (size_t i = 0; i < c.leftover; ++i) raw.push_back(uint8_t(0x5A + i));
    std::string label = std::string(c.channels == 2 ? "-r2 " : "-r1 ") + std::to_string(c.frames) +
                        " frames + " + std::to_string(c.leftover) + " bytes" + (c.via_pipe ? " via pipe" : "");
    expect_round_trip(label, raw, {c.channels == 2 ? "-r2" : "-r1"}, c.via_pipe);
  }
}

// A RIFF source read through a pipe, which hands it over in pieces of any
// size, is coded as its chunk lengths say: the compressed file is the one
// made from the same source as a regular file.
TEST_P(RoundTrip, WaveThroughPipe) {
  WavSpec stereo = spec_of(2, 16, 10000, Signal::music);
  stereo.chunk_before_data = info_chunk();
  stereo.trailing = {1, 2, 3};
  const struct {
    const char* label;
    Bytes wav;
  } cases[] = {
      {"16-bit stereo", make_wav(stereo)},
      {"24-bit mono", make_wav(spec_of(1, 24, 6000, Signal::music))},
  };
  for (const auto& c : cases) {
    Packed from_file = expect_round_trip(std::string(c.label) + " from a file", c.wav);
    Packed from_pipe = expect_round_trip(std::string(c.label) + " via pipe", c.wav, {}, true);
    EXPECT_TRUE(from_file.compressed == from_pipe.compressed)
        << "mode \"" << GetParam() << "\", " << c.label << ": compressed files differ, "
        << first_difference(from_file.compressed, from_pipe.compressed);
  }
}

// WAVE_FORMAT_EXTENSIBLE with the integer PCM SubFormat is coded exactly as
// format tag 1 with the same values: the same coded audio behind its own
// stored RIFF header (a "fmt " of 40 bytes instead of 16).
TEST_P(RoundTrip, ExtensibleFormat) {
  const struct {
    const char* label;
    int channels, bits;
    uint32_t frames;
  } cases[] = {
      {"24-bit stereo", 2, 24, 3000},
      {"16-bit mono", 1, 16, 9000},
  };
  for (const auto& c : cases) {
    WavSpec spec = spec_of(c.channels, c.bits, c.frames, Signal::music);
    spec.trailing = {7, 7, 7};
    const Bytes tag1 = make_wav(spec);
    spec.sub_format = WavSpec::SubFormat::integer_pcm;
    const Bytes extensible = make_wav(spec);
    Packed from_tag1 = expect_round_trip(std::string(c.label) + ", format tag 1", tag1);
    Packed from_extensible = expect_round_trip(std::string(c.label) + ", extensible", extensible);
    ASSERT_TRUE(from_tag1.ok && from_extensible.ok);
    EXPECT_EQ(Bytes(from_extensible.compressed.begin(), from_extensible.compressed.begin() + 68),
              Bytes(extensible.begin(), extensible.begin() + 68));
    EXPECT_TRUE(Bytes(from_extensible.compressed.begin() + 68, from_extensible.compressed.end()) ==
                Bytes(from_tag1.compressed.begin() + 44, from_tag1.compressed.end()))
        << "mode \"" << GetParam() << "\", " << c.label << ": coded audio differs";
  }
}

// A writer that cannot seek (ffmpeg or sox writing to a pipe) leaves a
// placeholder where the RIFF and "data" lengths go. Read from a pipe, such a
// source is coded as far as it goes, and restores to exactly the bytes that
// were piped, a cut last frame included.
TEST_P(RoundTrip, PipedSourceWithPlaceholderLengths) {
  struct Case {
    const char* label;
    int channels, bits;
    uint32_t frames;
    size_t cut;  // bytes of a last frame that was cut off
    int64_t riff_size, data_size;
  };
  const Case cases[] = {
      {"ffmpeg style, 16-bit stereo", 2, 16, 10000, 0, 0xFFFFFFFF, 0xFFFFFFFF},
      {"sox style, 16-bit mono", 1, 16, 9000, 0, 0x7FFFF024, 0x7FFFF000},
      {"ffmpeg style, last frame cut", 2, 16, 4097, 3, 0xFFFFFFFF, 0xFFFFFFFF},
      {"sox style, 24-bit stereo, 5 bytes of a frame", 2, 24, 2731, 5, 0x7FFFF024, 0x7FFFF000},
      {"ffmpeg style, no audio at all", 2, 16, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    WavSpec spec = spec_of(c.channels, c.bits, c.frames, Signal::music);
    spec.chunk_before_data = info_chunk();
    spec.riff_size_override = c.riff_size;
    spec.data_size_override = c.data_size;
    for (size_t i = 0; i < c.cut; ++i) spec.trailing.push_back(uint8_t(0x41 + i));
    const Bytes piped = make_wav(spec);
    Packed p = expect_round_trip(c.label, piped, {}, true);
    if (!p.ok) continue;
    const uint32_t frames = c.frames;
    char line[80];
    std::snprintf(line, sizeof line, "input ended before its stated length: %u frames coded\n", unsigned(frames));
    EXPECT_NE(p.pack_err.find(line), std::string::npos) << c.label << "\n" << p.pack_err;
  }
}

std::string mode_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char ch : info.param) name += std::isalnum(uint8_t(ch)) ? ch : '_';
  return name.empty() ? "default" : "m" + name;
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundTrip, ::testing::ValuesIn(kModes), mode_name);

}  // namespace
