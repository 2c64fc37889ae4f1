// untarsel restoring files as a user runs it: byte-for-byte round trips of
// both fast modes, what follows the coded audio, standard output, verify
// mode, damaged and refused inputs, -d, -t and the same-file refusal.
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
#include "support/wav_fixture.h"

namespace {

// Runs the real untarsel on compressed files built in memory and judges it mostly by its exit
// code, its messages on the error stream, and the names and bytes left in a temporary directory. A
// TrSpec describes the source, make_tr turns it into a TrFile, and that TrFile's source member is
// the output to expect. expect_restores covers the whole path for a plain successful run; the
// other tests write the input themselves when they need options, several files or damage. Damage
// is made by editing a copy of the tr bytes at places counted from header_offset or audio_end.
Bytes filled(size_t n, uint8_t v) { return Bytes(n, v); }

// Restores `tr` as dir/x.tr with the given arguments and checks the output.
void expect_restores(const TrFile& file, const std::string& what, const std::string& output = "x.wav") {
  TempDir dir;
  write_file(dir.file("x.tr"), file.tr);
  RunResult r = untarsel({"x.tr"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << what << "\n" << r.err;
  EXPECT_TRUE(contains(r.err, "restored " + output + " in ")) << what << "\n" << r.err;
  EXPECT_EQ(read_file(dir.file(output)), file.source) << what;
  // The listing is compared in order, so the expected names are sorted too: x.pcm goes before
  // x.tr, while x.wav goes after it.
  std::vector<std::string> names{output, "x.tr"};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(list_dir(dir.path), names) << what;
}

TEST(DecompressorRestore, RoundTripsBothFastModes) {
  struct Case {
    int channels, bits;
    uint32_t frames;
    bool very_fast;
  };
  // The fixture codes blocks of 16384 / frame bytes: 4096 frames for 16-bit stereo, 8192 for
  // 16-bit mono, and 2730 (stereo) or 5461 (mono) above 16 bits. So 5461 mono frames fill one
  // block exactly, while 8193, 5462 and 2731 leave a last block of one frame. With 0 frames the
  // RIFF header must still come back.
  const Case cases[] = {
      {2, 16, 3000, false}, {2, 16, 3000, true},  {1, 16, 1, false},     {1, 16, 8193, true},
      {2, 18, 4097, false}, {1, 20, 5462, true},  {2, 24, 2731, false},  {2, 24, 10000, true},
      {1, 24, 1, true},     {2, 16, 0, false},    {1, 22, 5461, false},
  };
  for (const Case& c : cases) {
    TrSpec s = small_spec(c.frames);
    s.wav.channels = c.channels;
    s.wav.bits = c.bits;
    s.very_fast = c.very_fast;
    s.wav.signal = WavSpec::Signal::noise;
    expect_restores(make_tr(s), std::to_string(c.channels) + "ch " + std::to_string(c.bits) + "bit " +
                                    std::to_string(c.frames) + (c.very_fast ? " -ff" : " -f"));
  }
}

TEST(DecompressorRestore, StoredChunksAndTrailingData) {
  struct Case {
    const char* what;
    Bytes chunk_before_data;
    Bytes trailing;
    uint32_t frames;
    int fmt_size;
  };
  // The 40 bytes of 0xFF follow the 16 marker bytes, 56 in a row, and exactly 40 must come back,
  // so the marker has a fixed length. The LIST and junk bodies of 3 and 7 bytes are odd, where
  // RIFF wants a padding byte. With 0 frames the trailing data has to be found with no audio
  // before it.
  const Case cases[] = {
      {"trailing bytes", {}, {1, 2, 3, 4, 5}, 2000, 16},
      {"trailing bytes that look like a marker", {}, filled(40, 0xFF), 2000, 16},
      {"odd chunk before data, fmt of 18 bytes", riff_chunk("LIST", {'a', 'b', 'c'}), {9}, 500, 18},
      {"no audio, trailing data", riff_chunk("junk", filled(7, 0x11)), {7, 7, 7}, 0, 17},
      {"a long trailing block", {}, filled(40000, 0x5A), 100, 16},
  };
  for (const Case& c : cases) {
    TrSpec s = small_spec(c.frames);
    s.wav.chunk_before_data = c.chunk_before_data;
    s.wav.trailing = c.trailing;
    s.wav.fmt_size = c.fmt_size;
    expect_restores(make_tr(s), c.what);
  }
}

// The stream ends at the end of its file, so the decoder's look-ahead reads
// past the end; the stored header holds a run of 0xFF bytes that a reader
// positioned wrongly would take for the trailing-data marker.
TEST(DecompressorRestore, StreamEndingAtEndOfFileAppendsNothing) {
  for (size_t run : {40, 20000})
    for (bool very_fast : {false, true})
      for (uint32_t frames : {1u, 2u, 5u, 100u, 4097u}) {
        TrSpec s = small_spec(frames);
        s.very_fast = very_fast;
        s.wav.channels = 1;
        s.wav.chunk_before_data = riff_chunk("pad ", filled(run, 0xFF));
        TrFile f = make_tr(s);
        // Without this the case would prove nothing: the last coded byte has to be the last byte
        // of the file, with neither marker nor trailing data behind it.
        ASSERT_EQ(f.tr.size(), f.audio_end);
        expect_restores(f, std::to_string(run) + " bytes of 0xFF, " + std::to_string(frames) +
                               (very_fast ? " frames very fast" : " frames fast"));
      }
}

// The compressor writes nothing after the coded audio, or the marker and
// the trailing data. Anything else there is a damaged marker (or end of
// the stream), which no checksum covers: the restore keeps the audio but
// fails, in verify too, instead of dropping the trailing data silently.
TEST(DecompressorRestore, OnlyAWholeMarkerBringsTrailingData) {
  TrSpec s = small_spec(300);
  const TrFile plain = make_tr(s);
  expect_restores(plain, "nothing after the audio");
  // A whole marker with nothing behind it means trailing data of length zero, which is a success
  // and not damage.
  TrFile marker_only = plain;
  marker_only.tr.insert(marker_only.tr.end(), 16, 0xFF);
  expect_restores(marker_only, "marker and nothing after it");

  // Fifteen bytes match the marker and the sixteenth does not, so all 19 bytes count as unrestored
  // and the message says 19, not 3.
  Bytes almost = filled(16, 0xFF);
  almost[15] = 0xFE;
  for (uint8_t b : {1, 2, 3}) almost.push_back(b);
  const struct {
    const char* what;
    Bytes after_audio;
  } cases[] = {
      {"last marker byte 0xFE", almost},
      {"fewer than 16 bytes of 0xFF", filled(15, 0xFF)},
      {"one byte", Bytes{0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Bytes tr = plain.tr;
    tr.insert(tr.end(), c.after_audio.begin(), c.after_audio.end());
    write_file(dir.file("x.tr"), tr);
    const std::string line =
        "x.tr: " + std::to_string(c.after_audio.size()) + " bytes after the audio are not restored: their marker is damaged";
    RunResult r = untarsel({"x.tr"}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(message_lines(r.err), std::vector<std::string>{line}) << r.err;
    EXPECT_EQ(read_file(dir.file("x.wav")), plain.source);
    r = untarsel({"-v", "x.tr"}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(message_lines(r.err), std::vector<std::string>{line}) << r.err;
  }
}

TEST(DecompressorRestore, RawStreamGetsItsLeftoverBytes) {
  for (Bytes extra : {Bytes{}, Bytes{0xAB}, Bytes{1, 2, 3}}) {
    TrSpec s = small_spec(1000);
    s.raw = true;
    s.raw_extra = extra;
    // The output is named from the extension kept in the stream header, so x.tr becomes x.pcm
    // here.
    s.extension = "pcm";
    TrFile f = make_tr(s);
    // Bytes after a raw stream are never trailing data.
    f.tr.insert(f.tr.end(), 20, 0xFF);
    // f.source was fixed before the 20 bytes were added. In a WAV stream they would read as a
    // marker and 4 bytes of trailing data; here the output must not contain them.
    expect_restores(f, std::to_string(extra.size()) + " extra bytes", "x.pcm");
  }
}

TEST(DecompressorRestore, StandardOutputCarriesEachFileInTurn) {
  TempDir dir;
  TrSpec a = small_spec(1200), b = small_spec(700);
  b.wav.channels = 1;
  b.wav.trailing = {4, 5, 6};
  const TrFile fa = make_tr(a), fb = make_tr(b);
  write_file(dir.file("a.tr"), fa.tr);
  write_file(dir.file("b.tr"), fb.tr);

  RunResult r = untarsel({"*.tr", "-"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  Bytes expected = fa.source;
  // Each file's output is complete, with its own RIFF header and trailing data, so b's header
  // comes straight after a's last byte.
  expected.insert(expected.end(), fb.source.begin(), fb.source.end());
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), expected);
  EXPECT_TRUE(contains(r.err, "unpacking a.tr to stdout,")) << r.err;
  EXPECT_TRUE(contains(r.err, "unpacked a.tr in ")) << r.err;
  EXPECT_TRUE(contains(r.err, "unpacked b.tr in ")) << r.err;
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"a.tr", "b.tr"}));
}

TEST(DecompressorRestore, VerifyCreatesNothing) {
  TempDir dir;
  TrFile f = make_tr(small_spec(2000));
  write_file(dir.file("x.tr"), f.tr);
  RunResult r = untarsel({"-v", "x"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "verifying x.tr,")) << r.err;
  EXPECT_TRUE(contains(r.err, "verified x.tr in ")) << r.err;
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"x.tr"});
  EXPECT_TRUE(r.out.empty());
}

// A flipped bit in the coded audio, or a file cut short, fails the checksum
// test: the output keeps what was decoded and the source is never deleted.
TEST(DecompressorRestore, DamagedAndTruncatedFilesFailTheChecksum) {
  TrSpec s = small_spec(20000);
  s.wav.trailing = {1, 2, 3};
  const TrFile good = make_tr(s);
  struct Case {
    const char* what;
    Bytes tr;
  };
  Bytes flipped = good.tr;
  // Flips one bit halfway through the coded audio, past the 36 bytes of stream header. With
  // header_offset 44 and audio_end 1080 that is byte 44 + 36 + 1000 / 2 = 580.
  flipped[good.header_offset + 36 + (good.audio_end - good.header_offset - 36) / 2] ^= 0x10;
  Bytes cut(good.tr.begin(), good.tr.begin() + long(good.header_offset + 36 + 1000));
  Bytes no_audio(good.tr.begin(), good.tr.begin() + long(good.header_offset + 36));
  Bytes wrong_crc = good.tr;
  StreamHeader h = get_header(good.tr, good.header_offset);
  // Here the audio is intact and only the stored checksum differs, so the comparison itself is
  // tested.
  h.crc ^= 1;
  set_header(wrong_crc, good.header_offset, h);
  const Case cases[] = {
      {"flipped bit", flipped}, {"cut short", cut}, {"no coded audio", no_audio}, {"wrong checksum", wrong_crc}};
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("x.tr"), c.tr);
    // -d is given on purpose: the failed checksum has to stop the deletion.
    RunResult r = untarsel({"-d", "x.tr"}, dir.path);
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_TRUE(contains(r.err, "CRC error detected, file not correctly uncompressed!!")) << c.what << r.err;
    EXPECT_FALSE(contains(r.err, "restored")) << c.what;
    EXPECT_TRUE(path_exists(dir.file("x.tr"))) << c.what;
    Bytes restored = read_file(dir.file("x.wav"));
    // This is an ASSERT because std::equal below reads header_offset bytes of the output. The
    // number fits both files, since the RIFF header that precedes the stream header is also the
    // start of the WAV.
    ASSERT_GE(restored.size(), good.header_offset) << c.what;
    // The 3 is the length of s.wav.trailing. Even the wrong checksum case, whose coded audio is
    // whole, must stop short of it.
    EXPECT_LE(restored.size(), good.source.size() - 3) << c.what;  // never the trailing data
    EXPECT_TRUE(std::equal(restored.begin(), restored.begin() + long(good.header_offset), good.source.begin()))
        << c.what;

    RunResult v = untarsel({"-v", "x.tr"}, dir.path);
    EXPECT_EQ(v.exit_code, 1) << c.what;
    EXPECT_TRUE(contains(v.err, "CRC error detected, file does not verify!!")) << c.what << v.err;
  }
}

