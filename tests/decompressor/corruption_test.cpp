// A corruption pass over small streams of every kind: each truncated at
// every place up to the coded audio and at spread places after it, and
// single bits flipped at spread places. Every damaged stream must end as a
// restore of exactly the source (a bit the format does not use) or as one
// failure verdict; never a crash, a sanitizer report or a hang. Streams of
// versions 1 and 2 carry no checksum, so there only the first holds.
// Mostly in memory; a handful go through the untarsel program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compressor/pack_memory.h"
#include "decompressor/unpack_memory.h"
#include "support/files.h"
#include "support/legacy_writer.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/test_signal.h"
#include "support/tr_fixture.h"
#include "support/wav_fixture.h"

namespace {

struct Stream {
  std::string what;
  Bytes tr, trc;     // trc empty: none
  Bytes expected;    // what a good restore gives
  size_t riff_length;  // the stored RIFF header, which no checksum covers
  size_t audio;        // first byte of the coded audio
  bool checked;        // the samples carry a checksum
};

Bytes source_wav() {
  WavSpec spec;
  spec.frames = 2500;
  return make_wav(spec);
}

// One stream as tarsel makes it with `options` from `wav` (the compressor
// in memory, which writes the program's bytes).
Stream packed(const std::string& what, const PackOptions& options, const Bytes& wav = source_wav()) {
  MemoryPack out;
  EXPECT_EQ(pack_memory(wav.data(), wav.size(), options, out), MemoryPackVerdict::done);
  Stream s{what, out.compressed, out.correction, wav, 0, 0, true};
  s.riff_length = stream_header_offset(s.tr);
  s.audio = s.riff_length + STREAM_HEADER_SIZE;
  return s;
}

PackOptions mode(CompressionMode m) {
  PackOptions o;
  o.mode = m;
  return o;
}

// Hybrid at `spec` (as PackOptions holds -b) with its correction file.
PackOptions with_correction(int32_t spec) {
  PackOptions o;
  o.hybrid_spec = spec;
  o.correction = true;
  return o;
}

UnpackVerdict restore(const Bytes& tr, const Bytes& trc, Bytes& restored) {
  return unpack_memory(tr.data(), tr.size(), memory_restore(&restored, trc.empty() ? nullptr : &trc));
}

std::vector<Stream> all_streams() {
  std::vector<Stream> streams;
  streams.push_back(packed("very fast", mode(CompressionMode::very_fast)));
  streams.push_back(packed("fast", mode(CompressionMode::fast)));
  streams.push_back(packed("default", PackOptions{}));
  streams.push_back(packed("high", mode(CompressionMode::high)));
  Stream hybrid = packed("hybrid with its correction file", with_correction(320));
  streams.push_back(hybrid);
  // The main file alone restores its lossy samples, checked against crc.
  Stream lossy = hybrid;
  lossy.what = "hybrid without its correction file";
  lossy.trc.clear();
  EXPECT_EQ(restore(lossy.tr, {}, lossy.expected), UnpackVerdict::restored);
  streams.push_back(lossy);
  for (const LegacySpec& spec : {LegacySpec{1, 2, 16, 0}, LegacySpec{2, 1, 12, 4}}) {
    const uint32_t coded = spec.channels == 1 ? 1 : 2;
    const LegacyFile f = write_legacy_file(spec, test_signal(TestSignal::music, spec.bits, coded, 2000, 5));
    Stream s{spec.version == 1 ? "version 1" : "version 2", f.bytes, {}, {}, f.riff_length, f.audio_offset, false};
    s.expected.assign(f.bytes.begin(), f.bytes.begin() + long(f.riff_length));
    s.expected.insert(s.expected.end(), f.pcm.begin(), f.pcm.end());
    streams.push_back(s);
  }
  return streams;
}

// Every byte up to a little into the coded audio, then spread places.
std::vector<size_t> cut_places(size_t size, size_t audio) {
  std::vector<size_t> places;
  for (size_t n = 0; n < size && n <= audio + 16; ++n) places.push_back(n);
  for (size_t n = audio + 17; n < size; n += 61) places.push_back(n);
  if (size > 0) places.push_back(size - 1);
  return places;
}

void check(const Stream& s, const Bytes& tr, const Bytes& trc, bool in_unchecked_bytes, const std::string& how) {
  Bytes restored = {0xEE};
  const UnpackVerdict verdict = restore(tr, trc, restored);
  if (verdict == UnpackVerdict::restored) {
    if (s.checked && !in_unchecked_bytes) {
      EXPECT_TRUE(restored == s.expected) << s.what << ", " << how;
    }
    return;
  }
  EXPECT_TRUE(verdict == UnpackVerdict::not_valid || verdict == UnpackVerdict::not_compatible ||
              verdict == UnpackVerdict::damaged)
      << s.what << ", " << how << ": verdict " << int(verdict);
}

TEST(Corruption, TruncatedAndFlippedStreamsOfEveryKind) {
  for (const Stream& s : all_streams()) {
    SCOPED_TRACE(s.what);
    Bytes restored;
    ASSERT_EQ(restore(s.tr, s.trc, restored), UnpackVerdict::restored);
    ASSERT_TRUE(restored == s.expected);

    for (size_t n : cut_places(s.tr.size(), s.audio)) {
      const Bytes cut(s.tr.begin(), s.tr.begin() + long(n));
      check(s, cut, s.trc, false, "cut at " + std::to_string(n));
    }
    const size_t step = s.tr.size() / 150 + 1;
    for (size_t p = 0; p < s.tr.size(); p += step) {
      Bytes flipped = s.tr;
      flipped[p] ^= uint8_t(1u << (p % 8));
      check(s, flipped, s.trc, p < s.riff_length, "bit flipped at " + std::to_string(p));
    }
    if (s.trc.empty()) continue;
    for (size_t n : cut_places(s.trc.size(), 0)) {
      const Bytes cut(s.trc.begin(), s.trc.begin() + long(n));
      // An empty correction stream is one that is not there.
      if (!cut.empty()) check(s, s.tr, cut, false, "correction cut at " + std::to_string(n));
    }
    for (size_t p = 0; p < s.trc.size(); p += s.trc.size() / 100 + 1) {
      Bytes flipped = s.trc;
      flipped[p] ^= uint8_t(1u << (p % 8));
      check(s, s.tr, flipped, false, "correction bit flipped at " + std::to_string(p));
    }
  }
}

// The checksum covers only the decoded samples, so a damaged flag word,
// shift or trailing-data marker used to restore wrong bytes (every sample
// shifted, the wrong width, the trailing data dropped) under a valid
// checksum. Each single bit flipped there now either restores exactly the
// source or ends in a failure verdict.
TEST(Corruption, FlagsShiftAndMarkerFlipsNeverRestoreWrongBytes) {
  auto wav = [](int channels, int bits) {
    WavSpec spec;
    spec.frames = 1500;
    spec.channels = channels;
    spec.bits = bits;
    spec.trailing = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 1, 2, 3, 4};
    return make_wav(spec);
  };
  std::vector<Stream> streams = {
      packed("16-bit stereo default", PackOptions{}, wav(2, 16)),
      packed("16-bit mono high", mode(CompressionMode::high), wav(1, 16)),
      packed("18-bit stereo fast", mode(CompressionMode::fast), wav(2, 18)),
      packed("20-bit mono very fast", mode(CompressionMode::very_fast), wav(1, 20)),
      packed("24-bit stereo default", PackOptions{}, wav(2, 24)),
      packed("24-bit mono hybrid", with_correction(4 - 3), wav(1, 24)),  // -b4
      packed("16-bit stereo hybrid", with_correction(320), wav(2, 16)),
  };
  Stream lossy = streams.back();
  lossy.what = "16-bit stereo hybrid without its correction file";
  lossy.trc.clear();
  ASSERT_EQ(restore(lossy.tr, {}, lossy.expected), UnpackVerdict::restored);
  streams.push_back(lossy);

