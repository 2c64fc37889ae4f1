/*
 * Exercises the layer over POSIX descriptors: loops that carry a whole count, creation and final
 * permissions of outputs, positions, and the identity and times of files. Each test works on files
 * of its own TempDir, on a pipe or on a device under /dev, and checks the outcome through the open
 * handle or by a separate stat of the name. Handles are closed by hand, because nothing here owns
 * them. Two tests change state of the whole process, the SIGPIPE action and the umask, so they
 * save the old value first.
 */
#include "common/file_calls.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

// End of file is a success with a short count: 16 bytes asked of a five-byte file give true and 5,
// and the next call gives true and 0. A caller has to compare the count with what it asked for.
TEST(FileCalls, ReadLoopStopsShortAtEndOfFile) {
  TempDir tmp;
  write_file(tmp.file("five"), {1, 2, 3, 4, 5});
  FileHandle f = open_for_reading(tmp.file("five"));
  ASSERT_NE(f, NO_FILE);
  unsigned char buf[16] = {};
  // Starting at 99, which neither read can yield, makes a count that was never set show up as a
  // failure.
  size_t done = 99;
  EXPECT_TRUE(read_loop(f, buf, 16, done));
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(buf[4], 5);
  EXPECT_TRUE(read_loop(f, buf, 16, done));
  EXPECT_EQ(done, 0u);
  close_file(f);
}

// With this handle any real read or write fails, so a true result shows that a count of zero
// returns before the system is asked. The count must still be set to 0.
TEST(FileCalls, ZeroByteRequestMakesNoCall) {
  char buf[1];
  size_t done = 99;
  EXPECT_TRUE(read_loop(NO_FILE, buf, 0, done));
  EXPECT_EQ(done, 0u);
  done = 99;
  EXPECT_TRUE(write_loop(NO_FILE, buf, 0, done));
  EXPECT_EQ(done, 0u);
}

// The count is set on failure too, so a caller may use it after either result.
TEST(FileCalls, FailingCallsReportAnError) {
  char buf[4] = {};
  size_t done = 99;
  EXPECT_FALSE(read_loop(NO_FILE, buf, 4, done));
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(write_loop(NO_FILE, buf, 4, done));
  EXPECT_EQ(done, 0u);
}

TEST(FileCalls, LoopsJoinPartialPipeTransfers) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // More than a pipe holds, so the writer has to go round several times
  // while the reader takes uneven pieces.
  std::vector<unsigned char> out(300000);
  // Since 7 is odd, i * 7 modulo 256 runs through all 256 byte values before it repeats. Bytes
  // that land at a wrong offset therefore differ from the expected ones unless the shift is a
  // multiple of 256.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(i * 7);
  size_t written = 0;
  bool write_ok = false;
  // Writing needs a thread of its own: on one thread write_loop would block on the full pipe
  // before the reading starts.
  std::thread writer([&] {
    write_ok = write_loop(p[1], out.data(), out.size(), written);
    ::close(p[1]);
  });
  // Ten bytes more than will come: read_loop can't stop because its count is reached, but has to
  // go on until the writer closes its end and end of file arrives.
  std::vector<unsigned char> in(out.size() + 10);
  size_t got = 0;
  EXPECT_TRUE(read_loop(p[0], in.data(), in.size(), got));
  // The join comes before the checks because write_ok and written are set by the other thread.
  writer.join();
  ::close(p[0]);
  EXPECT_TRUE(write_ok);
  EXPECT_EQ(written, out.size());
  ASSERT_EQ(got, out.size());
  in.resize(got);
  EXPECT_EQ(in, out);
}

