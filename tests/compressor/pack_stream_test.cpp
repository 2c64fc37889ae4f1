// The block loop's count of the frames of a source whose length is unknown:
// the stream header stores it in 32 bits, so a source that brings more
// frames than that is refused at the block that passes the limit, never
// stored with a wrapped count. The limit is lowered here so that a small
// source stands in for one of 2^32 frames.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "coding/block_pipeline.h"
#include "common/file_calls.h"
#include "compressor/pack_options.h"
#include "compressor/pack_stream.h"
#include "compressor/stream_settings.h"
#include "format/stream_header.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/programs.h"
#include "support/temp_dir.h"

namespace {

struct Counted {
  FileResult result;
  uint32_t total_samples;
  std::string err;
};

// Codes `frames` mono 16-bit frames (and one leftover byte) of a source of
// unknown length with `limit`.
Counted count_frames(uint64_t frames, uint64_t limit) {
  TempDir dir;
  Bytes pcm(size_t(frames) * 2 + 1);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 7);
  write_file(dir.file("in.raw"), pcm);
  FileHandle in = open_for_reading(dir.file("in.raw"));
  FileHandle out = create_for_writing(dir.file("out.tr"));
  PackOptions options;
  options.mode = CompressionMode::fast;
  options.raw = RawInput::mono;
  StreamSettings settings{};
  EXPECT_TRUE(stream_settings_for(options, raw_source_format(options), settings));
  StreamHeader header = coding_header(settings);
  PackStreamSource source{in, "in.raw", true, false};
  source.frame_limit = limit;
  Counted c{};
  c.err = without_returns(stderr_of([&] { c.result = pack_stream(header, source, out, NO_FILE); }));
  c.total_samples = header.total_samples;
  close_file(in);
  close_file(out);
  return c;
}

TEST(PackStream, CountedFramesStopAtWhatTheHeaderStores) {
  // One block holds 8192 mono frames: the limit is met inside the second.
  struct Case {
    uint64_t frames, limit;
    FileResult result;
  };
  const Case cases[] = {
      {10000, 10000, FileResult::done},
      {10000, 9999, FileResult::failed},
      {10000, 8191, FileResult::failed},  // inside the first block
      {8192, 8192, FileResult::done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, limit " << c.limit);
    Counted got = count_frames(c.frames, c.limit);
    EXPECT_EQ(got.result, c.result);
    if (c.result == FileResult::done) {
      EXPECT_EQ(got.total_samples, c.frames);
      EXPECT_EQ(got.err, "");
    } else {
      EXPECT_EQ(got.err, "in.raw is too long, a Tarsel file holds at most 4294967295 frames!\n");
    }
  }
}

}  // namespace