  for (const Stream& s : streams) {
    SCOPED_TRACE(s.what);
    Bytes restored;
    ASSERT_EQ(restore(s.tr, s.trc, restored), UnpackVerdict::restored);
    ASSERT_TRUE(restored == s.expected);
    // flags and shift (header offsets 12 to 15), and the marker just before
    // the 12 trailing bytes.
    std::vector<size_t> bytes = {s.riff_length + 12, s.riff_length + 13, s.riff_length + 14, s.riff_length + 15};
    for (size_t i = 0; i < 16; ++i) bytes.push_back(s.tr.size() - 12 - 16 + i);
    int failed = 0;
    for (size_t at : bytes) {
      for (int bit = 0; bit < 8; ++bit) {
        Bytes flipped = s.tr;
        flipped[at] ^= uint8_t(1u << bit);
        restored = {0xEE};
        const UnpackVerdict verdict = restore(flipped, s.trc, restored);
        if (verdict == UnpackVerdict::restored) {
          EXPECT_TRUE(restored == s.expected) << "bit " << bit << " of byte " << at << " restored wrong bytes";
        } else {
          ++failed;
        }
      }
    }
    // The marker's 128 flips all fail.
    EXPECT_GE(failed, 128);
  }
}

// The same through the program: exit 0 with the exact source, or exit 1 with
// one message line (a failed checksum with the correction file in use adds
// one that names that file); never a signal.
TEST(Corruption, ThroughTheProgram) {
  const Stream s = packed("hybrid", with_correction(320));
  const size_t middle = (s.audio + s.tr.size()) / 2;
  Bytes flipped = s.tr;
  flipped[middle] ^= 0x08;
  Bytes flipped_trc = s.trc;
  flipped_trc[flipped_trc.size() / 2] ^= 0x40;
  struct Case {
    const char* what;
    Bytes tr, trc;
  };
  const Case cases[] = {
      {"cut in the stream header", Bytes(s.tr.begin(), s.tr.begin() + long(s.audio - 5)), s.trc},
      {"cut in the audio", Bytes(s.tr.begin(), s.tr.begin() + long(middle)), s.trc},
      {"bit flipped in the audio", flipped, s.trc},
      {"bit flipped in the correction file", s.tr, flipped_trc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("x.tr"), c.tr);
    write_file(dir.file("x.trc"), c.trc);
    RunResult r = untarsel({"x.tr"}, dir.path);
    EXPECT_EQ(r.term_signal, 0);
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.err;
    if (r.exit_code == 0) {
      EXPECT_TRUE(read_file(dir.file("x.wav")) == s.expected);
    } else {
      const std::vector<std::string> lines = message_lines(r.err);
      ASSERT_FALSE(lines.empty());
      const bool crc = contains(lines[0], "CRC error");
      ASSERT_EQ(lines.size(), crc ? 2u : 1u) << r.err;
      if (crc) {
        EXPECT_EQ(lines[1], "x.trc may not belong to x.tr; move it away to restore the lossy stream alone");
      }
    }
  }
}

}  // namespace