// The default action of SIGPIPE would end the whole test program at the write below. Ignored, it
// lets the write fail with an error that write_loop can report.
TEST(FileCalls, WriteToClosedPipeFailsWithCount) {
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_FALSE(reader_has_gone(p[1]));
  ::close(p[0]);
  // The answer is already true before any write has failed, so it comes from the state of the pipe
  // and not from an earlier error.
  EXPECT_TRUE(reader_has_gone(p[1]));
  char buf[100] = {};
  size_t done = 99;
  EXPECT_FALSE(write_loop(p[1], buf, sizeof buf, done));
  EXPECT_EQ(done, 0u);
  ::close(p[1]);
  sigaction(SIGPIPE, &saved, nullptr);

  // A full disk is no reader that has gone.
  const FileHandle full = create_for_writing("/dev/full");
  ASSERT_NE(full, NO_FILE);
  // Linux refuses each write to /dev/full with "no space left", although opening it works.
  EXPECT_FALSE(write_loop(full, buf, sizeof buf, done));
  EXPECT_FALSE(reader_has_gone(full));
  close_file(full);
}

// Gives the permission bits with set-id and sticky bits included. A failed stat gives 07777, which
// no check here expects, so a missing file can't pass for a right mode.
mode_t mode_of(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// An output is private while it is written, a file that was there included;
// finished, it gets its source's bits (never set-id bits), or 0666 less the
// umask for a source that is no regular file. Outputs that are no regular
// file are never changed.
TEST(FileCalls, OutputPermissions) {
  TempDir tmp;
  write_file(tmp.file("was_there"), {1});
  ASSERT_EQ(::chmod(tmp.file("was_there").c_str(), 0644), 0);
  write_file(tmp.file("source"), {1});
  ASSERT_EQ(::chmod(tmp.file("source").c_str(), 04751), 0);
  const FileHandle source = open_for_reading(tmp.file("source"));
  EXPECT_EQ(file_permissions(source), 0751);
  struct Case {
    const char* name;
    int source_permissions;
    mode_t finished;
  } cases[] = {
      {"fresh", 0640, 0640}, {"was_there", 0600, 0600}, {"from_source", file_permissions(source), 0751},
      {"from_a_pipe", -1, 0640},  // 0666 less the umask 027
  };
  // Bits taken from a source must not pass through the umask: 0751 less 027 would be 0750, but the
  // row expects 0751. Only the row with -1, no regular source, uses it: 0666 less 027 is 0640.
  const mode_t saved = ::umask(027);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileHandle out = create_for_writing(tmp.file(c.name));
    ASSERT_NE(out, NO_FILE);
    EXPECT_EQ(mode_of(tmp.file(c.name)), 0600u);
    EXPECT_TRUE(set_final_permissions(out, c.source_permissions));
    EXPECT_TRUE(close_file(out));
    EXPECT_EQ(mode_of(tmp.file(c.name)), c.finished);
  }
  ::umask(saved);
  close_file(source);
  const FileHandle null_device = create_for_writing("/dev/null");
  ASSERT_NE(null_device, NO_FILE);
  // Success is reported although nothing is changed: the 0600 asked for here must not show up on
  // the device.
  EXPECT_TRUE(set_final_permissions(null_device, 0600));
  close_file(null_device);
  EXPECT_EQ(mode_of("/dev/null"), 0666u);
}

TEST(FileCalls, CreateTruncates) {
  TempDir tmp;
  std::string name = tmp.file("out");
  write_file(name, {1, 2, 3, 4, 5, 6, 7, 8});
  FileHandle f = create_for_writing(name);
  ASSERT_NE(f, NO_FILE);
  EXPECT_EQ(file_length(f), 0);
  size_t done;
  EXPECT_TRUE(write_loop(f, "abcdef", 6, done));
  EXPECT_EQ(current_position(f), 6);
  EXPECT_TRUE(seek_to(f, 2));
  // The move counts from the current position: 2 + 1 = 3. Seeking leaves the length at 6.
  EXPECT_TRUE(seek_relative(f, 1));
  EXPECT_EQ(current_position(f), 3);
  EXPECT_EQ(file_length(f), 6);
  // The position is 3 here, yet the length becomes 0: the file is emptied, not cut at the
  // position.
  EXPECT_TRUE(truncate_file(f));
  EXPECT_EQ(file_length(f), 0);
  EXPECT_TRUE(close_file(f));
  EXPECT_TRUE(file_exists(name));
  EXPECT_FALSE(file_exists(tmp.path));  // a directory is no file
  EXPECT_TRUE(delete_file(name));
  EXPECT_FALSE(file_exists(name));
  EXPECT_FALSE(delete_file(name));
  // Missing directories on the way are not created; the call just fails.
  EXPECT_EQ(create_for_writing(tmp.file("no/such/dir")), NO_FILE);
  EXPECT_EQ(open_for_reading(tmp.file("missing")), NO_FILE);
}

