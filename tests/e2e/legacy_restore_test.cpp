// untarsel restoring files of stream versions 1 and 2, written by the
// test-side writer: the restored samples and name, the result line, and
// damaged or unusable files (the right line and exit status, and nothing
// left behind that must go).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/files.h"
#include "support/legacy_writer.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/test_signal.h"

namespace {

LegacyFile legacy_file(const LegacySpec& spec, uint32_t frames, TestSignal signal = TestSignal::music) {
  const uint32_t coded = spec.channels == 1 ? 1 : 2;
  return write_legacy_file(spec, test_signal(signal, spec.bits, coded, frames, frames + spec.channels));
}

// What untarsel writes: the stored RIFF header, then the decoded samples.
Bytes restored_bytes(const LegacyFile& f) {
  Bytes out(f.bytes.begin(), f.bytes.begin() + long(f.riff_length));
  out.insert(out.end(), f.pcm.begin(), f.pcm.end());
  return out;
}

TEST(LegacyRestore, WrittenFilesRestoreToWhatTheWriterSays) {
  const struct {
    const char* what;
    LegacySpec spec;
    uint32_t frames;
    TestSignal signal;
    const char* kind;  // as the result line says it
  } cases[] = {
      {"version 1 stereo, several blocks", {1, 2, 16, 0}, 9000, TestSignal::music, "lossless"},
      {"version 1 mono, full-scale noise", {1, 1, 16, 0}, 8193, TestSignal::full_noise, "lossless"},
      {"version 1, 3 channels as stereo", {1, 3, 16, 0}, 2000, TestSignal::music, "lossless"},
      {"version 1, 12 bits", {1, 2, 12, 0}, 3000, TestSignal::extremes, "lossless"},
      {"version 2 lossless", {2, 1, 16, 0}, 3000, TestSignal::music, "lossless"},
      {"version 2 lossy stereo, 6 bits kept", {2, 2, 16, 6}, 9000, TestSignal::music, "lossy"},
      {"version 2 lossy mono, 1 bit kept", {2, 1, 16, 1}, 3000, TestSignal::full_noise, "lossy"},
      {"version 2 lossy, 8 bits, 3 kept", {2, 2, 8, 3}, 3000, TestSignal::extremes, "lossy"},
  };
  // These streams carry no checksum: every restore and verify says so after
  // its result line, so that it is not read as a check.
  const std::string unchecked = "x.tr carries no checksum: damage cannot be detected";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LegacyFile f = legacy_file(c.spec, c.frames, c.signal);
    TempDir dir;
    write_file(dir.file("x.tr"), f.bytes);
    RunResult r = untarsel({"x.tr"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = message_lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_TRUE(contains(lines[0], "restored x.wav in ")) << r.err;
    EXPECT_TRUE(contains(lines[0], std::string(" secs (") + c.kind + " comp: ")) << r.err;
    EXPECT_EQ(lines[1], unchecked);
    EXPECT_TRUE(read_file(dir.file("x.wav")) == restored_bytes(f));

    RunResult v = untarsel({"-v", "x.tr"}, dir.path);
    EXPECT_EQ(v.exit_code, 0) << v.err;
    lines = message_lines(v.err);
    ASSERT_EQ(lines.size(), 2u) << v.err;
    EXPECT_TRUE(contains(lines[0], "verified x.tr in ")) << v.err;
    EXPECT_EQ(lines[1], unchecked);
    RunResult out = untarsel({"x.tr", "-"}, dir.path);
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_TRUE(Bytes(out.out.begin(), out.out.end()) == restored_bytes(f));
  }
}

TEST(LegacyRestore, OutputNameTakesTheCaseOfTheCompressedFilesExtension) {
  const LegacyFile f = legacy_file({2, 2, 16, 4}, 500);
  const struct {
    const char* input;
    const char* output;
  } cases[] = {{"x.tr", "x.wav"},       {"LOUD.TR", "LOUD.WAV"},     {"Mixed.TR", "Mixed.WAV"},
               {"A1.tr", "A1.wav"},     {"LIVE_01.tr", "LIVE_01.wav"}, {"日本語.tr", "日本語.wav"}};
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.file(c.input), f.bytes);
    RunResult r = untarsel({"-d", c.input}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << c.input << "\n" << r.err;
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{c.output}) << c.input;
    EXPECT_TRUE(read_file(dir.file(c.output)) == restored_bytes(f)) << c.input;
  }
}

// Only a version 3 hybrid stream takes a correction file: one beside an
// older lossy file is neither read nor shown, and -d leaves it.
TEST(LegacyRestore, ACorrectionFileBesideItIsNotUsed) {
  const LegacyFile f = legacy_file({2, 2, 16, 4}, 2000);
  TempDir dir;
  write_file(dir.file("x.tr"), f.bytes);
  const Bytes junk(100, 0x5A);
  write_file(dir.file("x.trc"), junk);
  RunResult r = untarsel({"-d", "x.tr"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(contains(r.err, "(+.trc)")) << r.err;
  EXPECT_TRUE(contains(r.err, " secs (lossy comp: ")) << r.err;
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"x.trc", "x.wav"}));
  EXPECT_TRUE(read_file(dir.file("x.wav")) == restored_bytes(f));
  EXPECT_TRUE(read_file(dir.file("x.trc")) == junk);
}

