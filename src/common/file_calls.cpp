#include "common/file_calls.h"

#include "common/break_flag.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The cause of the last failed call of this thread (0: it succeeded).
thread_local int last_error = 0;

// Records the outcome of a call whose failure a line may explain.
template <typename T>
T noted(T result, bool failed) {
  last_error = failed ? errno : 0;
  return result;
}

}  // namespace

int last_file_error() { return last_error; }

bool read_loop(FileHandle file, void* buf, size_t count, size_t& done) {
  done = 0;
  last_error = 0;
  auto* bytes = static_cast<unsigned char*>(buf);
  while (done < count) {
    // A pending break stops the loop before a call that might wait.
    if (check_break(false)) break;
    ssize_t got = ::read(file, bytes + done, count - done);
    if (got < 0) {
      // A signal is not a failure of the file; a break ends the loop with
      // what has arrived, for the caller's break check to give up the file.
      if (errno == EINTR && !check_break(false)) continue;
      return noted(errno == EINTR, errno != EINTR);
    }
    if (got == 0) break;  // end of file: a short count, not an error
    done += size_t(got);
  }
  return true;
}

bool write_loop(FileHandle file, const void* buf, size_t count, size_t& done) {
  done = 0;
  last_error = 0;
  const auto* bytes = static_cast<const unsigned char*>(buf);
  while (done < count) {
    if (check_break(false)) break;
    ssize_t put = ::write(file, bytes + done, count - done);
    if (put < 0) {
      if (errno == EINTR && !check_break(false)) continue;
      return noted(errno == EINTR, errno != EINTR);
    }
    if (put == 0) break;
    done += size_t(put);
  }
  return true;
}

static bool missing_at_start[3] = {false, false, false};

bool standard_handle_was_missing(FileHandle fd) { return fd >= 0 && fd <= 2 && missing_at_start[fd]; }

void open_missing_standard_handles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    missing_at_start[fd] = true;
    // The lowest free number is `fd` itself, the ones below being open.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

FileHandle open_for_reading(const std::string& name) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR && !check_break(false));
  return noted(fd < 0 ? NO_FILE : fd, fd < 0);
}

FileHandle open_regular_for_reading(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return noted(NO_FILE, true);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return NO_FILE;
  }
  // Reads of a regular file never wait; the flag is cleared all the same.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

FileHandle create_for_writing(const std::string& name) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR && !check_break(false));
  if (fd < 0) return noted(NO_FILE, true);
  // A file that was there keeps its bits through O_CREAT; one that belongs
  // to someone else cannot be changed, and is written as it is.
  if (is_regular_file(fd)) ::fchmod(fd, 0600);
  return fd;
}

FileHandle create_temporary_beside(const std::string& name, std::string& temp_name) {
  // A hidden name in the same directory: ".<name>.XXXXXX", with the name
  // cut short enough to leave room for the rest.
  const size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  std::string pattern = directory + "." + base.substr(0, 200) + ".XXXXXX";
  int fd;
  do {
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return noted(NO_FILE, true);
  ::fchmod(fd, 0600);
  temp_name = pattern;
  return fd;
}

bool names_regular_or_nothing(const std::string& name, std::string& target) {
  target = name;
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;
  struct stat link;
  if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // A link is followed to the file it stands for, which is replaced; the
    // link stays a link.
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (resolved == nullptr) return false;
    target = resolved;
    ::free(resolved);
  }
  return true;
}

