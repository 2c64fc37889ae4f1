// The RIFF chunk walk both programs make (format/riff_chunks.h), skipping
// bodies by seeking or copying every byte read, and the little-endian
// helpers (format/little_endian.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "format/little_endian.h"
#include "format/riff_chunks.h"
#include "support/memory_channel.h"
#include "support/wav_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

Bytes tag(const char* id) { return Bytes(id, id + 4); }

Bytes preamble() { return join({tag("RIFF"), Bytes(4, 0), tag("WAVE")}); }

// A chunk header with any stated length, and `body_bytes` of body after it.
Bytes chunk(const char* id, uint32_t length, size_t body_bytes, uint8_t fill = 0x55) {
  Bytes b = tag(id);
  put_le(b, length, 4);
  b.insert(b.end(), body_bytes, fill);
  return b;
}

// A "fmt " of `length` bytes (16 or more) with its pad byte; bytes past the
// first 16 are 0xAA.
Bytes fmt_chunk(uint16_t tag_value, uint16_t channels, uint16_t bits, uint32_t length = 16) {
  Bytes b = tag("fmt ");
  put_le(b, length, 4);
  put_le(b, tag_value, 2);
  put_le(b, channels, 2);
  put_le(b, 48000, 4);
  put_le(b, 48000u * channels * 3, 4);
  put_le(b, channels * 3u, 2);
  put_le(b, bits, 2);
  b.insert(b.end(), ((length + 1) & ~1u) - 16, 0xAA);
  return b;
}

// A 40-byte WAVE_FORMAT_EXTENSIBLE "fmt " as make_wav writes it.
Bytes extensible_fmt(WavSpec::SubFormat sub, int channels = 2, int bits = 24) {
  WavSpec spec;
  spec.frames = 0;
  spec.channels = channels;
  spec.bits = bits;
  spec.sub_format = sub;
  const Bytes wav = make_wav(spec);
  return Bytes(wav.begin() + 12, wav.begin() + 12 + 48);
}

Bytes data_chunk(uint32_t length, size_t body_bytes) { return chunk("data", length, body_bytes, 0x33); }

// A write channel that takes `limit` bytes, then fails: with an error, or
// (short_count) by moving fewer bytes than asked without one.
struct LimitedSink {
  Bytes data;
  size_t limit = SIZE_MAX;
  bool short_count = false;

  ByteChannel channel() {
    ByteChannel ch;
    ch.handle = this;
    ch.write = [](void* h, const uint8_t* buf, size_t n, bool& ok) -> size_t {
      auto* s = static_cast<LimitedSink*>(h);
      const size_t room = s->limit - std::min(s->limit, s->data.size());
      const size_t put = std::min(n, room);
      s->data.insert(s->data.end(), buf, buf + put);
      ok = put == n || s->short_count;
      return put;
    };
    return ch;
  }
};

struct Walked {
  RiffPreamble preamble;
  RiffStatus status;  // of the chunk walk (ok when the preamble ended it)
  RiffWalk walk;
  uint64_t position;  // the reader's count
  size_t file_pos;    // where the input stands
  Bytes copied;
};

bool refuse_mono(const WaveFormat& f) { return f.channels != 1; }

Walked walk_bytes(const Bytes& bytes, bool copying, size_t read_chunk = SIZE_MAX,
                  bool (*accept)(const WaveFormat&) = nullptr, LimitedSink* sink = nullptr) {
  MemoryFile in;
  in.data = bytes;
  in.read_chunk = read_chunk;
  LimitedSink own;
  if (sink == nullptr) sink = &own;
  const ByteChannel out = sink->channel();
  RiffReader reader = riff_reader(in.channel(), copying ? &out : nullptr);
  Walked w{};
  w.preamble = read_riff_preamble(reader);
  w.status = RiffStatus::ok;
  if (w.preamble == RiffPreamble::riff_wave) w.status = walk_riff_chunks(reader, w.walk, accept);
  w.position = reader.position;
  w.file_pos = in.pos;
  w.copied = sink->data;
  return w;
}