// A stream that ends early keeps what it restored up to there, like a file
// that fails its checksum: the stored RIFF header and the frames decoded
// before the damage. The source stays even with -d.
TEST(LegacyRestore, DamagedStreamsEndEarly) {
  const uint32_t frames = 6000;
  for (const LegacySpec& spec : {LegacySpec{1, 1, 16, 0}, LegacySpec{2, 2, 16, 5}}) {
    const LegacyFile f = legacy_file(spec, frames);
    const Bytes whole = restored_bytes(f);
    const size_t audio = f.audio_offset;
    const size_t middle = audio + (f.bytes.size() - audio) / 2;
    Bytes cut(f.bytes.begin(), f.bytes.begin() + long(middle));
    // Sixteen 0xFF bytes: whatever word they begin in, a word of channel 0
    // then meets 25 1-bits in a row.
    Bytes ones = f.bytes;
    std::fill(ones.begin() + long(middle), ones.begin() + long(middle) + 16, 0xFF);
    const struct {
      const char* what;
      Bytes tr;
    } cases[] = {{"cut in the middle", cut}, {"a run of 1-bits", ones}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (spec.channels == 1 ? ", mono" : ", stereo"));
      TempDir dir;
      write_file(dir.file("x.tr"), c.tr);
      RunResult r = untarsel({"-d", "x.tr"}, dir.path);
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_EQ(message_lines(r.err), std::vector<std::string>{"CRC error detected, file not correctly uncompressed!!"});
      EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"x.tr", "x.wav"}));
      const Bytes restored = read_file(dir.file("x.wav"));
      EXPECT_GT(restored.size(), f.riff_length);
      EXPECT_LT(restored.size(), whole.size());
      // Only the last frame written can hold bits from past the damage.
      const size_t exact = restored.size() - (spec.channels == 1 ? 2 : 4);
      EXPECT_TRUE(std::equal(restored.begin(), restored.begin() + long(exact), whole.begin()));

      RunResult v = untarsel({"-v", "x.tr"}, dir.path);
      EXPECT_EQ(v.exit_code, 1) << v.err;
      EXPECT_EQ(message_lines(v.err), std::vector<std::string>{"CRC error detected, file does not verify!!"});
    }
  }
}

// Flipped bits may still decode every frame (these streams have no
// checksum: the result line is then followed by the word that says so) or
// end early; never a crash or a hang.
TEST(LegacyRestore, FlippedBitsGiveOneLineAndAnExitStatus) {
  const LegacyFile f = legacy_file({1, 2, 16, 0}, 3000);
  TestRandom rng{29};
  for (int trial = 0; trial < 12; ++trial) {
    Bytes bad = f.bytes;
    for (int i = 0; i <= trial % 4; ++i) {
      const size_t at = f.audio_offset + rng.next() % (bad.size() - f.audio_offset);
      bad[at] = uint8_t(bad[at] ^ (1u << (rng.next() % 8)));
    }
    TempDir dir;
    write_file(dir.file("x.tr"), bad);
    RunResult r = untarsel({"x.tr"}, dir.path);
    ASSERT_FALSE(r.timed_out);
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.err;
    const std::vector<std::string> lines = message_lines(r.err);
    ASSERT_EQ(lines.size(), r.exit_code == 1 ? 1u : 2u) << r.err;
    if (r.exit_code == 1)
      EXPECT_EQ(lines[0], "CRC error detected, file not correctly uncompressed!!");
    else
      EXPECT_TRUE(contains(lines[0], "restored x.wav in ")) << lines[0];
    EXPECT_GT(read_file(dir.file("x.wav")).size(), f.riff_length);
  }
}

TEST(LegacyRestore, FilesTheseVersionsCannotDescribeAreNotValid) {
  const LegacyFile stereo = legacy_file({1, 2, 16, 0}, 500);
  const LegacyFile v2 = legacy_file({2, 1, 16, 3}, 500);
  // Offsets in the writer's stored RIFF header: the "fmt " chunk at 12, its
  // channel count at 22 and bits per sample at 34.
  auto edited = [](const LegacyFile& f, size_t at, uint16_t value) {
    Bytes b = f.bytes;
    b[at] = uint8_t(value);
    b[at + 1] = uint8_t(value >> 8);
    return b;
  };
  Bytes without_riff(stereo.bytes.begin() + long(stereo.riff_length), stereo.bytes.end());
  // The walk ends at "data", so a "fmt " after it is never seen.
  Bytes data_first = stereo.bytes;
  data_first.erase(data_first.begin() + 12, data_first.begin() + 36);
  const struct {
    const char* what;
    Bytes tr;
  } cases[] = {
      {"no stored RIFF header", without_riff},
      {"0 channels", edited(stereo, 22, 0)},
      {"data before fmt", data_first},
      {"17 bits per sample", edited(v2, 34, 17)},
      {"24 bits per sample", edited(stereo, 34, 24)},
      {"version 1 header only", Bytes(stereo.bytes.begin(), stereo.bytes.begin() + long(stereo.audio_offset))},
      {"shorter than the RIFF header and 36 bytes",
       Bytes(v2.bytes.begin(), v2.bytes.begin() + long(v2.riff_length + STREAM_HEADER_SIZE - 1))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("x.tr"), c.tr);
    RunResult r = untarsel({"-d", "x.tr"}, dir.path);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(message_lines(r.err), std::vector<std::string>{"x.tr is not a valid Tarsel file!"});
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"x.tr"});
    EXPECT_TRUE(read_file(dir.file("x.tr")) == c.tr);
  }
}

}  // namespace
