/*
 * Follows outputs and inputs through their lives by what they leave in a directory. A CreatedFile
 * is created, written through its handle and then committed; if it goes out of scope before that,
 * its work is undone. The tests compare directory listings and contents before and after, which
 * also reveals a forgotten temporary file. OpenedFile is the input side and closes just the
 * handles it owns, and the messages of delete_source_file are caught from stderr.
 */
#include "common/file_steps.h"

#include <gtest/gtest.h>
#include <unistd.h>


#include "support/capture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An output takes its name only when it is committed: until then the name
// holds what it held before (nothing, or the old file), and an output that
// is not committed leaves nothing behind.
TEST(FileSteps, CreatedFileTakesItsNameOnlyWhenCommitted) {
  TempDir dir;
  const std::string name = dir.file("out");
  for (bool old_file : {false, true}) {
    SCOPED_TRACE(old_file ? "replacing a file" : "a new file");
    if (old_file) write_file(name, {9, 9});
    const Bytes before = old_file ? Bytes{9, 9} : Bytes{};
    // Listed before anything is created, so a temporary file left in this directory would show as
    // an extra entry. In the first round the list is empty, in the second it holds "out".
    const std::vector<std::string> entries_before = list_dir(dir.path);
    {
      // The block matters: the destructor does the removal, so the listing may be compared only
      // after the closing brace.
      CreatedFile out;
      ASSERT_TRUE(out.create(name));
      ASSERT_EQ(::write(out.handle(), "abc", 3), 3);
      EXPECT_EQ(read_file(name), before) << "the name still holds what it held";
      EXPECT_EQ(path_exists(name), old_file);
    }
    EXPECT_EQ(list_dir(dir.path), entries_before) << "an output that was not committed is removed";
    EXPECT_EQ(read_file(name), before);
    {
      CreatedFile out;
      ASSERT_TRUE(out.create(name));
      ASSERT_EQ(::write(out.handle(), "abc", 3), 3);
      // Finishing is a step of its own that can succeed while the name still holds the old
      // content. It is optional: the next block commits without it.
      EXPECT_TRUE(out.finish());
      EXPECT_EQ(read_file(name), before) << "finished, but not yet named";
    }
    EXPECT_EQ(list_dir(dir.path), entries_before) << "a finished output that was not named is removed too";
    {
      CreatedFile out;
      ASSERT_TRUE(out.create(name));
      ASSERT_EQ(::write(out.handle(), "abc", 3), 3);
      EXPECT_TRUE(out.commit());
    }
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"out"});
    EXPECT_EQ(read_file(name), (Bytes{'a', 'b', 'c'}));
    ::unlink(name.c_str());
  }
  {
    CreatedFile out;
    // A failed create leaves the object closed, with nothing to undo.
    EXPECT_FALSE(out.create(dir.file("no/such/dir")));
    EXPECT_FALSE(out.is_open());
  }
}

// A name that is a link to a regular file: the file it leads to is replaced,
// the link stays.
TEST(FileSteps, CreatedFileReplacesWhatALinkLeadsTo) {
  TempDir dir;
  write_file(dir.file("real"), {1});
  ASSERT_EQ(symlink("real", dir.file("link").c_str()), 0);
  {
    CreatedFile out;
    ASSERT_TRUE(out.create(dir.file("link")));
    ASSERT_EQ(::write(out.handle(), "ab", 2), 2);
    EXPECT_TRUE(out.commit());
  }
  // Had the new file been put in place under the link's own name, "link" would now be a regular
  // file and "real" would still hold its old byte.
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"link", "real"}));
  EXPECT_EQ(read_file(dir.file("real")), (Bytes{'a', 'b'}));
  char target[16] = {};
  // readlink fails on anything but a link; 4 is the length of "real", the unchanged target.
  EXPECT_EQ(::readlink(dir.file("link").c_str(), target, sizeof target - 1), 4);
}

TEST(FileSteps, CreatedFileThatIsNoRegularFileStays) {
  TempDir dir;
  const std::string link = dir.file("null");
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  {
    CreatedFile out;
    ASSERT_TRUE(out.create(link));
    // For a target that is no regular file, removing only closes the handle; the link and the
    // device behind it stay.
    out.remove();
    EXPECT_FALSE(out.is_open());
  }
  EXPECT_TRUE(path_exists(link));
  {
    CreatedFile out;
    ASSERT_TRUE(out.create(link));
    EXPECT_TRUE(out.commit());
  }
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"null"}) << "written directly, no temporary file";
}

TEST(FileSteps, OpenedFileClosesOnlyWhatItOwns) {
  TempDir dir;
  write_file(dir.file("in"), {1, 2, 3});
  FileHandle handle = NO_FILE;
  {
    OpenedFile in;
    ASSERT_TRUE(in.open(dir.file("in")));
    handle = in.handle();
  }
  // The number is kept beyond its owner's life. Nothing has been opened since, so it names no open
  // file, and the check gives false.
  EXPECT_FALSE(is_regular_file(handle)) << "the owner closed its handle";
  {
    OpenedFile in;
    EXPECT_FALSE(in.open(dir.file("missing")));
    // Closing after a failed open is no error, so a caller can close without asking first.
    EXPECT_TRUE(in.close());
  }
  const int copy = dup(0);
  {
    OpenedFile in;
    // The second argument refuses ownership, so closing the object reports success but leaves the
    // descriptor open. The plain close below returns 0 only if that is so.
    in.adopt(copy, false);
    EXPECT_TRUE(in.close());
  }
  EXPECT_EQ(close(copy), 0) << "a handle that was not owned stays open";
}

TEST(FileSteps, DeleteSourceFile) {
  TempDir dir;
  const std::string name = dir.file("src");
  write_file(name, {});
  EXPECT_EQ(stderr_of([&] { EXPECT_TRUE(delete_source_file(name)); }), "deleted source file " + name + "\n");
  EXPECT_FALSE(path_exists(name));
  // The file is already gone, so the same call now takes its failing path: it returns false and
  // puts the system's reason on a second line.
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(delete_source_file(name)); }), "can't delete source file " + name + "\n  (No such file or directory)\n");
}

}  // namespace
