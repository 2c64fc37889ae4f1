// The correction file in both programs: untarsel pairing it with the .tr
// beside it (the suffix of its lines, -v, standard output, -d deleting it
// too, upper-case names), leaving it alone beside a stream whose decoding
// reads none, never taking the compressed file itself for it, refusing to
// restore over it; tarsel refusing a correction file that is the source and
// leaving none of an earlier file beside a new file that has none; and
// what goes wrong: a full disk while the correction stream is written, the
// .trc of another file, a truncated .trc. After every failure of tarsel both
// outputs are gone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "coding/older_layouts/older_hybrid_writer.h"
#include "coding/reference/reference_hybrid.h"
#include "support/files.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/tr_fixture.h"
#include "support/wav_fixture.h"

namespace {

const std::string CRC_ERROR = "CRC error detected, file not correctly uncompressed!!";

WavSpec song_spec(uint32_t frames = 20000, WavSpec::Signal signal = WavSpec::Signal::music, uint32_t seed = 1) {
  WavSpec s;
  s.frames = frames;
  s.signal = signal;
  s.seed = seed;
  return s;
}

// A directory with song.wav (or `source`) compressed by `options` into
// song.tr (and song.trc with -c).
struct Compressed {
  TempDir dir;
  Bytes source, tr, trc;
};

void compress(Compressed& c, const WavSpec& spec, std::vector<std::string> options,
              const std::string& source = "song.wav") {
  c.source = make_wav(spec);
  write_file(c.dir.file(source), c.source);
  options.push_back(source);
  const RunResult r = tarsel(options, c.dir.path);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  c.tr = read_file(c.dir.file("song.tr"));
  c.trc = read_file(c.dir.file("song.trc"));
}

bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

std::string last_line(const RunResult& r) {
  const std::vector<std::string> lines = message_lines(r.err);
  return lines.empty() ? std::string() : lines.back();
}

TEST(HybridFiles, TheCorrectionFileInEveryLine) {
  Compressed c;
  compress(c, song_spec(), {"-b320", "-c"});
  ASSERT_FALSE(c.trc.empty());
  const std::string& dir = c.dir.path;

  RunResult r = untarsel({"-v", "song.tr"}, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "\nverifying song.tr (+.trc),")) << r.err;
  EXPECT_TRUE(starts_with(last_line(r), "verified song.tr (+.trc) in ")) << r.err;

  RunOptions to_file;
  to_file.stdout_file = c.dir.file("piped.wav");
  r = untarsel({"song.tr", "-"}, dir, to_file);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "\nunpacking song.tr (+.trc) to stdout,")) << r.err;
  EXPECT_TRUE(starts_with(last_line(r), "unpacked song.tr (+.trc) in ")) << r.err;
  EXPECT_TRUE(read_file(c.dir.file("piped.wav")) == c.source);

  // -d deletes the correction file too, each with its own line.
  ASSERT_EQ(::rename(c.dir.file("song.wav").c_str(), c.dir.file("original.wav").c_str()), 0);
  r = untarsel({"-d", "song.tr"}, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = message_lines(r.err);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(starts_with(lines[lines.size() - 3], "restored song.wav in ")) << r.err;
  EXPECT_EQ(lines[lines.size() - 2], "deleted source file song.tr");
  EXPECT_EQ(lines[lines.size() - 1], "deleted source file song.trc");
  EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"original.wav", "piped.wav", "song.wav"}));
  EXPECT_TRUE(read_file(c.dir.file("song.wav")) == c.source);

  // Without it: no suffix, and -d leaves nothing else to delete.
  write_file(c.dir.file("song.tr"), c.tr);
  r = untarsel({"-v", "song.tr"}, dir);
  EXPECT_TRUE(contains(r.err, "\nverifying song.tr,")) << r.err;
  EXPECT_TRUE(starts_with(last_line(r), "verified song.tr in ")) << r.err;
}

