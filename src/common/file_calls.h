// Thin wrappers over the host's file calls (POSIX). Every byte the programs
// read or write goes through these. None prints anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using FileHandle = int;
constexpr FileHandle NO_FILE = -1;
constexpr FileHandle STDIN_HANDLE = 0;
constexpr FileHandle STDOUT_HANDLE = 1;

// Repeats reads (writes) of the bytes still missing until all have moved, a
// call moves nothing, or a call fails. `done` is always the count moved; the
// result is false only when the last call reported an error. A request for
// 0 bytes makes no call.
bool read_loop(FileHandle file, void* buf, size_t count, size_t& done);
bool write_loop(FileHandle file, const void* buf, size_t count, size_t& done);

// Opens /dev/null on any of the standard handles 0, 1 and 2 that the
// program was started without. Otherwise the first file opened would take
// that number, and console text or audio meant for a standard stream would
// land in it. Called first thing by both programs.
void open_missing_standard_handles();

FileHandle open_for_reading(const std::string& name);  // NO_FILE on failure
// Created when missing, truncated when present. While it is written it is
// readable and writable by its owner only (a regular file that was there is
// made so too, where its owner allows), so that nobody else reads a private
// source's data on its way; set_final_permissions then opens it up.
FileHandle create_for_writing(const std::string& name);

// The permission bits (read, write and execute of user, group and others;
// never the set-id or sticky bits) of an open regular file; -1 for anything
// else (a pipe, a terminal, a device).
int file_permissions(FileHandle file);

// Gives a finished output made from a source with `source_permissions`
// (file_permissions of the source) those bits, or, for a source that is no
// regular file (-1), 0666 less the umask. An output that is no regular file
// is left alone. False when the bits could not be set.
bool set_final_permissions(FileHandle output, int source_permissions);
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

// Same device and inode.
bool same_file(FileHandle a, FileHandle b);
// Whether the named file (if it exists) is the same file as `open_file`.
bool names_same_file(const std::string& name, FileHandle open_file);
// Whether two names (both may exist or not) name the same existing file.
bool same_file_names(const std::string& a, const std::string& b);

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
