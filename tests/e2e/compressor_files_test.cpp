// What tarsel writes for each source: the exact compressed file in both
// fast modes, the stored header per mode and format, trailing data, raw
// sources, refused sources, time stamps, -d, full disks, and the refusal to
// overwrite the source itself; after every failure nothing is left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "support/files.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/tr_fixture.h"

namespace {

// Runs the compressor on sources built in memory and compares exit code, messages, output bytes
// and leftover directory entries with fixed expectations. Most tests go through pack(), which
// works in its own temporary directory and hands back everything needed afterwards; restored()
// sends the compressed bytes through the decompressor to prove a round trip. Tests that need
// links, pipes, time stamps or raw input set up a directory themselves. The 16 bytes of 0xFF
// defined here are what the stream puts between the coded audio and any bytes that followed it in
// the source.
const Bytes MARKER(16, 0xFF);

Bytes joined(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Compresses `source` as dir/in.<ext> with `options`; returns the result.
struct Packed {
  RunResult run;
  Bytes tr;
  std::vector<std::string> left;  // directory entries afterwards
};

// The output name is fixed as out.tr, so a failed run must leave exactly the source name in
// `left`. The extension of `name` matters, because the stream header stores it.
Packed pack(const Bytes& source, const std::vector<std::string>& options,
            const std::string& name = "in.wav", RunOptions run_options = {}) {
  TempDir dir;
  write_file(dir.file(name), source);
  // Options come first, then the source, then the output; a later name would otherwise be taken
  // for another argument.
  std::vector<std::string> args = options;
  args.push_back(name);
  args.push_back("out.tr");
  Packed p;
  p.run = tarsel(args, dir.path, run_options);
  // File and directory listing are both read before the function returns, while the temporary
  // directory is still in scope. Tests of failing runs look at `left` and the messages, not at
  // `tr`.
  p.tr = read_file(dir.file("out.tr"));
  p.left = list_dir(dir.path);
  return p;
}

Bytes restored(const Bytes& tr) {
  TempDir dir;
  write_file(dir.file("x.tr"), tr);
  RunResult r = untarsel({"x.tr", "x.out"}, dir.path);
  // A function that returns a value can't use ASSERT_EQ, so a failed decompression is recorded
  // here and the caller's comparison still runs.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return read_file(dir.file("x.out"));
}

// make_tr builds the source and the expected stream from one spec, independently of the program
// under test. Comparing with it catches a change of format that a round trip alone would miss,
// since both programs could change together.
TEST(CompressorFiles, FastModesWriteExactlyTheStream) {
  // The block sizes named below are the most whole frames that fit in 16384 bytes: 16384 / 4 =
  // 4096, 16384 / 6 gives 2730, 16384 / 3 gives 5461 and 16384 / 2 = 8192. 18-bit and 20-bit
  // samples take three bytes as well, so they share the 24-bit sizes. One frame more, such as
  // 4097, forces a second block holding a single frame.
  struct Case {
    int channels, bits;
    uint32_t frames;
  };
  // Sizes around the block sizes (4096 stereo 16-bit, 2730 stereo 24-bit,
  // 5461 mono 24-bit, 8192 mono 16-bit).
  const Case cases[] = {
      {2, 16, 0},    {2, 16, 1},    {2, 16, 4096}, {2, 16, 4097}, {1, 16, 8193}, {2, 18, 2731},
      {1, 18, 100},  {2, 20, 2730}, {1, 20, 5462}, {2, 24, 2731}, {1, 24, 5461}, {1, 24, 1},
  };
  for (bool very_fast : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.channels << "ch " << c.bits << "bit " << c.frames
                                      << (very_fast ? " -ff" : " -f"));
      TrSpec spec;
      spec.wav.channels = c.channels;
      spec.wav.bits = c.bits;
      spec.wav.frames = c.frames;
      spec.wav.signal = WavSpec::Signal::noise;
      // The spec and the option passed to pack must name the same mode, or the streams would
      // differ for that reason alone.
      spec.very_fast = very_fast;
      const TrFile expected = make_tr(spec);
      Packed p = pack(expected.source, {very_fast ? "-ff" : "-f"});
      EXPECT_EQ(p.run.exit_code, 0) << p.run.err;
      EXPECT_TRUE(p.tr == expected.tr) << "compressed file differs";
      EXPECT_TRUE(restored(p.tr) == expected.source) << "round trip differs";
    }
  }
}