TEST(LittleEndian, LoadsAndStores) {
  uint8_t b[4] = {0x11, 0x22, 0x33, 0x84};
  EXPECT_EQ(load_le16(b), 0x2211u);
  EXPECT_EQ(load_le16(b + 2), 0x8433u);
  EXPECT_EQ(load_le32(b), 0x84332211u);
  store_le16(b, 0xFEDC);
  EXPECT_EQ(b[0], 0xDC);
  EXPECT_EQ(b[1], 0xFE);
  EXPECT_EQ(b[2], 0x33);
  store_le32(b, 0xA1B2C3D4);
  EXPECT_EQ(Bytes(b, b + 4), (Bytes{0xD4, 0xC3, 0xB2, 0xA1}));
  EXPECT_EQ(load_le32(b), 0xA1B2C3D4u);
}

// Whole headers, walked by seeking and by copying, delivered whole and 3
// bytes at a time: the same values, the same place, and the copy is
// exactly the bytes walked over.
TEST(RiffChunks, WalksToData) {
  using Sub = WavSpec::SubFormat;
  struct Case {
    const char* what;
    Bytes header;  // up to and including the "data" chunk header
    bool fmt_seen;
    uint16_t format_tag, channels, bits;
    bool integer_pcm_subformat;
    uint32_t data_length;
  };
  const Case cases[] = {
      {"fmt of 16", join({preamble(), fmt_chunk(1, 2, 24), data_chunk(600, 0)}), true, 1, 2, 24, false, 600},
      {"odd chunk and its pad byte", join({preamble(), fmt_chunk(1, 2, 24), riff_chunk("LIST", {'a', 'b', 'c'}),
                                           data_chunk(6, 0)}),
       true, 1, 2, 24, false, 6},
      {"fmt of 17 leaves 2", join({preamble(), fmt_chunk(1, 1, 16, 17), data_chunk(2, 0)}), true, 1, 1, 16, false,
       2},
      {"fmt of 18 leaves 2", join({preamble(), fmt_chunk(1, 1, 16, 18), data_chunk(2, 0)}), true, 1, 1, 16, false,
       2},
      {"fmt of 40 with tag 1", join({preamble(), fmt_chunk(1, 2, 20, 40), data_chunk(12, 0)}), true, 1, 2, 20, false,
       12},
      {"extensible, PCM SubFormat", join({preamble(), extensible_fmt(Sub::integer_pcm), data_chunk(0, 0)}), true,
       WAVE_FORMAT_EXTENSIBLE, 2, 24, true, 0},
      {"extensible, float SubFormat", join({preamble(), extensible_fmt(Sub::ieee_float, 1, 24), data_chunk(0, 0)}),
       true, WAVE_FORMAT_EXTENSIBLE, 1, 24, false, 0},
      {"extensible tag, fmt of 18", join({preamble(), fmt_chunk(WAVE_FORMAT_EXTENSIBLE, 2, 16, 18), data_chunk(4, 0)}),
       true, WAVE_FORMAT_EXTENSIBLE, 2, 16, false, 4},
      {"the last fmt counts", join({preamble(), fmt_chunk(3, 1, 32), fmt_chunk(1, 2, 16, 18), data_chunk(8, 0)}), true,
       1, 2, 16, false, 8},
      {"data before fmt", join({preamble(), data_chunk(40, 0)}), false, 0, 0, 0, false, 40},
      {"data as a pipe leaves it", join({preamble(), fmt_chunk(1, 2, 16), data_chunk(0xFFFFFFFF, 0)}), true, 1, 2, 16,
       false, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    for (bool copying : {false, true})
      for (size_t read_chunk : {size_t(SIZE_MAX), size_t(3)}) {
        SCOPED_TRACE(std::string(c.what) + (copying ? ", copying" : ", seeking") +
                     (read_chunk == 3 ? ", 3 bytes a read" : ""));
        const Bytes file = join({c.header, Bytes(16, 0x77)});  // audio after the header
        const Walked w = walk_bytes(file, copying, read_chunk);
        ASSERT_EQ(w.preamble, RiffPreamble::riff_wave);
        ASSERT_EQ(w.status, RiffStatus::ok);
        EXPECT_EQ(w.position, c.header.size());
        EXPECT_EQ(w.file_pos, c.header.size());
        EXPECT_EQ(w.copied, copying ? c.header : Bytes{});
        EXPECT_EQ(w.walk.fmt_seen, c.fmt_seen);
        EXPECT_EQ(w.walk.format.format_tag, c.format_tag);
        EXPECT_EQ(w.walk.format.channels, c.channels);
        EXPECT_EQ(w.walk.format.bits_per_sample, c.bits);
        EXPECT_EQ(w.walk.format.integer_pcm_subformat, c.integer_pcm_subformat);
        EXPECT_EQ(w.walk.data_length, c.data_length);
        if (c.fmt_seen && c.format_tag == 1 && c.channels == 2 && c.bits == 24) {
          EXPECT_EQ(w.walk.format.sample_rate, 48000u);
          EXPECT_EQ(w.walk.format.byte_rate, 48000u * 6);
          EXPECT_EQ(w.walk.format.block_align, 6u);
        }
      }
  }
}

// The extension counts only when complete (cbSize 22 or more) and its
// SubFormat is KSDATAFORMAT_SUBTYPE_PCM; the tag of a standard-base
// SubFormat is kept for what a refusal says.
TEST(RiffChunks, ExtensibleSubFormat) {
  const Bytes pcm = extensible_fmt(WavSpec::SubFormat::integer_pcm);
  auto patched = [&](size_t at, uint16_t v) {
    Bytes f = pcm;
    store_le16(f.data() + at, v);
    return join({preamble(), f, data_chunk(0, 0)});
  };
  constexpr size_t CB_SIZE = 8 + 16, SUB_FORMAT = 8 + 24;
  EXPECT_TRUE(walk_bytes(patched(CB_SIZE, 22), false).walk.format.integer_pcm_subformat);
  EXPECT_TRUE(walk_bytes(patched(CB_SIZE, 200), false).walk.format.integer_pcm_subformat);
  EXPECT_FALSE(walk_bytes(patched(CB_SIZE, 21), false).walk.format.integer_pcm_subformat);
  EXPECT_FALSE(walk_bytes(patched(SUB_FORMAT, 0x0101), false).walk.format.integer_pcm_subformat);
  const struct {
    Bytes file;
    uint16_t tag;
  } tags[] = {
      {patched(CB_SIZE, 22), 1},
      {join({preamble(), extensible_fmt(WavSpec::SubFormat::ieee_float), data_chunk(0, 0)}), 3},
      {patched(SUB_FORMAT, 0x0055), 0x0055},
      {patched(SUB_FORMAT + 2, 0x0001), 0},   // not the standard base
      {patched(SUB_FORMAT + 14, 0x0000), 0},  // nor here
      {patched(CB_SIZE, 21), 0},              // incomplete
  };
  for (const auto& t : tags) EXPECT_EQ(walk_bytes(t.file, false).walk.format.subformat_tag, t.tag);
}

// Every way a header can end too soon, at every byte, 3 bytes a read.
TEST(RiffChunks, CutShortAtEveryPlace) {
  const Bytes header = join({preamble(), riff_chunk("LIST", {'a', 'b', 'c'}),
                             extensible_fmt(WavSpec::SubFormat::integer_pcm), fmt_chunk(1, 2, 16, 17),
                             data_chunk(4, 0)});
  for (size_t cut = 0; cut < header.size(); ++cut)
    for (bool copying : {false, true}) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + (copying ? ", copying" : ", seeking"));
      const Walked w = walk_bytes(Bytes(header.begin(), header.begin() + long(cut)), copying, 3);
      if (cut < 12) {
        EXPECT_EQ(w.preamble, RiffPreamble::none);
        EXPECT_EQ(w.position, cut);  // what the decompressor seeks back over
        EXPECT_TRUE(w.copied.empty());
        continue;
      }
      ASSERT_EQ(w.preamble, RiffPreamble::riff_wave);
      EXPECT_EQ(w.status, RiffStatus::not_valid);
      // The copy holds only whole pieces that were read, all from the source.
      EXPECT_LE(w.copied.size(), cut);
      EXPECT_EQ(w.copied, Bytes(header.begin(), header.begin() + long(w.copied.size())));
    }
}

