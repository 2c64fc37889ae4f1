// The block loop's count of the frames of a source whose length is unknown:
// the stream header stores it in 32 bits, so a source that brings more
// frames than that is refused at the block that passes the limit, never
// stored with a wrapped count. The limit is lowered here so that a small
// source stands in for one of 2^32 frames.
#include <gtest/gtest.h>

#include "compressor/pack_options.h"
#include "compressor/pack_stream.h"
#include "compressor/stream_settings.h"
#include "format/stream_header.h"
#include "support/memory_channel.h"

namespace {

struct Counted {
  PackVerdict verdict;
  uint32_t total_samples;
};

// Codes `frames` mono 16-bit frames (and one leftover byte) of a source of
// unknown length with `limit`.
Counted count_frames(uint64_t frames, uint64_t limit) {
  MemoryFile in, out;
  in.data.resize(size_t(frames) * 2 + 1);
  for (size_t i = 0; i < in.data.size(); ++i) in.data[i] = uint8_t(i * 7);
  PackOptions options;
  options.mode = CompressionMode::fast;
  options.raw = RawInput::mono;
  StreamSettings settings{};
  EXPECT_TRUE(stream_settings_for(options, raw_source_format(options), settings));
  StreamHeader header = coding_header(settings);
  PackStreamSource source{in.channel(), true};
  source.frame_limit = limit;
  PackProgress quiet;
  NoiseFigures noise;
  Counted c{};
  c.verdict = pack_stream(header, source, out.channel(), nullptr, false, quiet, noise);
  c.total_samples = header.total_samples;
  return c;
}

TEST(PackStream, CountedFramesStopAtWhatTheHeaderStores) {
  // One block holds 8192 mono frames: the limit is met inside the second.
  struct Case {
    uint64_t frames, limit;
    PackVerdict verdict;
  };
  const Case cases[] = {
      {10000, 10000, PackVerdict::done},
      {10000, 9999, PackVerdict::too_many_frames},
      {10000, 8191, PackVerdict::too_many_frames},  // inside the first block
      {8192, 8192, PackVerdict::done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, limit " << c.limit);
    Counted got = count_frames(c.frames, c.limit);
    EXPECT_EQ(got.verdict, c.verdict);
    if (c.verdict == PackVerdict::done) {
      EXPECT_EQ(got.total_samples, c.frames);
    }
  }
}

}  // namespace
