// Hybrid mode through both programs, as a user runs them: tarsel -b ... -c
// writes a .tr and a .trc; untarsel with the .trc beside the .tr restores
// the source byte for byte, and without it restores exactly what the
// independent reference encoder says the compressor reconstructed, limited
// to the sample range, and passes its checksum test. Each case also checks
// the target (hybrid_bits) of the kbit/s and bits-per-sample forms at their
// limits, noise shaping by default at 64000 Hz and more and by -s, joint
// stereo by -j, the two checksums, the result lines and, with -n, the noise
// line to the last digit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "coding/reference/reference_hybrid.h"
#include "support/files.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/tr_fixture.h"
#include "support/wav_fixture.h"

namespace {

using Signal = WavSpec::Signal;

struct HybridCase {
  const char* what;
  int channels, bits;
  uint32_t rate, frames;
  Signal signal;
  std::vector<std::string> options;  // besides -c
  int16_t hybrid_bits;               // the target the options and the rate give
  bool shaped, joint;
};

const HybridCase cases[] = {
    {"16-bit stereo, 320 kbit/s, noise report", 2, 16, 44100, 6000, Signal::music, {"-b320", "-n"}, 1858, false,
     false},
    {"16-bit mono, 320 kbit/s", 1, 16, 44100, 9000, Signal::music, {"-b320"}, 1858, false, false},
    {"16-bit stereo, -j1", 2, 16, 44100, 5000, Signal::music, {"-b320", "-j1"}, 1858, false, true},
    {"16-bit stereo, -h -j0", 2, 16, 44100, 5000, Signal::music, {"-b256", "-h", "-j0"}, 1486, false, false},
    {"16-bit stereo, -h -j1 -s1 at 48000 Hz", 2, 16, 48000, 5000, Signal::music, {"-b256", "-h", "-j1", "-s1"},
     1365, true, true},
    {"16-bit stereo at 96000 Hz: shaped by default", 2, 16, 96000, 9000, Signal::music, {"-b320", "-n"}, 853, true,
     false},
    {"16-bit stereo at 96000 Hz, -s0", 2, 16, 96000, 5000, Signal::music, {"-b320", "-s0"}, 853, false, false},
    {"16-bit stereo at 64000 Hz: shaped", 2, 16, 64000, 3000, Signal::noise, {"-b400"}, 1600, true, false},
    {"16-bit stereo, 4 bits per sample", 2, 16, 44100, 5000, Signal::music, {"-b4"}, 1886, false, false},
    {"16-bit mono, 4 bits per sample, noise", 1, 16, 44100, 5000, Signal::noise, {"-b4", "-n"}, 943, false, false},
    {"16-bit stereo, 23 bits per sample", 2, 16, 44100, 3000, Signal::noise, {"-b23"}, 11614, false, false},
    {"16-bit stereo, 24 kbit/s, full-scale extremes", 2, 16, 44100, 5000, Signal::full_scale, {"-b24"}, 139,
     false, false},
    {"16-bit stereo, 4800 kbit/s at 8000 Hz", 2, 16, 8000, 3000, Signal::noise, {"-b4800"}, 16384, false, false},
    {"16-bit stereo, silence", 2, 16, 44100, 5000, Signal::silence, {"-b320"}, 1858, false, false},
    {"17-bit mono, 8 bits per sample", 1, 17, 44100, 4000, Signal::music, {"-b8"}, 1967, false, false},
    {"18-bit stereo, 4 bits per sample, -n", 2, 18, 44100, 4000, Signal::music, {"-b4", "-n"}, 1886, false, false},
    {"18-bit mono, extremes", 1, 18, 44100, 4000, Signal::full_scale, {"-b320"}, 1858, false, false},
    {"20-bit mono, 23 bits per sample", 1, 20, 44100, 4000, Signal::noise, {"-b23"}, 5807, false, false},
    {"20-bit stereo, -h -j1", 2, 20, 44100, 4000, Signal::music, {"-b700", "-h", "-j1"}, 4063, false, true},
    {"22-bit stereo, 24 kbit/s, -j1", 2, 22, 44100, 4000, Signal::music, {"-b24", "-j1"}, 139, false, true},
    {"22-bit mono at 96000 Hz, -n", 1, 22, 96000, 6000, Signal::noise, {"-b900", "-n"}, 2400, true, false},
    {"23-bit stereo", 2, 23, 44100, 3000, Signal::full_scale, {"-b320"}, 1858, false, false},
    {"24-bit stereo, 4800 kbit/s", 2, 24, 44100, 3000, Signal::noise, {"-b4800"}, 16384, false, false},
    {"24-bit stereo, extremes, -h", 2, 24, 44100, 3000, Signal::full_scale, {"-b320", "-h"}, 1858, false, false},
    {"24-bit mono at 96000 Hz, -s1 -n", 1, 24, 96000, 5000, Signal::music, {"-b320", "-s1", "-n"}, 853, true, false},
    {"24-bit mono, silence", 1, 24, 44100, 3000, Signal::silence, {"-b4"}, 943, false, false},
};

WavSpec spec_of(const HybridCase& c) {
  WavSpec s;
  s.channels = c.channels;
  s.bits = c.bits;
  s.rate = c.rate;
  s.frames = c.frames;
  s.signal = c.signal;
  s.seed = 7;
  return s;
}

// What the main stream alone restores: the reference's reconstruction,
// limited to the sample range and shifted back into the container.
Bytes lossy_pcm(const StreamHeader& h, const std::vector<int32_t>& values) {
  const bool three = h.flags & FLAG_3_BYTES;
  const int32_t high = (three ? 8388607 : 32767) >> h.shift, low = (three ? -8388608 : -32768) >> h.shift;
  Bytes pcm;
  for (int32_t v : values) {
    const uint32_t s = uint32_t(std::clamp(v, low, high)) << h.shift;
    for (int i = 0; i < (three ? 3 : 2); ++i) pcm.push_back(uint8_t(s >> (8 * i)));
  }
  return pcm;
}

std::string noise_line(const RefHybridStream& ref, const StreamHeader& h) {
  const double noise_ref = (h.flags & FLAG_3_BYTES) ? 35184367894528.0 : 536854528.0;
  char line[128];
  std::snprintf(line, sizeof line, "ave noise = %.2f dB, peak noise = %.2f dB",
                10 * std::log10(ref.noise_total / h.total_samples / noise_ref),
                10 * std::log10(ref.noise_peak / noise_ref));
  return line;
}

bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

class HybridRoundTrip : public testing::TestWithParam<HybridCase> {};

TEST_P(HybridRoundTrip, ExactWithTheCorrectionFileLossyWithout) {
  const HybridCase& c = GetParam();
  TempDir dir;
  const WavSpec spec = spec_of(c);
  const Bytes source = make_wav(spec), pcm = make_pcm(spec);
  const size_t riff_length = source.size() - pcm.size();
  write_file(dir.file("song.wav"), source);

  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"-c", "song.wav"});
  const RunResult packed = tarsel(args, dir.path);
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  const Bytes tr = read_file(dir.file("song.tr"));
  const StreamHeader h = stream_header_of(tr);
  EXPECT_EQ(h.hybrid_bits, c.hybrid_bits);
  EXPECT_EQ((h.flags & FLAG_SHAPE_NOISE) != 0, c.shaped);
  EXPECT_EQ((h.flags & FLAG_JOINT_STEREO) != 0, c.joint);
  const bool high = std::find(c.options.begin(), c.options.end(), "-h") != c.options.end();
  EXPECT_EQ(h.flags & (FLAG_NEW_CODING | FLAG_TERMS_7 | FLAG_TERMS_18 | FLAG_PASSES | FLAG_FAST | FLAG_OVER_20 |
                       FLAG_CROSS_DECORR | FLAG_MARKER),
            FLAG_NEW_CODING | FLAG_TERMS_7 | (high ? FLAG_TERMS_18 : 0));
  EXPECT_EQ(h.shift, c.bits == 16 ? 0 : 24 - c.bits);

  // The reference encoder on the same samples, with the stored settings.
  const bool noise = std::find(c.options.begin(), c.options.end(), "-n") != c.options.end();
  RefHybridOptions o;
  o.flags = h.flags;
  o.correction = true;
  o.measure_noise = noise;
  o.shift = h.shift;
  o.hybrid_bits = h.hybrid_bits;
  o.block_frames = 16384 / uint32_t(c.channels * (c.bits > 16 ? 3 : 2));
  const RefHybridStream ref = reference_hybrid_encode(o, pcm);
  EXPECT_EQ(h.crc, ref.crc);
  EXPECT_EQ(h.source_crc, ref.source_crc);
  const bool lossy = h.crc != h.source_crc;
  if (c.signal == Signal::silence) {
    EXPECT_FALSE(lossy);
  }

  // The result lines: with a correction file the ratio is over both files.
  std::vector<std::string> lines = message_lines(packed.err);
  const bool has_correction = path_exists(dir.file("song.trc"));
  EXPECT_EQ(has_correction, !ref.correction.empty());
  if (noise && ref.noise_total > 0) {
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], noise_line(ref, h));
  }
  ASSERT_FALSE(lines.empty());
  // The status line names the correction file before its length is known.
  EXPECT_TRUE(contains(packed.err, "\ncreating song.tr (+.trc),")) << packed.err;
  if (has_correction) {
    EXPECT_TRUE(starts_with(lines.back(), "created song.tr (+.trc) with ")) << lines.back();
    EXPECT_TRUE(contains(lines.back(), "% lossless comp in ")) << lines.back();
  } else {
    EXPECT_TRUE(starts_with(lines.back(), "created song.tr with ")) << lines.back();
    EXPECT_TRUE(contains(lines.back(), lossy ? "% lossy comp in " : "% lossless comp in ")) << lines.back();
  }

  // With the correction file: the source, byte for byte.
  RunResult exact = untarsel({"song.tr", "exact.wav"}, dir.path);
  ASSERT_EQ(exact.exit_code, 0) << exact.err;
  EXPECT_TRUE(read_file(dir.file("exact.wav")) == source);
  lines = message_lines(exact.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(starts_with(lines.back(), "restored exact.wav in ")) << lines.back();
  EXPECT_TRUE(contains(lines.back(), has_correction || !lossy ? "(lossless comp: " : "(lossy comp: "))
      << lines.back();

  // Without it: the compressor's reconstruction within the sample range,
  // which meets crc.
  if (has_correction) {
    ASSERT_EQ(::rename(dir.file("song.trc").c_str(), dir.file("kept.trc").c_str()), 0);
  }
  RunResult alone = untarsel({"song.tr", "lossy.wav"}, dir.path);
  ASSERT_EQ(alone.exit_code, 0) << alone.err;
  Bytes expected(source.begin(), source.begin() + long(riff_length));
  const Bytes restored_pcm = lossy_pcm(h, ref.reconstructed);
  expected.insert(expected.end(), restored_pcm.begin(), restored_pcm.end());
  EXPECT_TRUE(read_file(dir.file("lossy.wav")) == expected);
  lines = message_lines(alone.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(contains(lines.back(), lossy ? "(lossy comp: " : "(lossless comp: ")) << lines.back();
}

INSTANTIATE_TEST_SUITE_P(Cases, HybridRoundTrip, testing::ValuesIn(cases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p) name += std::isalnum(uint8_t(*p)) ? *p : '_';
  return name;
});

}  // namespace