TEST(RiffChunks, Refusals) {
  MemoryFile failing;
  ByteChannel broken = failing.channel();
  broken.read = [](void*, uint8_t*, size_t, bool& ok) -> size_t {
    ok = false;
    return 0;
  };
  RiffReader reader = riff_reader(broken);
  EXPECT_EQ(read_riff_preamble(reader), RiffPreamble::read_failed);

  EXPECT_EQ(walk_bytes(join({tag("RIFX"), Bytes(4, 0), tag("WAVE"), fmt_chunk(1, 2, 16)}), true).preamble,
            RiffPreamble::none);
  EXPECT_EQ(walk_bytes(join({tag("RIFF"), Bytes(4, 0), tag("AVI "), fmt_chunk(1, 2, 16)}), true).preamble,
            RiffPreamble::none);

  struct Case {
    const char* what;
    Bytes file;
    RiffStatus status;
  };
  const Case cases[] = {
      {"fmt under 16 bytes", join({preamble(), chunk("fmt ", 14, 14), data_chunk(0, 0)}), RiffStatus::not_valid},
      {"no data chunk", join({preamble(), fmt_chunk(1, 2, 16)}), RiffStatus::not_valid},
      {"short chunk header", join({preamble(), fmt_chunk(1, 2, 16), tag("dat")}), RiffStatus::not_valid},
      {"body past the end", join({preamble(), fmt_chunk(1, 2, 16), chunk("LIST", 100, 40), data_chunk(0, 0)}),
       RiffStatus::not_valid},
      {"long fmt past the end", join({preamble(), chunk("fmt ", 40, 30)}), RiffStatus::not_valid},
  };
  for (const Case& c : cases)
    for (bool copying : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (copying ? ", copying" : ", seeking"));
      const Walked w = walk_bytes(c.file, copying, 3);
      ASSERT_EQ(w.preamble, RiffPreamble::riff_wave);
      EXPECT_EQ(w.status, c.status);
    }
}

