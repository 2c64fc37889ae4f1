// Thin wrappers over the host's file calls (POSIX). Every byte the programs
// read or write goes through these. None prints anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using FileHandle = int;
constexpr FileHandle NO_FILE = -1;
constexpr FileHandle STDIN_HANDLE = 0;
constexpr FileHandle STDOUT_HANDLE = 1;

// Repeats reads (writes) of the bytes still missing until all have moved, a
// call moves nothing, a call fails, or a break is pending (no further call
// is made) or interrupts a call. `done` is always the count moved; the
// result is false only when the last call reported an error (a break gives
// a short count, for the caller's break check). A request for 0 bytes makes
// no call.
bool read_loop(FileHandle file, void* buf, size_t count, size_t& done);
bool write_loop(FileHandle file, const void* buf, size_t count, size_t& done);

// The system's cause (an errno value) of the last of these calls that
// failed on this thread, when the calls since then were the opens,
// creations, reads, writes, syncs, renames, closes and deletions below that
// record their outcome; 0 when the last of those succeeded.
int last_file_error();

// Opens /dev/null on any of the standard handles 0, 1 and 2 that the
// program was started without. Otherwise the first file opened would take
// that number, and console text or audio meant for a standard stream would
// land in it. Called first thing by both programs.
void open_missing_standard_handles();
// Whether the standard handle `fd` (0, 1 or 2) was missing when
// open_missing_standard_handles ran: what it now reaches is /dev/null, which
// stands in for it but is nothing the user named.
bool standard_handle_was_missing(FileHandle fd);

FileHandle open_for_reading(const std::string& name);  // NO_FILE on failure
// The same for a regular file only: a FIFO, device or directory of that name
// gives NO_FILE at once (the open does not wait for a FIFO's writer).
FileHandle open_regular_for_reading(const std::string& name);
// Created when missing, truncated when present. While it is written it is
// readable and writable by its owner only (a regular file that was there is
// made so too, where its owner allows), so that nobody else reads a private
// source's data on its way; set_final_permissions then opens it up.
FileHandle create_for_writing(const std::string& name);

// Creates a new, empty file for an output that is to be called `name`, in
// the same directory (so that it can take that name by a rename), readable
// and writable by its owner only; `temp_name` is set to its name. NO_FILE
// when it cannot be created.
FileHandle create_temporary_beside(const std::string& name, std::string& temp_name);

// Whether `name` is missing or a regular file (through any symbolic links):
// such an output is written under a temporary name. `target` is the file
// that the name stands for: the name itself, or where its links lead.
bool names_regular_or_nothing(const std::string& name, std::string& target);

// Whether `name` exists and is no regular file or directory: a device, a
// FIFO or a socket (through any symbolic links).
bool names_special_file(const std::string& name);

// Whether `name` is a FIFO or a socket, which cannot seek.
bool names_pipe(const std::string& name);

// Waits until the file's data are on the disk.
bool sync_file(FileHandle file);
// Waits until the directory that holds `name` has its entries on the disk.
bool sync_directory_of(const std::string& name);

// Gives the file `from` the name `to`, replacing what had it.
bool rename_file(const std::string& from, const std::string& to);

// A test seam: while `log` is set, the calls that decide what survives a
// power cut are appended to it in the order they are made: "sync" (a
// file's data), "sync directory NAME", "rename NAME" (the new name) and
// "delete NAME".
void record_file_calls(std::vector<std::string>* log);

// The permission bits (read, write and execute of user, group and others;
// never the set-id or sticky bits) of an open regular file; -1 for anything
// else (a pipe, a terminal, a device).
int file_permissions(FileHandle file);

// Gives a finished output made from a source with `source_permissions`
// (file_permissions of the source) those bits, or, for a source that is no
// regular file (-1), 0666 less the umask. An output that is no regular file
// is left alone. False when the bits could not be set.
bool set_final_permissions(FileHandle output, int source_permissions);
// The process's umask bits. The first call reads them (by setting the mask
// and back, which must not overlap a file being created on another thread):
// start-up makes it before any thread runs.
unsigned process_umask();
bool close_file(FileHandle file);
bool truncate_file(FileHandle file);  // length set to 0
bool delete_file(const std::string& name);
bool file_exists(const std::string& name);  // can be opened for reading; not a directory

bool seek_to(FileHandle file, int64_t position);
bool seek_relative(FileHandle file, int64_t delta);
int64_t current_position(FileHandle file);  // -1 on failure
int64_t file_length(FileHandle file);       // -1 on failure
bool is_regular_file(FileHandle file);

// Whether `file` is a pipe or socket whose reading end has been closed, so
// that nothing written to it can arrive any more.
bool reader_has_gone(FileHandle file);

// Which file a handle or a name (through any symbolic links) reaches: its
// device and inode, when there is one.
struct FileId {
  bool exists = false;
  uint64_t device = 0, inode = 0;
};
FileId file_id(FileHandle file);
FileId file_id(const std::string& name);
// Whether both reach one existing file (so also hard links of it).
inline bool same_file(const FileId& a, const FileId& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

// The directory entry a name stands for, whether or not it exists: the
// directory's device and inode and the last component (the name as given
// when the directory cannot be reached). A symbolic link that leads to a
// file counts as that file's entry. Two names with one key name one entry.
std::string entry_key(const std::string& name);
// The file a symbolic link leads to, as a full path; the name itself when it
// is no link or leads nowhere.
std::string link_target(const std::string& name);

// The source's time stamps, kept so that -t can copy them to an output:
// modification and access times (the host keeps no settable creation time).
struct FileTimes {
  bool valid;
  int64_t access_sec, access_nsec, modify_sec, modify_nsec;
};
FileTimes read_file_times(FileHandle file);
bool write_file_times(FileHandle file, const FileTimes& times);

// Seconds from a monotonic clock.
double clock_seconds();
