// pack_memory against the tarsel program: for every mode and kind of
// source, the same .tr and .trc bytes as tarsel writes for a file of the
// same bytes (and the same word on a lossy result and the same noise
// figures), and the refusals that tarsel reports with their messages.
#include "compressor/pack_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "compressor/command_line.h"
#include "support/files.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

struct Source {
  std::string name;  // as a file: ends in .wav, or .raw for the raw modes
  Bytes bytes;
};

// The options as tarsel reads them from its command line.
PackOptions options_of(const std::vector<std::string>& args) {
  PackCommandLine line;
  read_arguments(args, line);
  check_arguments(line);
  EXPECT_FALSE(line.error);
  return line.options;
}

std::string stem(const std::string& name) { return name.substr(0, name.size() - 4); }

std::vector<Source> wave_sources() {
  WavSpec stereo16;
  stereo16.frames = 5000;  // more than one block
  WavSpec mono16;
  mono16.channels = 1;
  mono16.signal = WavSpec::Signal::noise;
  mono16.frames = 3000;
  WavSpec stereo20;
  stereo20.bits = 20;
  stereo20.frames = 3000;
  WavSpec hires24;  // noise shaping is on by default at this rate
  hires24.bits = 24;
  hires24.rate = 96000;
  hires24.signal = WavSpec::Signal::noise;
  WavSpec extensible;
  extensible.channels = 1;
  extensible.bits = 24;
  extensible.sub_format = WavSpec::SubFormat::integer_pcm;
  WavSpec extras;  // a chunk before the audio and bytes after it
  extras.bits = 18;
  extras.chunk_before_data = riff_chunk("LIST", Bytes{'a', 'b', 'c'});
  extras.trailing = Bytes{1, 2, 3, 4, 5};
  WavSpec no_frames;
  no_frames.frames = 0;
  no_frames.trailing = Bytes(7, 0xFF);
  return {{"s16.wav", make_wav(stereo16)},     {"m16.wav", make_wav(mono16)},
          {"s20.wav", make_wav(stereo20)},     {"s24_96k.wav", make_wav(hires24)},
          {"ext24.wav", make_wav(extensible)}, {"extras.wav", make_wav(extras)},
          {"no_frames.wav", make_wav(no_frames)}};
}

std::vector<Source> raw_sources() {
  WavSpec spec;
  spec.frames = 4500;
  Bytes pcm = make_pcm(spec);
  Bytes three_left = pcm;
  three_left.insert(three_left.end(), {7, 8, 9});
  return {{"pcm.raw", pcm}, {"left3.raw", three_left}, {"under_a_frame.raw", Bytes{1, 2, 3}}};
}

struct ProgramRun {
  std::vector<std::string> lines;  // its message lines
  std::string dir;
};

// The line of `lines` that reports the compressed file `tr`, and the one
// before it (the noise figures, when asked for); empty when there is none.
std::string created_line(const std::vector<std::string>& lines, const std::string& tr, std::string* before) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("created " + tr + " ", 0) != 0) continue;
    if (before != nullptr) *before = i > 0 ? lines[i - 1] : std::string();
    return lines[i];
  }
  return {};
}