// The caller's format check ends the walk just after the "fmt " it refuses.
TEST(RiffChunks, AcceptRefusesAFormat) {
  const Bytes before = join({preamble(), fmt_chunk(1, 2, 16), fmt_chunk(1, 1, 16, 18)});
  const Bytes file = join({before, tag("cut")});  // nothing valid follows
  for (bool copying : {false, true}) {
    const Walked w = walk_bytes(file, copying, SIZE_MAX, refuse_mono);
    EXPECT_EQ(w.status, RiffStatus::unsupported);
    EXPECT_EQ(w.position, before.size());
    EXPECT_EQ(w.walk.format.channels, 1u);
    EXPECT_TRUE(w.walk.fmt_seen);
    if (copying) {
      EXPECT_EQ(w.copied, before);
    }
  }
  EXPECT_EQ(walk_bytes(join({preamble(), fmt_chunk(1, 2, 16), data_chunk(0, 0)}), true, SIZE_MAX, refuse_mono).status,
            RiffStatus::ok);
}

// A length of 0xFFFFFFFF rounds up to 2^32 (not to 0): the walk seeks that
// far, or tries to copy that much; a "fmt " of 0xFFFFFFFF leaves
// 0xFFFFFFF0 after its first 16 bytes.
TEST(RiffChunks, LongestLengths) {
  const Bytes other = join({preamble(), chunk("JUNK", 0xFFFFFFFF, 20), data_chunk(0, 0)});
  Walked w = walk_bytes(other, false);
  EXPECT_EQ(w.status, RiffStatus::not_valid);  // the next header lies past the end
  EXPECT_EQ(w.file_pos, 20 + (uint64_t(1) << 32));
  EXPECT_EQ(w.position, 20 + (uint64_t(1) << 32));
  w = walk_bytes(other, true, 3);
  EXPECT_EQ(w.status, RiffStatus::not_valid);  // the source does not hold it: not the output's fault
  EXPECT_EQ(w.file_pos, other.size());

  const Bytes fmt16 = fmt_chunk(1, 2, 16);
  const Bytes fmt = join({preamble(), chunk("fmt ", 0xFFFFFFFF, 0), Bytes(fmt16.begin() + 8, fmt16.end())});
  w = walk_bytes(fmt, false);
  EXPECT_EQ(w.status, RiffStatus::not_valid);
  EXPECT_EQ(w.file_pos, 36 + uint64_t(0xFFFFFFF0));
}