// Both outputs take the case of the source's extension, and untarsel finds
// the correction file in the case of the compressed file's: a name without
// lower-case letters ("LIVE_01", none at all in "日本語") still gives ".tr"
// and ".trc" from a ".wav", so that a pattern such as '*.tr' finds them.
TEST(HybridFiles, BothOutputsTakeTheCaseOfTheSourcesExtension) {
  const struct {
    const char* source;
    const char* tr;
    const char* trc;
    const char* suffix;
  } cases[] = {
      {"SONG.WAV", "SONG.TR", "SONG.TRC", " (+.TRC)"},
      {"LIVE_01.wav", "LIVE_01.tr", "LIVE_01.trc", " (+.trc)"},
      {"日本語.wav", "日本語.tr", "日本語.trc", " (+.trc)"},
      {"Take.WAV", "Take.TR", "Take.TRC", " (+.TRC)"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.source);
    Compressed c;
    compress(c, song_spec(5000), {"-b320", "-c"}, k.source);
    EXPECT_EQ(list_dir(c.dir.path), (std::vector<std::string>{k.tr, k.trc, k.source}));
    const std::string pattern = std::string("*") + (k.tr + std::string(k.tr).rfind('.'));
    RunResult r = untarsel({"-v", pattern}, c.dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(starts_with(last_line(r), std::string("verified ") + k.tr + k.suffix + " in ")) << r.err;
  }
}

// Only a regular file is a correction file: a directory or a FIFO of that
// name is passed over (a FIFO would keep the restore waiting for a writer),
// and the lossy stream alone is restored.
TEST(HybridFiles, ACorrectionNameThatIsNoRegularFileIsNotRead) {
  Compressed c;
  compress(c, song_spec(), {"-b320"});
  ASSERT_TRUE(c.trc.empty());
  const RunResult alone = untarsel({"-y", "song.tr", "alone.wav"}, c.dir.path);
  ASSERT_EQ(alone.exit_code, 0) << alone.err;
  for (const char* kind : {"directory", "FIFO"}) {
    SCOPED_TRACE(kind);
    const std::string trc = c.dir.file("song.trc");
    ASSERT_EQ(kind == std::string("FIFO") ? ::mkfifo(trc.c_str(), 0600) : ::mkdir(trc.c_str(), 0700), 0);
    RunOptions options;
    options.cwd = c.dir.path;
    options.timeout_seconds = 10;
    const RunResult r = run_program(UNTARSEL_BIN, {"-y", "song.tr", "back.wav"}, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(last_line(r), "lossy comp")) << r.err;
    EXPECT_EQ(read_file(c.dir.file("back.wav")), read_file(c.dir.file("alone.wav")));
    ::remove(trc.c_str());
  }
}

// Streams whose decoding reads no correction stream: the very fast hybrid
// form even with FLAG_NEW_CODING, the older fast hybrid form, and the passes
// fed by the fast code. A correction file beside them is left alone, and the
// lossy samples are checked against crc.
TEST(HybridFiles, ACorrectionFileBesideAStreamThatReadsNone) {
  const WavSpec spec = song_spec(6000);
  const Bytes pcm = make_pcm(spec), wav = make_wav(spec);
  const Bytes riff(wav.begin(), wav.begin() + long(wav.size() - pcm.size()));
  std::vector<int32_t> values;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) values.push_back(int16_t(uint16_t(pcm[i] | pcm[i + 1] << 8)));

  struct Form {
    const char* what;
    uint32_t flags;
    int16_t hybrid_bits;
    std::vector<uint8_t> main;
    std::vector<int32_t> reconstructed;
    uint32_t crc;
  };
  std::vector<Form> forms;
  {
    const OlderHybridStream s = write_older_hybrid(OlderHybridForm::very_fast, 2, 6, values);
    forms.push_back({"very fast hybrid with FLAG_NEW_CODING", FLAG_FAST | FLAG_NEW_CODING, 6, s.main,
                     s.reconstructed, s.crc});
  }
  {
    const OlderHybridStream s = write_older_hybrid(OlderHybridForm::fast, 2, 7, values);
    forms.push_back({"fast hybrid", 0, 7, s.main, s.reconstructed, s.crc});
  }
  {
    RefHybridOptions o;
    o.flags = FLAG_PASSES | FLAG_TERMS_7;
    o.hybrid_bits = 8;
    o.fast_words = true;
    const RefHybridStream s = reference_hybrid_encode(o, pcm);
    forms.push_back({"passes fed by the fast code", o.flags, 8, s.main, s.reconstructed, s.crc});
  }
  const Bytes other_trc(5000, 0x5A);
  for (const Form& f : forms) {
    SCOPED_TRACE(f.what);
    StreamHeader h = new_stream_header();
    h.flags = uint16_t(f.flags);
    h.hybrid_bits = f.hybrid_bits;
    h.total_samples = spec.frames;
    h.crc = f.crc;
    h.source_crc = f.crc ^ 1;  // lossy
    std::memcpy(h.extension, "wav", 3);
    Bytes tr = riff;
    tr.resize(riff.size() + STREAM_HEADER_SIZE);
    set_header(tr, riff.size(), h);
    tr.insert(tr.end(), f.main.begin(), f.main.end());
    Bytes expected = riff;
    for (int32_t v : f.reconstructed) {
      const int32_t s = std::clamp(v, -32768, 32767);
      expected.push_back(uint8_t(s));
      expected.push_back(uint8_t(s >> 8));
    }

    TempDir dir;
    write_file(dir.file("x.tr"), tr);
    write_file(dir.file("x.trc"), other_trc);
    RunResult r = untarsel({"-d", "x.tr"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "\nrestoring x.wav,")) << r.err;
    const std::vector<std::string> lines = message_lines(r.err);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(starts_with(lines[lines.size() - 2], "restored x.wav in ")) << r.err;
    EXPECT_TRUE(contains(lines[lines.size() - 2], "(lossy comp: ")) << r.err;
    EXPECT_EQ(lines.back(), "deleted source file x.tr");
    EXPECT_TRUE(read_file(dir.file("x.wav")) == expected);
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"x.trc", "x.wav"}));
    EXPECT_TRUE(read_file(dir.file("x.trc")) == other_trc);
  }
}

