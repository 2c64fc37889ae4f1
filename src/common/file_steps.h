// Pieces of the per-file work that both programs do alike: owners that close
// (and, for outputs, remove) what a file's steps opened or created on every
// way out, the reason after a failed file call, and the deletion of a
// source after success.
#pragma once

#include <string>

#include "common/file_calls.h"

// A file opened for reading. The owner closes it when it goes, unless it is
// a standard handle it was given (not owned) or it was closed already.
class OpenedFile {
 public:
  OpenedFile() = default;
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  ~OpenedFile() { close(); }

  // Opens `name` for reading; false when it cannot be opened.
  bool open(const std::string& name);
  // The same for a regular file only (open_regular_for_reading).
  bool open_regular(const std::string& name);
  // Takes over a handle opened elsewhere; a standard handle is not owned.
  void adopt(FileHandle file, bool owned);
  FileHandle handle() const { return file_; }
  bool is_open() const { return file_ != NO_FILE; }
  // True when the handle closed cleanly, was not owned, or was not open.
  bool close();

 private:
  FileHandle file_ = NO_FILE;
  bool owned_ = false;
};

// A file created for writing. An output that is a regular file (or does not
// exist yet) is written under a temporary name beside it and takes its name
// only when it is complete, so that the name holds either what it held
// before or the whole new file, also when the program is killed on the way.
// It waits for the disk (file and directory) only when it is made durable:
// the one output whose loss a power cut could make final is that of a
// source deleted after it (-d). Any other output
// (a device, a FIFO) is written directly. Until it is committed, the owner
// removes it when it goes: closes it and deletes the temporary file; a
// device or a FIFO named as an output belongs to the user and stays.
class CreatedFile {
 public:
  CreatedFile() = default;
  CreatedFile(const CreatedFile&) = delete;
  CreatedFile& operator=(const CreatedFile&) = delete;
  ~CreatedFile() {
    if (!committed_) remove();
  }

  // Creates the file that is to be called `name` (or opens the device or
  // FIFO of that name); false when it cannot be created.
  bool create(const std::string& name);
  FileHandle handle() const { return file_; }
  bool is_open() const { return file_ != NO_FILE; }
  // Makes finish wait until the data are on the disk, and publish until the
  // new name is; call it before finish.
  void make_durable() { durable_ = true; }
  // The first half of commit: closes the handle (once the data are on disk,
  // when durable). False when that failed; the file is still removed unless
  // it is committed.
  bool finish();
  // The second half: gives a finished file its name (replacing what had it)
  // and keeps it. False when the rename failed (or, when durable, the
  // directory could not be synced).
  bool publish();
  // Whether publish gives a regular file its name (not a device or FIFO
  // written directly), and the file the output's name stands for.
  bool replaces_a_name() const { return !temp_name_.empty(); }
  const std::string& name() const { return final_name_; }
  // finish and publish.
  bool commit() { return finish() && publish(); }
  // Closes the handle when it is open and deletes the temporary file;
  // afterwards nothing is owned.
  void remove();
  // Gives a finished file its final permission bits (set_final_permissions).
  void open_up(int source_permissions) {
    if (file_ != NO_FILE) set_final_permissions(file_, source_permissions);
  }

 private:
  FileHandle file_ = NO_FILE;
  std::string final_name_;  // the file the output's name stands for
  std::string temp_name_;   // empty when written directly
  bool committed_ = false;
  bool durable_ = false;
};

// After a fixed line that says a file call failed ("can't create file
// %s!"): the system's reason for it, on a line of its own, indented
// ("  (No such file or directory)"), when the failed call left one
// (last_file_error); nothing otherwise.
void reason_line();

// Deletes a source after its file was done (-d) and reports it with
// "deleted source file %s" or "can't delete source file %s". Returns whether
// it was deleted.
bool delete_source_file(const std::string& name);
