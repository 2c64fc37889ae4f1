// The in-memory restore: the decoder's whole path without files, as fuzz
// targets drive it.
#include "decompressor/unpack_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
    Bytes restored;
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

}  // namespace