// The expected flags are written as whole numbers, so a stray bit fails the test too. Rows that
// differ in one option show its effect: -j0 turns 0xFC10 into 0xBC10, which clears 0x4000, and -h
// turns it into 0xF410, which clears 0x0800.
TEST(CompressorFiles, StoredHeaderPerModeAndFormat) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    int channels, bits;
    uint16_t flags;
    // Low bits dropped from three-byte samples. In these rows it is 24 minus the depth up to 20
    // bits, so 18 gives 6 and 20 gives 4; the 21-bit and 24-bit rows stay at 4 and carry the extra
    // flag 0x0040 instead.
    int16_t shift;
  };
  const Case cases[] = {
      {"default stereo", {}, 2, 16, 0xFC10, 0},
      {"high stereo", {"-h"}, 2, 16, 0xF410, 0},
      {"default -j0", {"-j0"}, 2, 16, 0xBC10, 0},
      {"fast", {"-f"}, 2, 16, 0x0000, 0},
      {"very fast", {"-ff"}, 2, 16, 0x0002, 0},
      {"default mono", {}, 1, 16, 0x2411, 0},
      {"high mono", {"-h"}, 1, 16, 0xA411, 0},
      {"very fast mono", {"-f", "-f"}, 1, 16, 0x0003, 0},
      {"fast 18-bit", {"-f"}, 2, 18, 0x0020, 6},
      {"fast 20-bit", {"-f"}, 2, 20, 0x0020, 4},
      {"fast 21-bit", {"-f"}, 2, 21, 0x0060, 4},
      {"fast 24-bit mono", {"-f"}, 1, 24, 0x0061, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Packed p = pack(wav_with_frames(500, c.channels, c.bits), c.options);
    // A failed run has no header worth decoding, so the rest of the test stops here.
    ASSERT_EQ(p.run.exit_code, 0) << p.run.err;
    StreamHeader h = stream_header_of(p.tr);
    // 12 bytes of RIFF preamble, 24 of fmt chunk and 8 of data chunk header: 12 + 24 + 8 = 44.
    EXPECT_EQ(stream_header_offset(p.tr), 44u);
    EXPECT_EQ(h.version, 3);
    EXPECT_EQ(h.chunk_size, 28u);
    EXPECT_EQ(h.flags, c.flags);
    EXPECT_EQ(h.shift, c.shift);
    EXPECT_EQ(h.hybrid_bits, 0);
    EXPECT_EQ(h.total_samples, 500u);
    EXPECT_EQ(h.source_crc, 0u);
    // The explicit length 4 keeps the closing zero byte in the comparison; without it the literal
    // would end at "wav".
    EXPECT_EQ(std::string(h.extension, 4), std::string("wav\0", 4));
    EXPECT_EQ(h.extra_count, 0);
  }
  // The source's own extension is stored, whatever it is.
  for (const char* name : {"in.Wv", "in.x", "in.ABC"}) {
    Packed p = pack(wav_with_frames(5), {"-f"}, name);
    ASSERT_EQ(p.run.exit_code, 0) << p.run.err;
    StreamHeader h = stream_header_of(p.tr);
    // The text after the dot is padded with zero bytes to the four-byte field, so "x" becomes x
    // and three zeros. Letter case is kept as given.
    std::string expected = std::strchr(name, '.') + 1;
    expected.resize(4, '\0');
    EXPECT_EQ(std::string(h.extension, 4), expected) << name;
  }
}