// The compressed file itself is never its own correction file: named with
// the correction extension, or with a .trc beside it that links to it.
TEST(HybridFiles, TheCompressedFileIsNoCorrectionFile) {
  Compressed c;
  compress(c, song_spec(), {"-b320", "-c"});
  const std::string& dir = c.dir.path;
  ASSERT_EQ(::rename(c.dir.file("song.tr").c_str(), c.dir.file("x.trc").c_str()), 0);
  RunResult r = untarsel({"x.trc", "lossy.wav"}, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "(lossy comp: ")) << r.err;
  const Bytes lossy = read_file(c.dir.file("lossy.wav"));
  EXPECT_EQ(lossy.size(), c.source.size());
  EXPECT_FALSE(lossy == c.source);

  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    TempDir d;
    write_file(d.file("song.tr"), c.tr);
    if (hard) {
      ASSERT_EQ(::link(d.file("song.tr").c_str(), d.file("song.trc").c_str()), 0);
    } else {
      ASSERT_EQ(::symlink("song.tr", d.file("song.trc").c_str()), 0);
    }
    r = untarsel({"-d", "song.tr"}, d.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "\nrestoring song.wav,")) << r.err;
    EXPECT_TRUE(read_file(d.file("song.wav")) == lossy);
    // Deleted as the source, never again as a correction file.
    EXPECT_EQ(last_line(r), "deleted source file song.tr");
  }
}