TEST(DecompressorRestore, RefusedInputsLeaveNothingBehind) {
  const TrFile good = make_tr(small_spec(500));
  const size_t at = good.header_offset;
  // Each call starts from a fresh copy of the good file and rewrites just its stream header, so a
  // case differs from a valid file only in what its edit changes.
  auto edited = [&](auto edit) {
    Bytes tr = good.tr;
    StreamHeader h = get_header(tr, at);
    edit(h);
    set_header(tr, at, h);
    return tr;
  };
  const std::string not_valid = "x.tr is not a valid Tarsel file!";
  const std::string not_compatible = "not compatible with this version of Tarsel file!";
  // A stored RIFF header whose "fmt " says 0 channels.
  Bytes zero_channels = edited([](StreamHeader& h) { h.version = 2; });
  // The channel count is at 22: 12 bytes of RIFF and WAVE, 8 of chunk id and size, then the 2-byte
  // format tag.
  zero_channels[22] = 0;
  zero_channels[23] = 0;
  Bytes legacy_raw = edited([](StreamHeader& h) { h.version = 1; });
  // The header is edited before this cut because "at" counts from the start of the uncut file;
  // afterwards the stream header is at offset 0.
  legacy_raw.erase(legacy_raw.begin(), legacy_raw.begin() + long(at));
  const struct {
    const char* what;
    Bytes tr;
    std::string message;
  } cases[] = {
      {"text file", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, not_valid},
      {"empty file", Bytes{}, not_valid},
      {"wrong magic", edited([](StreamHeader& h) { h.magic[0] = 'x'; }), not_valid},
      {"version 0", edited([](StreamHeader& h) { h.version = 0; }), not_compatible},
      {"version 4", edited([](StreamHeader& h) { h.version = 4; }), not_compatible},
      {"shift 32", edited([](StreamHeader& h) { h.shift = 32; }), not_valid},
      {"negative shift", edited([](StreamHeader& h) { h.shift = -3; }), not_valid},
      {"refused flags", edited([](StreamHeader& h) { h.flags |= FLAG_TERMS_18 | FLAG_VERY_FAST; }), not_compatible},
      {"hybrid stream with cross-channel terms", edited([](StreamHeader& h) {
         h.hybrid_bits = 1858;
         h.flags |= FLAG_NEW_CODING | FLAG_TERMS_7 | FLAG_TERMS_18 | FLAG_CROSS_DECORR;
       }),
       not_compatible},
      {"version 1 without a RIFF header", legacy_raw, not_valid},
      {"version 2 with 0 channels", zero_channels, not_valid},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.file("x.tr"), c.tr);
    RunResult r = untarsel({"-d", "x.tr"}, dir.path);
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_TRUE(contains(r.err, c.message + "\n")) << c.what << "\n" << r.err;
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"x.tr"}) << c.what;
    EXPECT_EQ(read_file(dir.file("x.tr")), c.tr) << c.what;
  }
}

