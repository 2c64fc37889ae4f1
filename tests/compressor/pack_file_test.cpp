#include "compressor/pack_file.h"

#include <gtest/gtest.h>

#include "common/file_calls.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

// The disk is waited for only where a power cut could cost the only copy:
// with -d every output (data and directory entry) is synced before its
// source is deleted; without -d nothing is synced at all.
TEST(PackFile, SyncsItsOutputsOnlyBeforeDeletingTheSource) {
  for (bool delete_source : {false, true}) {
    for (bool correction : {false, true}) {
      SCOPED_TRACE(std::string(delete_source ? "-d" : "no -d") + (correction ? " -b320 -c" : ""));
      TempDir dir;
      const std::string source = dir.file("a.wav");
      write_file(source, make_wav(WavSpec{}));
      PackJob job{source, dir.file("a.tr"), correction ? dir.file("a.trc") : std::string()};
      PackOptions options;
      options.delete_source = delete_source;
      if (correction) {
        options.hybrid_spec = 320;
        options.correction = true;
      }
      std::vector<std::string> calls;
      record_file_calls(&calls);
      OutputGuard guard(wave_files(), false);
      FileResult result = FileResult::failed;
      stderr_of([&] {
        result = run_job(*pack_file_job(job, options), guard);
      });
      record_file_calls(nullptr);
      ASSERT_EQ(result, FileResult::done);
      std::vector<std::string> expected;
      if (delete_source && correction)
        expected = {"sync", "sync", "rename " + job.output, "sync directory " + dir.path,
                    "rename " + job.correction, "sync directory " + dir.path, "delete " + source};
      else if (delete_source)
        expected = {"sync", "rename " + job.output, "sync directory " + dir.path, "delete " + source};
      else if (correction)
        expected = {"rename " + job.output, "rename " + job.correction};
      else
        expected = {"rename " + job.output};
      EXPECT_EQ(calls, expected);
      EXPECT_EQ(path_exists(source), !delete_source);
    }
  }
}

}  // namespace
