/*
 * Exercises the owners of file handles and the small steps around them on real files in a
 * temporary directory. Inner blocks end the life of an owner on purpose, and the check after the
 * block sees what its destructor left on disk or open. Messages are compared as the exact text on
 * the error stream.
 */
#include "common/file_steps.h"

#include <gtest/gtest.h>
#include <unistd.h>


#include "support/capture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

TEST(FileSteps, CreatedFileIsRemovedUnlessKept) {
  TempDir dir;
  const std::string name = dir.file("out");
  {
    CreatedFile out;
    ASSERT_TRUE(out.create(name));
    EXPECT_TRUE(path_exists(name));
  }
  EXPECT_FALSE(path_exists(name)) << "an output that was not kept is removed";
  {
    CreatedFile out;
    ASSERT_TRUE(out.create(name));
    // Closing and keeping are separate decisions: close gives up the handle, yet the destructor
    // still removes the name unless keep was called.
    EXPECT_TRUE(out.close());
    EXPECT_TRUE(path_exists(name)) << "closing keeps the file until the owner goes";
  }
  EXPECT_FALSE(path_exists(name)) << "a closed output that was not kept is removed too";
  {
    CreatedFile out;
    ASSERT_TRUE(out.create(name));
    out.keep();
    EXPECT_TRUE(out.close());
  }
  EXPECT_TRUE(path_exists(name));
  {
    CreatedFile out;
    // The parent directories are missing, so creation fails and the owner holds nothing.
    EXPECT_FALSE(out.create(dir.file("no/such/dir")));
    EXPECT_FALSE(out.is_open());
  }
}

TEST(FileSteps, CreatedFileThatIsNoRegularFileStays) {
  TempDir dir;
  const std::string link = dir.file("null");
  // The output opens through the link onto a device. Removing must then close the handle but leave
  // the name, or writing to a device would delete its entry.
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  {
    CreatedFile out;
    ASSERT_TRUE(out.create(link));
    out.remove();
    EXPECT_FALSE(out.is_open());
  }
  EXPECT_TRUE(path_exists(link));
}

TEST(FileSteps, OpenedFileClosesOnlyWhatItOwns) {
  TempDir dir;
  write_file(dir.file("in"), {1, 2, 3});
  // Keeps the bare number past the owner's life. Nothing opens a file in between, so the number is
  // not reused and the query on it must fail.
  FileHandle handle = NO_FILE;
  {
    OpenedFile in;
    ASSERT_TRUE(in.open(dir.file("in")));
    handle = in.handle();
  }
  EXPECT_FALSE(is_regular_file(handle)) << "the owner closed its handle";
  {
    OpenedFile in;
    EXPECT_FALSE(in.open(dir.file("missing")));
    // Closing after a failed open counts as success, so callers need no special case.
    EXPECT_TRUE(in.close());
  }
  // A duplicate lets the test close the handle without touching standard input itself.
  const int copy = dup(0);
  {
    OpenedFile in;
    in.adopt(copy, false);
    EXPECT_TRUE(in.close());
  }
  EXPECT_EQ(close(copy), 0) << "a handle that was not owned stays open";
}

TEST(FileSteps, QuestionsAskedOnlyForExistingFiles) {
  TempDir dir;
  write_file(dir.file("there"), {});
  bool all = false;
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(ask_overwrite(dir.file("missing"), all), Overwrite::go_on); }), "");
  // With yes to all already given, even an existing file raises no question.
  all = true;
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(ask_overwrite(dir.file("there"), all), Overwrite::go_on); }), "");
}

TEST(FileSteps, DeleteSourceFile) {
  TempDir dir;
  const std::string name = dir.file("src");
  write_file(name, {});
  EXPECT_EQ(stderr_of([&] { EXPECT_TRUE(delete_source_file(name)); }), "deleted source file " + name + "\n");
  EXPECT_FALSE(path_exists(name));
  // The file is gone by now, so the second deletion takes the failure path.
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(delete_source_file(name)); }), "can't delete source file " + name + "\n");
}

}  // namespace