bool names_special_file(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool names_pipe(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

namespace {

std::vector<std::string>* call_log = nullptr;

void note_call(const std::string& call) {
  if (call_log != nullptr) call_log->push_back(call);
}

}  // namespace

void record_file_calls(std::vector<std::string>* log) { call_log = log; }

bool sync_file(FileHandle file) {
  note_call("sync");
  int rc;
  do {
    rc = ::fsync(file);
  } while (rc < 0 && errno == EINTR);
  return noted(rc == 0, rc != 0);
}

bool sync_directory_of(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  note_call("sync directory " + directory);
  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return noted(false, true);
  int rc;
  do {
    rc = ::fsync(dir);
  } while (rc < 0 && errno == EINTR);
  const int error = errno;
  ::close(dir);
  errno = error;
  return noted(rc == 0, rc != 0);
}

bool rename_file(const std::string& from, const std::string& to) {
  note_call("rename " + to);
  const int rc = ::rename(from.c_str(), to.c_str());
  return noted(rc == 0, rc != 0);
}

int file_permissions(FileHandle file) {
  struct stat st;
  if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return int(st.st_mode & 0777);
}

unsigned process_umask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

bool set_final_permissions(FileHandle output, int source_permissions) {
  if (!is_regular_file(output)) return true;
  const mode_t mode = source_permissions >= 0 ? mode_t(source_permissions) & 0777 : 0666 & ~mode_t(process_umask());
  return ::fchmod(output, mode) == 0;
}

bool close_file(FileHandle file) {
  // On Linux the descriptor is released even when close reports EINTR, so
  // it must not be retried.
  const int rc = ::close(file);
  return noted(rc == 0, rc != 0);
}

bool truncate_file(FileHandle file) {
  int rc;
  do {
    rc = ::ftruncate(file, 0);
  } while (rc < 0 && errno == EINTR);
  return rc == 0;
}

bool delete_file(const std::string& name) {
  note_call("delete " + name);
  const int rc = ::unlink(name.c_str());
  return noted(rc == 0, rc != 0);
}

bool file_exists(const std::string& name) {
  // Non-blocking so that testing a FIFO does not wait for a writer. A
  // directory opens here too, but it is no file that could be read or
  // replaced, so it does not count.
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool exists = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  ::close(fd);
  return exists;
}

bool seek_to(FileHandle file, int64_t position) {
  return ::lseek(file, off_t(position), SEEK_SET) == off_t(position);
}

bool seek_relative(FileHandle file, int64_t delta) {
  return ::lseek(file, off_t(delta), SEEK_CUR) >= 0;
}

int64_t current_position(FileHandle file) {
  off_t pos = ::lseek(file, 0, SEEK_CUR);
  return pos < 0 ? -1 : int64_t(pos);
}

int64_t file_length(FileHandle file) {
  struct stat st;
  if (::fstat(file, &st) != 0) return -1;
  if (S_ISREG(st.st_mode)) return int64_t(st.st_size);
  // Devices report no size in stat; measure them by seeking (pipes fail).
  off_t here = ::lseek(file, 0, SEEK_CUR);
  if (here < 0) return -1;
  off_t end = ::lseek(file, 0, SEEK_END);
  ::lseek(file, here, SEEK_SET);
  return end < 0 ? -1 : int64_t(end);
}

bool is_regular_file(FileHandle file) {
  struct stat st;
  return ::fstat(file, &st) == 0 && S_ISREG(st.st_mode);
}

bool reader_has_gone(FileHandle file) {
  struct stat st;
  if (::fstat(file, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return false;
  // A pipe without readers polls as an error, a closed socket as hung up.
  pollfd p{file, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

static FileId id_of(const struct stat& st) {
  FileId id;
  id.exists = true;
  id.device = uint64_t(st.st_dev);
  id.inode = uint64_t(st.st_ino);
  return id;
}

FileId file_id(FileHandle file) {
  struct stat st;
  return ::fstat(file, &st) == 0 ? id_of(st) : FileId{};
}

FileId file_id(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 ? id_of(st) : FileId{};
}

// A name's directory and last component.
static void split_entry(const std::string& name, std::string& directory, std::string& base) {
  const size_t slash = name.rfind('/');
  directory = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  base = slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string link_target(const std::string& name) {
  struct stat link;
  if (::lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return name;
  char* resolved = ::realpath(name.c_str(), nullptr);
  if (resolved == nullptr) return name;
  std::string target = resolved;
  ::free(resolved);
  return target;
}

std::string entry_key(const std::string& name) {
  // A link is keyed by the file it names: that file is what is read through
  // it, and what an output written through it replaces.
  const std::string target = link_target(name);
  std::string directory, base;
  split_entry(target, directory, base);
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0) return "?/" + name;
  return std::to_string(uint64_t(st.st_dev)) + ":" + std::to_string(uint64_t(st.st_ino)) + "/" + base;
}

FileTimes read_file_times(FileHandle file) {
  FileTimes times{};
  struct stat st;
  if (::fstat(file, &st) != 0) return times;
  times.valid = true;
  times.access_sec = int64_t(st.st_atim.tv_sec);
  times.access_nsec = int64_t(st.st_atim.tv_nsec);
  times.modify_sec = int64_t(st.st_mtim.tv_sec);
  times.modify_nsec = int64_t(st.st_mtim.tv_nsec);
  return times;
}

bool write_file_times(FileHandle file, const FileTimes& times) {
  if (!times.valid) return false;
  struct timespec ts[2];
  ts[0].tv_sec = time_t(times.access_sec);
  ts[0].tv_nsec = long(times.access_nsec);
  ts[1].tv_sec = time_t(times.modify_sec);
  ts[1].tv_nsec = long(times.modify_nsec);
  return ::futimens(file, ts) == 0;
}

double clock_seconds() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
