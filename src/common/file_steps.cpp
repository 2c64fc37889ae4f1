/*
 * Holds file handles in owners that release them at most once, and reports failed calls and source
 * deletions. A CreatedFile goes through create, finish and publish in that order; until publish
 * sets committed_, destruction runs remove, which deletes what temp_name_ still names. An empty
 * temp_name_ marks both an output written directly and one already renamed, so nothing is deleted
 * for either.
 */
#include "common/file_steps.h"

#include "common/console.h"
#include "common/file_names.h"

#include <cstring>

bool OpenedFile::open(const std::string& name) {
  close();
  file_ = open_for_reading(name);
  owned_ = true;
  return file_ != NO_FILE;
}

bool OpenedFile::open_regular(const std::string& name) {
  close();
  file_ = open_regular_for_reading(name);
  owned_ = true;
  return file_ != NO_FILE;
}

void OpenedFile::adopt(FileHandle file, bool owned) {
  close();
  file_ = file;
  owned_ = owned;
}

bool OpenedFile::close() {
  const FileHandle file = file_;
  // Cleared before the close, so that a later close or the destructor cannot close the same handle
  // again, even after a failure.
  file_ = NO_FILE;
  return file == NO_FILE || !owned_ || close_file(file);
}

bool CreatedFile::create(const std::string& name) {
  remove();
  committed_ = false;
  // Reset on each create, so make_durable has to come after it.
  durable_ = false;
  if (names_regular_or_nothing(name, final_name_)) {
    file_ = create_temporary_beside(final_name_, temp_name_);
  } else {
    final_name_ = name;
    file_ = create_for_writing(name);
  }
  return file_ != NO_FILE;
}

bool CreatedFile::finish() {
  const FileHandle file = file_;
  file_ = NO_FILE;
  if (file == NO_FILE) return true;
  // Only a file under a temporary name is waited for; a device takes what
  // it is given.
  const bool synced = !durable_ || temp_name_.empty() || sync_file(file);
  // close_file is the left operand so that a failed sync still closes the handle.
  return close_file(file) && synced;
}

bool CreatedFile::publish() {
  if (!temp_name_.empty()) {
    if (!rename_file(temp_name_, final_name_)) return false;
    temp_name_.clear();
    // The rename is done by now: false here leaves the new file under its final name, with no
    // temporary left to remove.
    if (durable_ && !sync_directory_of(final_name_)) return false;
  }
  committed_ = true;
  return true;
}

void CreatedFile::remove() {
  if (file_ != NO_FILE) close_file(file_);
  file_ = NO_FILE;
  if (!temp_name_.empty()) delete_file(temp_name_);
  temp_name_.clear();
}

void reason_line() {
  const int error = last_file_error();
  if (error == 0) return;
  char text[256];
  // The GNU strerror_r returns its text, which need not be the buffer.
  const char* reason = strerror_r(error, text, sizeof text);
  message_line("  (%s)", reason);
}

bool delete_source_file(const std::string& name) {
  if (delete_file(name)) {
    report_line("deleted source file %s", name.c_str());
    return true;
  }
  message_line("can't delete source file %s", name.c_str());
  reason_line();
  return false;
}