// Each row codes every source of its kind with pack_memory and, in one
// batch over a pattern, with the tarsel program.
TEST(PackMemory, WritesWhatTarselWrites) {
  const std::vector<std::vector<std::string>> wave_rows = {
      {"-ff"},
      {"-f"},
      {},
      {"-h"},
      {"-j0"},
      {"-h", "-j0"},
      {"-b320"},
      {"-b320", "-c"},
      {"-b4", "-c"},
      {"-h", "-b320", "-c"},
      {"-b256", "-c", "-s1"},
      {"-f", "-b24", "-c", "-s0"},
      {"-b128", "-n"},
  };
  const std::vector<std::vector<std::string>> raw_rows = {
      {"-r2"},
      {"-h", "-r2"},
      {"-ff", "-r1"},
      {"-r2", "-b256", "-c"},
  };
  const std::vector<Source> waves = wave_sources();
  const std::vector<Source> raws = raw_sources();
  for (bool raw : {false, true}) {
    const std::vector<Source>& sources = raw ? raws : waves;
    for (const std::vector<std::string>& row : raw ? raw_rows : wave_rows) {
      std::string shown;
      for (const std::string& a : row) shown += a + " ";
      SCOPED_TRACE("tarsel " + shown);
      TempDir dir;
      std::vector<std::string> args = row;
      args.push_back("-y");
      for (const Source& s : sources) write_file(dir.file(s.name), s.bytes);
      args.push_back(raw ? "*.raw" : "*.wav");
      const RunResult r = tarsel(args, dir.path);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      const std::vector<std::string> lines = message_lines(r.err);
      const PackOptions options = options_of(args);
      for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        MemoryPack out;
        ASSERT_EQ(pack_memory(s.bytes.data(), s.bytes.size(), options, out), MemoryPackVerdict::done);
        const std::string tr = stem(s.name) + ".tr";
        EXPECT_EQ(out.compressed, read_file(dir.file(tr)));
        // No correction file where the program keeps none.
        EXPECT_EQ(out.correction, read_file(dir.file(stem(s.name) + ".trc")));
        std::string noise_line;
        const std::string created = created_line(lines, tr, &noise_line);
        ASSERT_FALSE(created.empty()) << r.err;
        EXPECT_EQ(out.lossy, contains(created, " lossy comp")) << created;
        if (out.noise.measured) {
          char expected[80];
          std::snprintf(expected, sizeof expected, "ave noise = %.2f dB, peak noise = %.2f dB",
                        out.noise.average_db, out.noise.peak_db);
          EXPECT_EQ(noise_line, expected);
        }
      }
    }
  }
}

TEST(PackMemory, RefusesWhatTarselRefuses) {
  WavSpec spec;
  spec.frames = 200;
  const Bytes good = make_wav(spec);
  auto changed = [&](auto change) {
    WavSpec other = spec;
    change(other);
    return make_wav(other);
  };
  Bytes low_bit_set = changed([](WavSpec& s) { s.bits = 20; });
  low_bit_set[44 + 3 * 17] |= 0x01;  // below the 20 bits of one sample
  const char* const UNSUPPORTED = "in.wav is an unsupported .WAV format!";
  struct Case {
    const char* what;
    std::vector<std::string> options;
    Bytes source;
    MemoryPackVerdict verdict;
    const char* message;  // tarsel's refusal of the source in.wav (in.raw with -r2); the line after an
                          // unsupported one says what was found (e2e.FixedTexts)
  };
  const Case cases[] = {
      {"cut in its header", {}, Bytes(good.begin(), good.begin() + 30), MemoryPackVerdict::not_valid,
       "in.wav is not a valid .WAV file!"},
      {"not RIFF", {}, Bytes(good.begin() + 12, good.end()), MemoryPackVerdict::not_valid,
       "in.wav is not a valid .WAV file!"},
      {"8-bit", {}, changed([](WavSpec& s) { s.bits = 8; }), MemoryPackVerdict::unsupported, UNSUPPORTED},
      {"3 channels", {}, changed([](WavSpec& s) { s.channels = 3; }), MemoryPackVerdict::unsupported, UNSUPPORTED},
      {"format tag 3", {}, changed([](WavSpec& s) { s.format_tag = 3; }), MemoryPackVerdict::unsupported,
       UNSUPPORTED},
      {"kbit/s at a rate of 0", {"-b320"}, changed([](WavSpec& s) { s.rate = 0; }), MemoryPackVerdict::unsupported,
       UNSUPPORTED},
      {"audio cut short", {}, Bytes(good.begin(), good.end() - 10), MemoryPackVerdict::source_short,
       "couldn't read all samples, file may be corrupt!!"},
      {"bits below the depth", {}, low_bit_set, MemoryPackVerdict::bits_below_depth,
       "in.wav has sample bits below its stated 20 bits, can't compress it losslessly!"},
      {"raw, no byte", {"-r2"}, Bytes{}, MemoryPackVerdict::no_data, "raw file contained no data!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPack out;
    EXPECT_EQ(pack_memory(c.source.data(), c.source.size(), options_of(c.options), out), c.verdict);
    EXPECT_TRUE(out.compressed.empty() && out.correction.empty());

    TempDir dir;
    const std::string name = is_raw(options_of(c.options)) ? "in.raw" : "in.wav";
    write_file(dir.file(name), c.source);
    std::vector<std::string> args = c.options;
    args.push_back(name);
    const RunResult r = tarsel(args, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    const std::vector<std::string> lines = message_lines(r.err);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.message), lines.end()) << r.err;
    EXPECT_FALSE(path_exists(dir.file("in.tr")));
  }
}

}  // namespace
