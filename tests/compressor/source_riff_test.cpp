// A source's RIFF header as the compressor reads it (pack_steps'
// start_riff_source): copied unchanged up to the first audio byte, its
// format checked, its audio's length read.
#include <gtest/gtest.h>

#include "compressor/pack_steps.h"
#include "format/little_endian.h"
#include "support/memory_channel.h"
#include "support/wav_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Walk {
  RiffStatus result;
  SourceStart start;
  Bytes copied;
  size_t position;  // of the source after the walk
};

// Read in pieces of 7 bytes, so that no part of the header arrives whole
// by chance.
Walk walk(const Bytes& source) {
  MemoryFile in{source};
  in.read_chunk = 7;
  MemoryFile out;
  const ByteChannel copy = out.channel();
  Walk w;
  w.result = start_riff_source(in.channel(), &copy, w.start);
  w.position = in.pos;
  w.copied = out.data;
  return w;
}

void put16(Bytes& b, size_t at, uint16_t v) { store_le16(b.data() + at, v); }

// Offsets of the "fmt " values in a fixture with a 16-byte "fmt ".
constexpr size_t TAG = 20, CHANNELS = 22, ALIGN = 32, BITS = 34;

TEST(SourceRiff, CopiesEverythingUpToTheAudio) {
  struct Case {
    const char* what;
    WavSpec spec;
    size_t header_bytes;  // copied, up to and including the "data" chunk header
  };
  WavSpec plain;
  plain.frames = 10;
  WavSpec fmt18 = plain;
  fmt18.fmt_size = 18;
  WavSpec fmt17 = plain;
  fmt17.fmt_size = 17;  // one extra byte and its pad
  WavSpec odd_chunk = plain;
  odd_chunk.chunk_before_data = riff_chunk("LIST", Bytes{'a', 'b', 'c'});
  odd_chunk.trailing = Bytes(7, 0x55);
  WavSpec mono24 = plain;
  mono24.channels = 1;
  mono24.bits = 24;
  const Case cases[] = {
      {"plain", plain, 44},
      {"fmt of 18 bytes", fmt18, 46},
      {"fmt of 17 bytes", fmt17, 46},
      {"odd chunk with pad byte", odd_chunk, 56},
      {"mono 24-bit", mono24, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes source = make_wav(c.spec);
    Walk w = walk(source);
    ASSERT_EQ(w.result, RiffStatus::ok);
    EXPECT_EQ(w.copied, Bytes(source.begin(), source.begin() + c.header_bytes));
    EXPECT_EQ(w.position, c.header_bytes);
    EXPECT_EQ(w.start.header_bytes, c.header_bytes);
    uint32_t data = c.spec.frames * c.spec.channels * (c.spec.bits > 16 ? 3 : 2);
    EXPECT_EQ(w.start.data_length, data);
    EXPECT_EQ(w.start.frames, c.spec.frames);
    EXPECT_FALSE(w.start.count_frames);
    EXPECT_EQ(w.start.format.channels, c.spec.channels);
    EXPECT_EQ(w.start.format.bits_per_sample, c.spec.bits);
    EXPECT_EQ(w.start.format.sample_rate, c.spec.rate);
  }
}

TEST(SourceRiff, Refusals) {
  WavSpec spec;
  spec.frames = 4;
  const Bytes good = make_wav(spec);
  auto patched = [&](size_t at, uint16_t v) {
    Bytes b = good;
    put16(b, at, v);
    return b;
  };
  Bytes riff_preamble(good.begin(), good.begin() + 12);
  Bytes fmt(good.begin() + 12, good.begin() + 36);
  Bytes data(good.begin() + 36, good.end());
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  Bytes riffx = good;
  riffx[3] = 'X';
  Bytes short_fmt = join({riff_preamble, riff_chunk("fmt ", Bytes(14, 1)), data});
  Bytes cut_chunk = join({riff_preamble, fmt, riff_chunk("LIST", Bytes(20, 1))});
  cut_chunk.resize(cut_chunk.size() - 5);
  Bytes long_fmt = join({riff_preamble, riff_chunk("fmt ", Bytes(40, 1)), data});
  long_fmt.resize(12 + 8 + 30);
  struct Case {
    const char* what;
    Bytes source;
    RiffStatus result;
  };
  const Case cases[] = {
      {"short preamble", Bytes(good.begin(), good.begin() + 11), RiffStatus::not_valid},
      {"not RIFF", riffx, RiffStatus::not_valid},
      {"data before fmt", join({riff_preamble, data, fmt}), RiffStatus::not_valid},
      {"no data chunk", join({riff_preamble, fmt}), RiffStatus::not_valid},
      {"short chunk header", join({riff_preamble, fmt, Bytes{'d', 'a', 't'}}), RiffStatus::not_valid},
      {"fmt under 16 bytes", short_fmt, RiffStatus::not_valid},
      {"fmt body cut short", Bytes(good.begin(), good.begin() + 30), RiffStatus::not_valid},
      {"format tag 3", patched(TAG, 3), RiffStatus::unsupported},
      {"8-bit", patched(BITS, 8), RiffStatus::unsupported},
      {"32-bit", patched(BITS, 32), RiffStatus::unsupported},
      {"3 channels", patched(CHANNELS, 3), RiffStatus::unsupported},
      {"0 channels", patched(CHANNELS, 0), RiffStatus::unsupported},
      {"stereo 16-bit, alignment 8", patched(ALIGN, 8), RiffStatus::unsupported},
      // A body the source does not hold is the source's fault, not a write failure.
      {"chunk body cut short", cut_chunk, RiffStatus::not_valid},
      {"long fmt body cut short", long_fmt, RiffStatus::not_valid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Walk w = walk(c.source);
    EXPECT_EQ(w.result, c.result);
  }
  EXPECT_EQ(walk(patched(ALIGN, 6)).result, RiffStatus::ok);  // 3 bytes per channel is fine
}

// WAVE_FORMAT_EXTENSIBLE with the integer PCM SubFormat is taken as format
// tag 1 with the same values; every other extensible form is unsupported.
TEST(SourceRiff, ExtensibleFormat) {
  using Sub = WavSpec::SubFormat;
  auto extensible = [](Sub sub, int channels, int bits) {
    WavSpec spec;
    spec.frames = 6;
    spec.channels = channels;
    spec.bits = bits;
    spec.sub_format = sub;
    return make_wav(spec);
  };
  // Offsets in a 40-byte "fmt ": cbSize, the SubFormat's first byte.
  constexpr size_t CB_SIZE = 36, SUB_FORMAT = 44;
  auto patched = [](Bytes b, size_t at, uint16_t v) {
    put16(b, at, v);
    return b;
  };
  Bytes short_extension = extensible(Sub::integer_pcm, 2, 16);
  short_extension.erase(short_extension.begin() + 38, short_extension.begin() + 60);  // fmt of 18 bytes
  put16(short_extension, 16, 18);
  struct Case {
    const char* what;
    Bytes source;
    RiffStatus result;
  };
  const Case cases[] = {
      {"24-bit stereo", extensible(Sub::integer_pcm, 2, 24), RiffStatus::ok},
      {"16-bit mono", extensible(Sub::integer_pcm, 1, 16), RiffStatus::ok},
      {"20 bits in 3 bytes", extensible(Sub::integer_pcm, 2, 20), RiffStatus::ok},
      {"float", extensible(Sub::ieee_float, 2, 24), RiffStatus::unsupported},
      {"another SubFormat's first byte", patched(extensible(Sub::integer_pcm, 2, 16), SUB_FORMAT, 0x0101),
       RiffStatus::unsupported},
      {"cbSize too small for a SubFormat", patched(extensible(Sub::integer_pcm, 2, 16), CB_SIZE, 21),
       RiffStatus::unsupported},
      {"no extension at all", short_extension, RiffStatus::unsupported},
      {"PCM SubFormat, 8 bits", extensible(Sub::integer_pcm, 1, 8), RiffStatus::unsupported},
      {"PCM SubFormat, 3 channels", extensible(Sub::integer_pcm, 3, 16), RiffStatus::unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Walk w = walk(c.source);
    EXPECT_EQ(w.result, c.result);
    if (c.result != RiffStatus::ok) continue;
    EXPECT_EQ(w.copied, Bytes(c.source.begin(), c.source.begin() + 68));  // fmt of 40, "data" header
    EXPECT_EQ(w.position, 68u);
    EXPECT_EQ(w.start.header_bytes + w.start.data_length, c.source.size());
  }
}

TEST(SourceRiff, WriteFailure) {
  WavSpec spec;
  spec.frames = 4;
  MemoryFile in{make_wav(spec)};
  MemoryFile full;
  full.fail_writes = true;
  const ByteChannel copy = full.channel();
  SourceStart start;
  EXPECT_EQ(start_riff_source(in.channel(), &copy, start), RiffStatus::write_failed);
}

}  // namespace