TEST(HybridFiles, OutputsThatAreTheCorrectionFileAreRefused) {
  Compressed c;
  compress(c, song_spec(3000), {"-b320", "-c"});
  const std::string& dir = c.dir.path;
  RunResult r = untarsel({"-y", "song.tr", "song.trc"}, dir);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(message_lines(r.err), std::vector<std::string>{"can't restore song.trc over its correction file!"});
  EXPECT_TRUE(read_file(c.dir.file("song.trc")) == c.trc);
  RunOptions append;
  append.cwd = dir;
  r = run_program("/bin/sh", {"-c", std::string("exec ") + UNTARSEL_BIN + " song.tr - >>song.trc"}, append);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(contains(r.err, "can't write to stdout: it is the file being restored!")) << r.err;
  EXPECT_TRUE(read_file(c.dir.file("song.trc")) == c.trc);

  // tarsel: a correction name that leads to the source.
  TempDir d;
  write_file(d.file("a.wav"), c.source);
  ASSERT_EQ(::symlink("a.wav", d.file("a.trc").c_str()), 0);
  r = tarsel({"-y", "-b320", "-c", "a.wav"}, d.path);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(message_lines(r.err), std::vector<std::string>{"can't write a.trc, it is the same file as a.wav!"});
  EXPECT_EQ(list_dir(d.path), (std::vector<std::string>{"a.trc", "a.wav"}));
  EXPECT_TRUE(read_file(d.file("a.wav")) == c.source);
}

// A hybrid file written over one that had a correction file leaves none of
// it when it has none of its own (its correction stream came out empty, or
// -c was not given): the old one belonged to the replaced file and would
// spoil the new one's restoring. Without -c it is asked about like an output.
TEST(HybridFiles, ANewFileLeavesNoOldCorrectionFile) {
  struct Case {
    const char* what;
    WavSpec::Signal signal;
    std::vector<std::string> options;
    bool replaced;  // else refused for want of an answer, both old files kept
  };
  const Case cases[] = {
      {"an empty correction stream", WavSpec::Signal::noise, {"-y", "-b23", "-c"}, true},
      {"no -c, -y", WavSpec::Signal::music, {"-y", "-b128"}, true},
      {"no -c, no terminal to ask", WavSpec::Signal::music, {"-b128"}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Compressed c;
    compress(c, song_spec(), {"-b320", "-c"});
    ASSERT_FALSE(c.trc.empty());
    const Bytes source = make_wav(song_spec(3000, k.signal, 2));
    write_file(c.dir.file("song.wav"), source);
    std::vector<std::string> args = k.options;
    if (!k.replaced) std::remove(c.dir.file("song.tr").c_str());
    args.push_back("song.wav");
    const RunResult packed = tarsel(args, c.dir.path);
    if (!k.replaced) {
      EXPECT_EQ(packed.exit_code, 1) << packed.err;
      EXPECT_EQ(last_line(packed), "no answer from a terminal: song.trc not overwritten") << packed.err;
      EXPECT_FALSE(path_exists(c.dir.file("song.tr")));
      EXPECT_EQ(read_file(c.dir.file("song.trc")), c.trc);
      continue;
    }
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    EXPECT_TRUE(starts_with(last_line(packed), "created song.tr with ")) << packed.err;
    EXPECT_FALSE(path_exists(c.dir.file("song.trc")));
    const RunResult restored = untarsel({"-y", "song.tr", "back.wav"}, c.dir.path);
    EXPECT_EQ(restored.exit_code, 0) << restored.err;
    if (k.signal == WavSpec::Signal::noise) {
      EXPECT_EQ(read_file(c.dir.file("back.wav")), source);
    }
  }
  // A source that bears the correction file's name is no old correction
  // file: it is kept, although it is closed long before the output is done.
  TempDir dir;
  const Bytes source = make_wav(song_spec());
  write_file(dir.file("song.trc"), source);
  const RunResult packed = tarsel({"-y", "-b128", "song.trc"}, dir.path);
  EXPECT_EQ(packed.exit_code, 0) << packed.err;
  EXPECT_TRUE(path_exists(dir.file("song.tr")));
  EXPECT_EQ(read_file(dir.file("song.trc")), source);
}

// A correction file that fails the checksum is named as the likely cause,
// with what to do about it.
TEST(HybridFiles, AWrongOrTruncatedCorrectionFile) {
  Compressed a, b;
  compress(a, song_spec(20000, WavSpec::Signal::music, 1), {"-b320", "-c"});
  compress(b, song_spec(20000, WavSpec::Signal::music, 2), {"-b320", "-c"});
  const std::string hint = "song.trc may not belong to song.tr; move it away to restore the lossy stream alone";
  const struct {
    const char* what;
    Bytes trc;
  } cases[] = {
      {"the correction file of another source", b.trc},
      {"a truncated correction file", Bytes(a.trc.begin(), a.trc.begin() + long(a.trc.size() / 2))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("song.tr"), a.tr);
    write_file(dir.file("song.trc"), c.trc);
    RunResult r = untarsel({"-d", "song.tr"}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(message_lines(r.err), (std::vector<std::string>{CRC_ERROR, hint})) << r.err;
    // A checksum failure keeps what was restored, and deletes no source.
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"song.tr", "song.trc", "song.wav"}));
    r = untarsel({"-v", "song.tr"}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(message_lines(r.err), (std::vector<std::string>{"CRC error detected, file does not verify!!", hint}))
        << r.err;
  }
}