// Copying: a failed or short write is write_failed wherever it happens,
// never taken for a fault of the source; a write never runs ahead of the
// bytes read.
TEST(RiffChunks, CopyWriteFailure) {
  const Bytes header = join({preamble(), riff_chunk("LIST", Bytes(40001, 0x41)),
                             extensible_fmt(WavSpec::SubFormat::integer_pcm), fmt_chunk(1, 2, 16, 17),
                             data_chunk(4, 0)});
  const Bytes file = join({header, Bytes(4, 0x77)});
  std::vector<size_t> limits;
  for (size_t at : {size_t(0), size_t(11), size_t(12), size_t(19), size_t(20), size_t(16404), size_t(40028),
                    size_t(40029), size_t(40030), size_t(40040), header.size() - 1})
    limits.push_back(at);
  for (size_t limit : limits)
    for (bool short_count : {false, true}) {
      SCOPED_TRACE("writes stop at " + std::to_string(limit) + (short_count ? ", short count" : ", error"));
      LimitedSink sink;
      sink.limit = limit;
      sink.short_count = short_count;
      const Walked w = walk_bytes(file, true, 3, nullptr, &sink);
      if (limit < 12) {
        EXPECT_EQ(w.preamble, RiffPreamble::write_failed);
      } else {
        ASSERT_EQ(w.preamble, RiffPreamble::riff_wave);
        EXPECT_EQ(w.status, RiffStatus::write_failed);
      }
      EXPECT_EQ(w.copied, Bytes(header.begin(), header.begin() + long(limit)));
    }
  LimitedSink exact;
  exact.limit = header.size();
  const Walked w = walk_bytes(file, true, 3, nullptr, &exact);
  EXPECT_EQ(w.status, RiffStatus::ok);
  EXPECT_EQ(w.copied, header);
}

// The steps one at a time, as a caller that decides for itself walks.
TEST(RiffChunks, OneChunkAtATime) {
  const Bytes file = join({preamble(), riff_chunk("LIST", {1, 2, 3}), fmt_chunk(1, 2, 16, 18), data_chunk(8, 8)});
  MemoryFile in;
  in.data = file;
  RiffReader reader = riff_reader(in.channel());
  ASSERT_EQ(read_riff_preamble(reader), RiffPreamble::riff_wave);
  RiffChunk chunk;
  ASSERT_EQ(read_riff_chunk_header(reader, chunk), RiffStatus::ok);
  EXPECT_TRUE(riff_chunk_is(chunk, "LIST"));
  EXPECT_FALSE(riff_chunk_is(chunk, "fmt "));
  EXPECT_EQ(chunk.length, 3u);
  ASSERT_EQ(skip_riff_chunk(reader, chunk), RiffStatus::ok);
  EXPECT_EQ(reader.position, 24u);
  ASSERT_EQ(read_riff_chunk_header(reader, chunk), RiffStatus::ok);
  EXPECT_TRUE(riff_chunk_is(chunk, "fmt "));
  WaveFormat format{};
  ASSERT_EQ(read_fmt_chunk(reader, chunk, format), RiffStatus::ok);
  EXPECT_EQ(format.channels, 2u);
  EXPECT_EQ(reader.position, 24u + 8 + 18);
  ASSERT_EQ(read_riff_chunk_header(reader, chunk), RiffStatus::ok);
  EXPECT_TRUE(riff_chunk_is(chunk, "data"));
  EXPECT_EQ(in.pos, file.size() - 8);
}

}  // namespace