TEST(CompressorFiles, DataAfterTheAudio) {
  struct Case {
    const char* what;
    uint32_t frames;
    // Replaces the length written in the data chunk header without changing the bytes that follow.
    // With 50 stereo 16-bit frames the real length is 200, so 202 claims two of the three trailing
    // bytes as audio; they make no whole frame and must come back as trailing data.
    int32_t data_length;  // -1: the real length
    Bytes trailing;       // bytes after the samples in the source
    uint32_t total_samples;
    Bytes stored_after_audio;
  };
  const Bytes hundred(100, 0x5A);
  const Case cases[] = {
      {"nothing after the audio", 50, -1, {}, 50, {}},
      {"100 bytes", 50, -1, hundred, 50, joined(MARKER, hundred)},
      {"data length not whole frames", 50, 202, {7, 8, 9}, 50, joined(MARKER, Bytes{7, 8, 9})},
      // No whole frame: no audio at all, every byte after the chunk header kept.
      {"data chunk of 3 bytes", 0, 3, {1, 2, 3, 4, 5}, 0, joined(MARKER, Bytes{1, 2, 3, 4, 5})},
      {"empty data chunk, bytes after", 0, 0, {1}, 0, joined(MARKER, Bytes{1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WavSpec spec;
    spec.frames = c.frames;
    spec.trailing = c.trailing;
    spec.data_size_override = c.data_length;
    const Bytes source = make_wav(spec);
    Packed p = pack(source, {"-f"});
    ASSERT_EQ(p.run.exit_code, 0) << p.run.err;
    EXPECT_EQ(stream_header_of(p.tr).total_samples, c.total_samples);
    // Without trailing bytes the marker must be absent, so the end of the file is compared with it
    // the other way round.
    if (c.stored_after_audio.empty()) {
      EXPECT_NE(tail_of(p.tr, 16), MARKER);
    } else {
      EXPECT_EQ(tail_of(p.tr, c.stored_after_audio.size()), c.stored_after_audio);
    }
    // With no whole frame there is no coded audio at all: 44 bytes up to the stream header, 36 for
    // that header, then marker and trailing bytes. The row with five trailing bytes gives 44 + 36
    // + 21 = 101.
    if (c.frames == 0) {
      EXPECT_EQ(p.tr.size(), 44 + 36 + c.stored_after_audio.size());
    }
    EXPECT_TRUE(restored(p.tr) == source);
  }
}

TEST(CompressorFiles, RawSources) {
  Bytes ten;
  // The products wrap at 256, giving distinct values: 1, 38, 75 and so on up to 41 and 78. The two
  // bytes left over from the ten-byte stereo row are therefore 41 and 78, which can't be confused
  // with earlier ones.
  for (uint8_t i = 0; i < 10; ++i) ten.push_back(uint8_t(i * 37 + 1));
  Bytes pipe_source(4097);
  for (size_t i = 0; i < pipe_source.size(); ++i) pipe_source[i] = uint8_t(i * 13);
  struct Case {
    const char* what;
    std::vector<std::string> options;
    Bytes source;
    bool piped;
    // Whole frames only, at 4 bytes stereo and 2 bytes mono: 10 bytes make 2 stereo frames with 2
    // bytes over, 9 bytes make 4 mono frames with 1 over, and 4097 bytes make 1024 stereo frames
    // with 1 over.
    uint32_t total_samples;
    Bytes extra;
  };
  const Case cases[] = {
      {"stereo, 10 bytes", {"-r2", "-f"}, ten, false, 2, {ten[8], ten[9]}},
      {"mono, 9 bytes", {"-r1", "-ff"}, Bytes(ten.begin(), ten.begin() + 9), false, 4, {ten[8]}},
      {"stereo, 3 bytes", {"-r2", "-f"}, Bytes(ten.begin(), ten.begin() + 3), false, 0,
       {ten[0], ten[1], ten[2]}},
      {"stereo pipe, 4097 bytes", {"-r2", "-f"}, pipe_source, true, 1024, {pipe_source[4096]}},
      {"mono pipe, 3 bytes", {"-r1", "-f"}, Bytes(ten.begin(), ten.begin() + 3), true, 1, {ten[2]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Written in the piped rows too, although those read the same bytes from standard input
    // through "-".
    write_file(dir.file("in.pcm"), c.source);
    std::vector<std::string> args = c.options;
    RunOptions options;
    options.cwd = dir.path;
    options.stderr_terminal = true;  // where progress is shown
    if (c.piped) {
      options.stdin_data.assign(c.source.begin(), c.source.end());
      args.push_back("-");
    } else {
      args.push_back("in.pcm");
    }
    args.push_back("out.tr");
    RunResult r = run_program(TARSEL_BIN, args, options);
    // A nonzero exit would leave no stream to decode below.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // A pipe has no length, so no progress can be shown.
    EXPECT_EQ(contains(r.err, "% done"), !c.piped && c.total_samples != 0) << r.err;
    Bytes tr = read_file(dir.file("out.tr"));
    StreamHeader h = stream_header_of(tr);
    // A raw source has no RIFF preamble to store, so the stream header opens the file.
    EXPECT_EQ(stream_header_offset(tr), 0u);
    EXPECT_TRUE(h.flags & FLAG_RAW);
    EXPECT_EQ(h.shift, 0);
    EXPECT_EQ(h.total_samples, c.total_samples);
    // The next line reads extra_count bytes from the header's array, so a wrong count has to end
    // the test before that.
    ASSERT_EQ(h.extra_count, int(c.extra.size()));
    EXPECT_EQ(Bytes(h.extra_bytes, h.extra_bytes + h.extra_count), c.extra);
    // Standard input has no extension to take over, hence "raw"; a named file stores its own.
    EXPECT_EQ(std::string(h.extension, 3), c.piped ? "raw" : "pcm");
    // The incomplete last frame of a raw source travels in the header's extra bytes, so no marker
    // follows the audio as it does for a WAV file.
    EXPECT_NE(tail_of(tr, 16), MARKER);
    EXPECT_TRUE(restored(tr) == c.source);
  }
  // Nothing at all to code.
  for (bool piped : {false, true}) {
    TempDir dir;
    write_file(dir.file("in.pcm"), {});
    RunOptions options;
    options.cwd = dir.path;
    RunResult r = run_program(TARSEL_BIN, {"-r2", "-f", piped ? "-" : "in.pcm", "out.tr"}, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(message_lines(r.err), std::vector<std::string>{"raw file contained no data!"});
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"in.pcm"});
  }
}

// A raw source whose length gives more frames than the header stores is
// refused before anything is coded; -d keeps it. (Sparse files: the length
// costs no disk.)
TEST(CompressorFiles, RawSourceLongerThanTheHeaderStores) {
  struct Case {
    const char* channels;
    uint64_t length;
  };
  const Case cases[] = {
      {"-r1", 2 * (uint64_t(1) << 32) + 2},  // 2^32 + 1 frames
      {"-r2", 4 * (uint64_t(1) << 32)},      // 2^32 frames
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    TempDir dir;
    write_file(dir.file("big.raw"), Bytes(16, 1));
    ASSERT_EQ(::truncate(dir.file("big.raw").c_str(), off_t(c.length)), 0);
    RunResult r = tarsel({"-y", "-d", c.channels, "big.raw"}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(message_lines(r.err),
              std::vector<std::string>{"big.raw is too long, a Tarsel file holds at most 4294967295 frames!"});
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"big.raw"});
  }
}

TEST(CompressorFiles, RefusedSourcesLeaveNothing) {
  WavSpec base;
  base.frames = 40;
  const Bytes good = make_wav(base);
  auto patched16 = [&](size_t at, uint16_t v) {
    Bytes b = good;
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
    return b;
  };
  // The sample rate: -b24 gives a target of 0 above 12288000 Hz.
  auto with_rate = [&](uint32_t rate) {
    WavSpec s = base;
    s.rate = rate;
    return make_wav(s);
  };
  Bytes data_first(good.begin(), good.begin() + 12);
  data_first.insert(data_first.end(), good.begin() + 36, good.end());
  data_first.insert(data_first.end(), good.begin() + 12, good.begin() + 36);
  WavSpec claims_more = base;
  claims_more.data_size_override = 4 * 60;
  // The placeholder lengths of a pipe's writer, in a regular file: damaged.
  WavSpec placeholder = base;
  placeholder.riff_size_override = 0xFFFFFFFF;
  placeholder.data_size_override = 0xFFFFFFFF;
  WavSpec extensible_float = base;
  extensible_float.sub_format = WavSpec::SubFormat::ieee_float;
  // 18 bits stated, but some samples use the low bits the stream drops.
  WavSpec eighteen = base;
  eighteen.bits = 18;
  Bytes wide = make_wav(eighteen);
  wide[44 + 3 * 33] |= 0x01;
  // 23 bits stated, one sample using the lowest bit (mono: 3 bytes a frame).
  WavSpec twenty_three = base;
  twenty_three.bits = 23;
  twenty_three.channels = 1;
  Bytes wide_23 = make_wav(twenty_three);
  wide_23[44 + 3 * 17] |= 0x01;
  // A chunk that claims more bytes than the file has left (54 bytes in all).
  Bytes junk_past_end(good.begin(), good.begin() + 36);
  for (uint8_t b : Bytes{'J', 'U', 'N', 'K', 0x88, 0x13, 0x00, 0x00}) junk_past_end.push_back(b);
  junk_past_end.resize(54, 0);
  const std::string not_valid = "in.wav is not a valid .WAV file!";
  // An unsupported source: the refusal, and what was found and is taken.
  auto unsupported = [](const std::string& found) {
    return std::vector<std::string>{"in.wav is an unsupported .WAV format!", found};
  };
  const std::string takes = "; tarsel takes 16- to 24-bit integer PCM, mono or stereo";
  struct Case {
    const char* what;
    Bytes source;
    std::vector<std::string> options;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"not a RIFF file", Bytes(100, 'x'), {"-f"}, {not_valid}},
      {"short file", Bytes(good.begin(), good.begin() + 20), {"-f"}, {not_valid}},
      {"data before fmt", data_first, {"-f"}, {not_valid}},
      {"chunk body past the end of the file", junk_past_end, {"-f"}, {not_valid}},
      {"format tag 3", patched16(20, 3), {"-f"}, unsupported("16-bit float, 2 channels" + takes)},
      {"8-bit", patched16(34, 8), {"-f"}, unsupported("8-bit integer PCM, 2 channels" + takes)},
      {"32-bit", patched16(34, 32), {"-f"}, unsupported("32-bit integer PCM, 2 channels" + takes)},
      {"3 channels", patched16(22, 3), {"-f"}, unsupported("16-bit integer PCM, 3 channels" + takes)},
      {"block alignment 8", patched16(32, 8), {"-f"},
       unsupported("16-bit integer PCM in 4-byte samples, 2 channels; tarsel takes 16- to 24-bit integer PCM in "
                   "samples of up to 3 bytes")},
      {"fewer samples than stated", make_wav(claims_more), {"-f"},
       {"couldn't read all samples, file may be corrupt!!"}},
      {"placeholder lengths in a regular file", make_wav(placeholder), {"-f"},
       {"couldn't read all samples, file may be corrupt!!"}},
      {"extensible float", make_wav(extensible_float), {"-f"}, unsupported("16-bit float, 2 channels" + takes)},
      {"bits below the stated depth", wide, {"-ff"},
       {"in.wav has sample bits below its stated 18 bits, can't compress it losslessly!"}},
      // Hybrid streams drop those bits as well, also from the correction file.
      {"hybrid, bits below the stated depth", wide, {"-b320", "-c"},
       {"in.wav has sample bits below its stated 18 bits, can't compress it losslessly!"}},
      {"hybrid, bits below 23 bits", wide_23, {"-b4"},
       {"in.wav has sample bits below its stated 23 bits, can't compress it losslessly!"}},
      {"-b24 above 12288000 Hz", with_rate(12288001), {"-b24", "-c"},
       unsupported("16-bit integer PCM, 2 channels, 12288001 Hz; -b24 takes 1 to 12288000 Hz (-b4 to -b23 take any "
                   "rate)")},
      {"kbit/s at 0 Hz", with_rate(0), {"-b320"},
       unsupported("16-bit integer PCM, 2 channels, 0 Hz; -b320 takes 1 to 163840000 Hz (-b4 to -b23 take any rate)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Packed p = pack(c.source, c.options);
    EXPECT_EQ(p.run.exit_code, 1);
    EXPECT_EQ(message_lines(p.run.err), c.lines) << p.run.err;
    EXPECT_EQ(p.left, std::vector<std::string>{"in.wav"});
  }
}

// A kbit/s rate below the lowest one the hybrid code reaches for the
// source (3 bits per sample per channel) is used, and one line says so and
// gives that rate; a rate at or above it, and the bits-per-sample form,
// say nothing.
TEST(CompressorFiles, ARateBelowTheFloorIsUsedAndSaid) {
  auto wav = [](int channels, uint32_t rate) {
    WavSpec s;
    s.channels = channels;
    s.rate = rate;
    s.frames = 3000;
    return make_wav(s);
  };
  const Bytes cd = wav(2, 44100);
  struct Case {
    const char* what;
    Bytes source;
    std::vector<std::string> options;
    std::string line;  // empty: none
  };
  const Case cases[] = {
      {"CD stereo, -b128", cd, {"-b128"}, "-b128 is below the lowest rate for this source, about 265 kbit/s, which is used"},
      {"CD stereo, -b264 -c", cd, {"-b264", "-c"},
       "-b264 is below the lowest rate for this source, about 265 kbit/s, which is used"},
      {"CD stereo, -b265", cd, {"-b265"}, ""},
      {"CD stereo, -b4 (bits per sample)", cd, {"-b4"}, ""},
      {"96 kHz stereo, -b320", wav(2, 96000), {"-b320"},
       "-b320 is below the lowest rate for this source, about 576 kbit/s, which is used"},
      {"44.1 kHz mono, -b128", wav(1, 44100), {"-b128"},
       "-b128 is below the lowest rate for this source, about 132 kbit/s, which is used"},
      {"8 kHz mono, -b24", wav(1, 8000), {"-b24"}, ""},
      {"raw stereo, -b200", make_pcm(WavSpec{}), {"-r2", "-y", "-b200"},
       "-b200 is below the lowest rate for this source, about 265 kbit/s, which is used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Packed p = pack(c.source, c.options, c.options[0] == "-r2" ? "in.raw" : "in.wav");
    EXPECT_EQ(p.run.exit_code, 0) << p.run.err;
    EXPECT_FALSE(p.tr.empty());
    const std::vector<std::string> lines = message_lines(p.run.err);
    if (c.line.empty())
      EXPECT_FALSE(contains(p.run.err, "is below the lowest rate")) << p.run.err;
    else
      EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1) << p.run.err;
  }
}

TEST(CompressorFiles, OutputThatIsTheSource) {
  TempDir dir;
  const Bytes wav = wav_with_frames(30);
  write_file(dir.file("a.wav"), wav);
  ASSERT_EQ(::symlink("a.wav", dir.file("link.tr").c_str()), 0);
  ASSERT_EQ(::link(dir.file("a.wav").c_str(), dir.file("hard.tr").c_str()), 0);
  RunOptions piped_from_a;
  piped_from_a.stdin_file = dir.file("a.wav");
  struct Case {
    std::vector<std::string> args;
    RunOptions options;
    std::string line;
  };
  const Case cases[] = {
      {{"a.wav", "link.tr"}, {}, "can't write link.tr, it is the same file as a.wav!"},
      {{"a.wav", "hard.tr"}, {}, "can't write hard.tr, it is the same file as a.wav!"},
      {{"-", "hard.tr"}, piped_from_a, "can't write hard.tr, it is the same file as -!"},
      // The correction file would be the compressed file itself.
      {{"-b320", "-c", "a.wav", "x.trc"}, {}, "can't write x.trc, it is the same file as x.trc!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args{"-f", "-y"};
    if (c.args[0][0] == '-' && c.args[0].size() > 1) args = {"-y"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = tarsel(args, dir.path, c.options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(message_lines(r.err), std::vector<std::string>{c.line}) << r.err;
    EXPECT_EQ(read_file(dir.file("a.wav")), wav);
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"a.wav", "hard.tr", "link.tr"}));
  }
}

// A failed file removes only what it created: an output name that leads to
// a device or a pipe stays as it was.
TEST(CompressorFiles, FailureKeepsAnOutputThatIsNoRegularFile) {
  TempDir dir;
  write_file(dir.file("bad.wav"), Bytes(50, 'x'));
  ASSERT_EQ(::symlink("/dev/null", dir.file("null.tr").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("pipe.tr").c_str(), 0666), 0);
  // A reader, so that opening the FIFO for writing does not wait.
  const int reader = ::open(dir.file("pipe.tr").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"bad.wav", "null.tr"}, "bad.wav is not a valid .WAV file!"},
      // A pipe cannot be rewound for the final header: refused before the
      // source is read.
      {{"bad.wav", "pipe.tr"}, "can't write a compressed file to pipe.tr, it cannot seek!"},
      {{"a.wav", "pipe.tr"}, "can't write a compressed file to pipe.tr, it cannot seek!"},
  };
  write_file(dir.file("a.wav"), wav_with_frames(30));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args{"-f", "-y"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = tarsel(args, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(message_lines(r.err), std::vector<std::string>{c.line}) << r.err;
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("null.tr").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat(dir.file("pipe.tr").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    char drain[4096];
    while (::read(reader, drain, sizeof drain) > 0) {
    }
  }
  ::close(reader);
  // Without a reader the FIFO is refused as well, without waiting for one;
  // nothing comes out of it.
  RunOptions quick;
  quick.timeout_seconds = 10;
  RunResult r = tarsel({"-f", "-y", "a.wav", "pipe.tr"}, dir.path, quick);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(message_lines(r.err),
            std::vector<std::string>{"can't write a compressed file to pipe.tr, it cannot seek!"});
}

// An output argument that names an existing device (here through a link
// without an extension) is used as it is: no extension is added, and no
// regular file appears beside it. Both programs.
TEST(CompressorFiles, OutputThatNamesADeviceGetsNoExtension) {
  TempDir dir;
  write_file(dir.file("a.wav"), wav_with_frames(300));
  ASSERT_EQ(::symlink("/dev/null", dir.file("null").c_str()), 0);
  RunResult packed = tarsel({"-f", "-y", "a.wav", "null"}, dir.path);
  EXPECT_EQ(packed.exit_code, 0) << packed.err;
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"a.wav", "null"}));
  RunResult made = tarsel({"-f", "a.wav"}, dir.path);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  RunResult restored = untarsel({"-y", "a.tr", "null"}, dir.path);
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"a.tr", "a.wav", "null"}));
}

