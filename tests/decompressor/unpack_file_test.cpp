#include "decompressor/unpack_file.h"

#include <gtest/gtest.h>

#include "common/file_calls.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

// As in the compressor: the restored file is synced (data, then its
// directory entry) before -d deletes the compressed file and its correction
// file, and nothing is synced without -d.
TEST(UnpackFile, SyncsTheRestoredFileOnlyBeforeDeletingItsSources) {
  for (bool delete_source : {false, true}) {
    SCOPED_TRACE(delete_source ? "-d" : "no -d");
    TempDir dir;
    write_file(dir.file("a.wav"), make_wav(WavSpec{}));
    ASSERT_EQ(tarsel({"-b320", "-c", "a.wav"}, dir.path).exit_code, 0);
    const std::string input = dir.file("a.tr");
    UnpackJob job{input, OutputKind::file, dir.file("b"), true};
    UnpackOptions options;
    options.delete_source = delete_source;
    std::vector<std::string> calls;
    record_file_calls(&calls);
    OutputGuard guard(compressed_files(), false);
    FileResult result = FileResult::failed;
    stderr_of([&] {
      result = run_job(*unpack_file_job(job, options), guard);
    });
    record_file_calls(nullptr);
    ASSERT_EQ(result, FileResult::done);
    const std::string output = dir.file("b.wav");
    const std::vector<std::string> expected =
        delete_source ? std::vector<std::string>{"sync", "rename " + output, "sync directory " + dir.path,
                                                 "delete " + input, "delete " + dir.file("a.trc")}
                      : std::vector<std::string>{"rename " + output};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(read_file(output), make_wav(WavSpec{}));
  }
}

}  // namespace
