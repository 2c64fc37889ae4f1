// The in-memory restore: the decoder's whole path without files, as fuzz
// targets drive it.
#include "decompressor/unpack_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/legacy_writer.h"
#include "support/test_signal.h"
#include "support/tr_fixture.h"

namespace {

UnpackVerdict restore(const Bytes& tr, Bytes& restored, size_t limit = SIZE_MAX) {
  MemoryRestore out;
  out.restored = &restored;
  out.limit = limit;
  return unpack_memory(tr.data(), tr.size(), out);
}

UnpackVerdict verify(const Bytes& tr) { return unpack_memory(tr.data(), tr.size(), MemoryRestore{}); }

TEST(UnpackMemory, GoodStreamsRestoreExactly) {
  struct Case {
    const char* what;
    int channels, bits;
    uint32_t frames;
    bool very_fast, raw;
    Bytes extra;  // trailing data, or a raw stream's leftover bytes
  };
  const Case cases[] = {
      {"stereo 16-bit, several blocks", 2, 16, 9000, false, false, {}},
      {"very fast mono", 1, 16, 8193, true, false, {}},
      {"24 bits with trailing data", 2, 24, 2731, false, false, Bytes(40, 0xFF)},
      {"18 bits mono", 1, 18, 100, true, false, {1, 2, 3}},
      {"no frames", 2, 16, 0, false, false, {7, 7}},
      {"raw with leftover bytes", 2, 16, 1000, false, true, {0xAB, 0xCD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrSpec s = small_spec(c.frames);
    s.wav.channels = c.channels;
    s.wav.bits = c.bits;
    s.wav.signal = WavSpec::Signal::noise;
    s.very_fast = c.very_fast;
    s.raw = c.raw;
    (c.raw ? s.raw_extra : s.wav.trailing) = c.extra;
    const TrFile f = make_tr(s);
    Bytes restored{9, 9};  // what was there before goes
    EXPECT_EQ(restore(f.tr, restored), UnpackVerdict::restored);
    EXPECT_TRUE(restored == f.source) << restored.size() << " bytes, expected " << f.source.size();
    EXPECT_EQ(verify(f.tr), UnpackVerdict::restored);
    // Exactly as many bytes as the source has fit; one fewer does not, and
    // then nothing is left.
    EXPECT_EQ(restore(f.tr, restored, f.source.size()), UnpackVerdict::restored);
    if (!f.source.empty()) {
      EXPECT_NE(restore(f.tr, restored, f.source.size() - 1), UnpackVerdict::restored);
      EXPECT_TRUE(restored.empty());
    }
  }
}

// A hybrid stream: the source with its correction stream, the lossy
// samples (checked against crc) without it; a correction stream handed over
// with a stream whose decoding reads none is not used.
TEST(UnpackMemory, HybridStreamsWithAndWithoutTheCorrectionStream) {
  TrSpec s = small_spec(6000);
  s.wav.trailing = {4, 5, 6};
  s.hybrid_bits = 1858;
  const TrFile f = make_tr(s);
  ASSERT_FALSE(f.trc.empty());
  auto restore_with = [](const Bytes& tr, const Bytes* trc, Bytes& restored) {
    return unpack_memory(tr.data(), tr.size(), memory_restore(&restored, trc));
  };
  Bytes exact, lossy;
  EXPECT_EQ(restore_with(f.tr, &f.trc, exact), UnpackVerdict::restored);
  EXPECT_TRUE(exact == f.source);
  EXPECT_EQ(restore_with(f.tr, nullptr, lossy), UnpackVerdict::restored);
  EXPECT_EQ(lossy.size(), f.source.size());
  EXPECT_FALSE(lossy == f.source);
  // Trailing data follows either way.
  EXPECT_TRUE(std::equal(lossy.end() - 3, lossy.end(), f.source.end() - 3));

  // Another source's correction stream fails the checksum test.
  TrSpec other = s;
  other.wav.seed = 2;
  Bytes wrong;
  const TrFile g = make_tr(other);
  EXPECT_EQ(restore_with(f.tr, &g.trc, wrong), UnpackVerdict::damaged);

  // The same stream marked as the very fast hybrid form reads its words
  // differently, but never the correction stream: damaged by its own
  // checksum, whatever is handed over, and alike with or without it.
  Bytes very_fast = f.tr;
  StreamHeader h = get_header(very_fast, f.header_offset);
  h.flags |= FLAG_FAST;
  set_header(very_fast, f.header_offset, h);
  Bytes with_trc, without_trc;
  const UnpackVerdict v = restore_with(very_fast, &f.trc, with_trc);
  EXPECT_EQ(restore_with(very_fast, nullptr, without_trc), v);
  EXPECT_TRUE(with_trc == without_trc);
}

TEST(UnpackMemory, TruncatedAndDamagedStreamsFailCleanly) {
  TrSpec s = small_spec(20000);
  s.wav.trailing = {1, 2, 3};
  const TrFile good = make_tr(s);
  const size_t audio = good.header_offset + STREAM_HEADER_SIZE;
  auto cut = [&](size_t n) { return Bytes(good.tr.begin(), good.tr.begin() + long(n)); };
  Bytes flipped = good.tr;
  flipped[audio + (good.audio_end - audio) / 2] ^= 0x10;
  Bytes hybrid = good.tr;
  StreamHeader h = get_header(good.tr, good.header_offset);
  h.hybrid_bits = 1858;
  h.flags |= FLAG_NEW_CODING | FLAG_TERMS_7;
  set_header(hybrid, good.header_offset, h);
  struct Case {
    const char* what;
    Bytes tr;
    UnpackVerdict verdict;
    bool keeps_output;  // what was decoded stays, as in a restored file after a checksum failure
  };
  const Case cases[] = {
      {"empty", {}, UnpackVerdict::not_valid, false},
      {"inside the preamble", cut(7), UnpackVerdict::not_valid, false},
      {"inside the stored RIFF header", cut(30), UnpackVerdict::not_valid, false},
      {"inside the stream header", cut(audio - 1), UnpackVerdict::not_valid, false},
      {"no coded audio", cut(audio), UnpackVerdict::damaged, true},
      {"one byte of audio", cut(audio + 1), UnpackVerdict::damaged, true},
      {"half the audio", cut((audio + good.audio_end) / 2), UnpackVerdict::damaged, true},
      {"all but the last byte of audio", cut(good.audio_end - 1), UnpackVerdict::damaged, true},
      {"a flipped bit", flipped, UnpackVerdict::damaged, true},
      {"fast words read as a hybrid stream", hybrid, UnpackVerdict::damaged, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes restored = {0xEE, 0xEE};  // what the caller's vector held before is never kept
    EXPECT_EQ(restore(c.tr, restored), c.verdict);
    EXPECT_EQ(verify(c.tr), c.verdict);
    if (!c.keeps_output) {
      EXPECT_TRUE(restored.empty());
      continue;
    }
    // The stored RIFF header and what decoded, never the trailing data.
    ASSERT_GE(restored.size(), good.header_offset);
    EXPECT_LE(restored.size(), good.source.size() - 3);
    EXPECT_TRUE(std::equal(restored.begin(), restored.begin() + long(good.header_offset), good.source.begin()));
  }
}

// Version 1 and 2 streams take the same path: the stored RIFF header, then
// the decoded samples; no checksum, so only an early end is damage.
TEST(UnpackMemory, OlderVersionsRestore) {
  for (const LegacySpec& spec : {LegacySpec{1, 2, 16, 0}, LegacySpec{2, 1, 12, 4}}) {
    SCOPED_TRACE(spec.version);
    const uint32_t coded = spec.channels == 1 ? 1 : 2;
    const LegacyFile f = write_legacy_file(spec, test_signal(TestSignal::music, spec.bits, coded, 5000, 3));
    Bytes whole(f.bytes.begin(), f.bytes.begin() + long(f.riff_length));
    whole.insert(whole.end(), f.pcm.begin(), f.pcm.end());
    Bytes restored;
    EXPECT_EQ(restore(f.bytes, restored), UnpackVerdict::restored);
    EXPECT_TRUE(restored == whole);
    EXPECT_EQ(verify(f.bytes), UnpackVerdict::restored);
    EXPECT_EQ(restore(f.bytes, restored, whole.size() - 1), UnpackVerdict::write_failed);
    EXPECT_TRUE(restored.empty());

    const Bytes cut(f.bytes.begin(), f.bytes.begin() + long((f.audio_offset + f.bytes.size()) / 2));
    EXPECT_EQ(restore(cut, restored), UnpackVerdict::damaged);
    ASSERT_GT(restored.size(), f.riff_length);
    EXPECT_LT(restored.size(), whole.size());
    EXPECT_TRUE(std::equal(restored.begin(), restored.begin() + long(f.riff_length), whole.begin()));

    const Bytes without_riff(f.bytes.begin() + long(f.riff_length), f.bytes.end());
    Bytes nothing;
    EXPECT_EQ(restore(without_riff, nothing), UnpackVerdict::not_valid);
    EXPECT_TRUE(nothing.empty());
  }
}

}  // namespace