// An empty correction file is never one the compressor kept: it is passed
// over with a word, and the stream restores lossy. One longer than its
// stream restores exactly, and the ratio counts only what was read of it.
TEST(HybridFiles, AnEmptyOrPaddedCorrectionFile) {
  Compressed a;
  compress(a, song_spec(20000, WavSpec::Signal::music, 1), {"-b320", "-c"});
  {
    TempDir dir;
    write_file(dir.file("song.tr"), a.tr);
    write_file(dir.file("song.trc"), Bytes{});
    RunResult r = untarsel({"song.tr"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = message_lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0], "song.trc is empty and cannot belong to song.tr: passed over, the stream restores lossy");
    EXPECT_TRUE(contains(lines[1], "(lossy comp: ")) << lines[1];
    EXPECT_FALSE(contains(r.err, "(+.trc)")) << r.err;
    r = untarsel({"-v", "song.tr"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "(+.trc)")) << r.err;
  }
  auto ratio_of = [](const RunResult& r) {
    const std::vector<std::string> lines = message_lines(r.err);
    return lines.empty() ? std::string() : lines.back().substr(lines.back().find("(lossless comp: "));
  };
  TempDir dir;
  write_file(dir.file("song.tr"), a.tr);
  write_file(dir.file("song.trc"), a.trc);
  RunResult exact = untarsel({"song.tr"}, dir.path);
  ASSERT_EQ(exact.exit_code, 0) << exact.err;
  Bytes padded = a.trc;
  padded.insert(padded.end(), 4 * a.tr.size() + 100000, 0x5A);
  write_file(dir.file("song.trc"), padded);
  RunResult r = untarsel({"-y", "song.tr"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("song.wav")), a.source);
  EXPECT_EQ(ratio_of(r), ratio_of(exact)) << r.err;
}

// Noise takes few bits in the main stream and many in the correction
// stream: a limit between the two sizes fails only the correction file.
TEST(HybridFiles, FullDiskWhileTheCorrectionStreamIsWritten) {
  Compressed roomy;
  compress(roomy, song_spec(40000, WavSpec::Signal::noise), {"-b24", "-c"});
  ASSERT_LT(roomy.tr.size() + 20000, roomy.trc.size());
  TempDir dir;
  write_file(dir.file("song.wav"), roomy.source);
  RunOptions limited;
  limited.file_size_limit = int64_t(roomy.tr.size()) + 4096;
  RunResult r = tarsel({"-b24", "-c", "song.wav"}, dir.path, limited);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(message_lines(r.err),
            (std::vector<std::string>{"can't write Tarsel data, disk probably full!", "  (File too large)"}))
      << r.err;
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"song.wav"});
}

}  // namespace