TEST(DecompressorRestore, ABadFileDoesNotStopTheBatch) {
  TempDir dir;
  const TrFile good = make_tr(small_spec(500));
  write_file(dir.file("a.tr"), {'n', 'o', 'p', 'e'});
  write_file(dir.file("b.tr"), good.tr);
  RunResult r = untarsel({"*.tr"}, dir.path);
  // One refused file makes the exit code 1 even though b.tr is still restored in full.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(contains(r.err, "a.tr is not a valid Tarsel file!")) << r.err;
  EXPECT_EQ(read_file(dir.file("b.wav")), good.source);
}

TEST(DecompressorRestore, DeleteSourceAfterSuccess) {
  TempDir dir;
  const TrFile f = make_tr(small_spec(500));
  write_file(dir.file("x.tr"), f.tr);
  RunResult r = untarsel({"-d", "x.tr"}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "deleted source file x.tr\n")) << r.err;
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"x.wav"});
  EXPECT_EQ(read_file(dir.file("x.wav")), f.source);

  // A source that cannot be deleted (a name under /proc opens the file on
  // standard input but can never be unlinked): restored, yet the run failed.
  write_file(dir.file("x.tr"), f.tr);
  // The bytes spell /proc/self/fd/0 with no newline, so the last name of a list counts without
  // one.
  write_file(dir.file("list"), {'/', 'p', 'r', 'o', 'c', '/', 's', 'e', 'l', 'f', '/', 'f', 'd', '/', '0'});
  RunOptions from_x;
  from_x.stdin_file = dir.file("x.tr");
  r = untarsel({"-d", "-y", "@list", "y.wav"}, dir.path, from_x);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "can't delete source file /proc/self/fd/0\n")) << r.err;
  EXPECT_EQ(read_file(dir.file("y.wav")), f.source);
  EXPECT_EQ(read_file(dir.file("x.tr")), f.tr);
}