// A pipe has neither length nor position, and -1 says so; 0 would look like an empty file or its
// start.
TEST(FileCalls, KindsOfFile) {
  TempDir tmp;
  write_file(tmp.file("f"), {1});
  FileHandle f = open_for_reading(tmp.file("f"));
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_TRUE(is_regular_file(f));
  EXPECT_FALSE(is_regular_file(p[0]));
  EXPECT_EQ(file_length(p[0]), -1);
  EXPECT_FALSE(seek_relative(p[0], 1));
  EXPECT_EQ(current_position(p[0]), -1);
  close_file(f);
  ::close(p[0]);
  ::close(p[1]);
}

TEST(FileCalls, SameFileByDeviceAndInode) {
  TempDir tmp;
  write_file(tmp.file("a"), {1});
  write_file(tmp.file("b"), {1});
  ASSERT_EQ(::link(tmp.file("a").c_str(), tmp.file("hard").c_str()), 0);
  FileHandle a = open_for_reading(tmp.file("a"));
  FileHandle a2 = open_for_reading(tmp.file("hard"));
  FileHandle b = open_for_reading(tmp.file("b"));
  EXPECT_TRUE(same_file(file_id(a), file_id(a2)));
  EXPECT_FALSE(same_file(file_id(a), file_id(b)));
  EXPECT_TRUE(same_file(file_id(tmp.path + "/./hard"), file_id(a)));
  EXPECT_FALSE(same_file(file_id(tmp.file("b")), file_id(a)));
  EXPECT_FALSE(same_file(file_id(tmp.file("missing")), file_id(a)));
  EXPECT_TRUE(same_file(file_id(tmp.file("a")), file_id(tmp.file("hard"))));
  // A missing file is not even the same as itself, so two failed lookups never count as a match.
  EXPECT_FALSE(same_file(file_id(tmp.file("missing")), file_id(tmp.file("missing"))));
  ASSERT_EQ(::symlink("a", tmp.file("soft").c_str()), 0);
  EXPECT_TRUE(same_file(file_id(tmp.file("soft")), file_id(a))) << "a name reaches its link's file";
  // Entries: the same directory entry by any spelling, existing or not.
  EXPECT_EQ(entry_key(tmp.file("missing")), entry_key(tmp.path + "/./missing"));
  EXPECT_NE(entry_key(tmp.file("missing")), entry_key(tmp.file("other")));
  // The key follows a symbolic link in the last component, so writing to "soft" and to "a" counts
  // as one target.
  EXPECT_EQ(entry_key(tmp.file("soft")), entry_key(tmp.file("a")));
  close_file(a);
  close_file(a2);
  close_file(b);
}

TEST(FileCalls, TimesCopiedToAnotherFile) {
  TempDir tmp;
  write_file(tmp.file("src"), {1});
  write_file(tmp.file("dst"), {2});
  // utimensat takes the access time first and the modification time second. The nanoseconds are
  // not round, so a copy that keeps only seconds or microseconds fails.
  struct timespec set[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, tmp.file("src").c_str(), set, 0), 0);
  // The source is opened but not read, since a read could move the access time that is compared
  // below.
  FileHandle src = open_for_reading(tmp.file("src"));
  FileHandle dst = create_for_writing(tmp.file("dst"));
  FileTimes times = read_file_times(src);
  ASSERT_TRUE(times.valid);
  EXPECT_TRUE(write_file_times(dst, times));
  close_file(src);
  close_file(dst);
  struct stat st;
  ASSERT_EQ(::stat(tmp.file("dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_FALSE(read_file_times(NO_FILE).valid);
}

}  // namespace