TEST(CompressorFiles, DeleteSourceAndCopyTimes) {
  TempDir dir;
  write_file(dir.file("a.wav"), wav_with_frames(30));
  write_file(dir.file("bad.wav"), Bytes(50, 'x'));
  struct timespec times[2] = {{1000000000, 250000000}, {1100000000, 500000000}};  // access, modify
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("a.wav").c_str(), times, 0), 0);

  RunResult r = tarsel({"-f", "-t", "-d", "a.wav"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The deletion is reported after the result line, so it is the last message.
  EXPECT_EQ(message_lines(r.err).back(), "deleted source file a.wav");
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"a.tr", "bad.wav"}));
  struct stat st;
  ASSERT_EQ(::stat(dir.file("a.tr").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
  // The nanoseconds are compared as well, so copying the time in whole seconds would fail here.
  EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);

  // A failed file keeps its source.
  r = tarsel({"-f", "-d", "bad.wav"}, dir.path);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(path_exists(dir.file("bad.wav")));
  // Without -t the output has its own time.
  write_file(dir.file("b.wav"), wav_with_frames(30));
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("b.wav").c_str(), times, 0), 0);
  r = tarsel({"-f", "b.wav"}, dir.path);
  ASSERT_EQ(::stat(dir.file("b.tr").c_str(), &st), 0);
  // The source was again given the old time, so a copied stamp would be equal and fail; a fresh
  // one is far later.
  EXPECT_GT(st.st_mtim.tv_sec, 1100000000);
}