TEST(DecompressorRestore, CopyTimeTakesTheSourceTimes) {
  TempDir dir;
  write_file(dir.file("x.tr"), make_tr(small_spec(500)).tr);
  // The two times differ in seconds, so swapping access and modification would show, and the 500
  // shows whether nanoseconds are copied.
  const timespec times[2] = {{1000000000, 250}, {1100000000, 500}};  // access, modification
  ASSERT_EQ(utimensat(AT_FDCWD, dir.file("x.tr").c_str(), times, 0), 0);

  // This run has to come before the one without -t, because reading x.tr may move its access time.
  // The copied access time must be the one from before untarsel read the file.
  ASSERT_EQ(untarsel({"-t", "x.tr", "t.wav"}, dir.path).exit_code, 0);
  ASSERT_EQ(untarsel({"x.tr", "plain.wav"}, dir.path).exit_code, 0);
  struct stat with{}, without{};
  ASSERT_EQ(stat(dir.file("t.wav").c_str(), &with), 0);
  ASSERT_EQ(stat(dir.file("plain.wav").c_str(), &without), 0);
  EXPECT_EQ(with.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(with.st_mtim.tv_nsec, 500);
  EXPECT_EQ(with.st_atim.tv_sec, 1000000000);
  EXPECT_NE(without.st_mtim.tv_sec, 1100000000);
}

// An output that is the compressed file itself (by name or by a link) is
// refused before the file is asked about, created or truncated.
TEST(DecompressorRestore, OutputThatIsTheInputIsRefused) {
  const TrFile f = make_tr(small_spec(500));
  // The names differ but lead to one inode, so comparing names would not find the clash. With -y
  // the overwrite question cannot be what stops the run.
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"hard link", {"-y", "x.tr", "link.wav"}},
      {"hard link, through a directory", {"-y", "x.tr", "sub/../link.wav"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.file("x.tr"), f.tr);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0777), 0);
    ASSERT_EQ(link(dir.file("x.tr").c_str(), dir.file("link.wav").c_str()), 0);
    RunResult r = untarsel(c.args, dir.path);
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_TRUE(contains(r.err, "over itself!\n")) << c.what << "\n" << r.err;
    // Opening the output with truncation would have emptied x.tr, so equal bytes show that the
    // refusal came first.
    EXPECT_EQ(read_file(dir.file("x.tr")), f.tr) << c.what;
  }
  // Standard output appending to the compressed file.
  TempDir dir;
  write_file(dir.file("x.tr"), f.tr);
  RunOptions in_dir;
  in_dir.cwd = dir.path;
  // exec puts untarsel in the shell's place, so the exit code is its own. The redirection is >>
  // because > would let the shell empty x.tr before untarsel starts.
  RunResult r = run_program("/bin/sh", {"-c", std::string("exec ") + UNTARSEL_BIN + " x.tr - >>x.tr"}, in_dir);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(contains(r.err, "can't write to stdout: it is the file being restored!")) << r.err;
  EXPECT_EQ(read_file(dir.file("x.tr")), f.tr);
}

}  // namespace