TEST(CompressorFiles, FullDisk) {
  WavSpec spec;
  spec.frames = 20000;
  spec.signal = WavSpec::Signal::noise;
  spec.trailing = Bytes(3000, 0x42);
  spec.chunk_before_data = Bytes(8, 0);
  std::memcpy(spec.chunk_before_data.data(), "LIST", 4);
  const Bytes source = make_wav(spec);
  TrSpec tr_spec;
  tr_spec.wav = spec;
  const size_t full_size = make_tr(tr_spec).tr.size();
  struct Case {
    const char* what;
    int64_t limit;
  };
  const Case cases[] = {
      {"in the preamble", 4},
      {"in a chunk header", 30},
      {"in the stream header", 60},
      {"in the coded audio", 20000},
      {"in the trailing data", int64_t(full_size) - 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options;
    options.file_size_limit = c.limit;
    Packed p = pack(source, {"-f"}, "in.wav", options);
    EXPECT_EQ(p.run.exit_code, 1);
    EXPECT_EQ(message_lines(p.run.err),
              (std::vector<std::string>{"can't write Tarsel data, disk probably full!", "  (File too large)"}))
        << p.run.err;
    EXPECT_EQ(p.left, std::vector<std::string>{"in.wav"});
  }
  RunOptions roomy;
  roomy.file_size_limit = int64_t(full_size);
  EXPECT_EQ(pack(source, {"-f"}, "in.wav", roomy).run.exit_code, 0);
}

}  // namespace
