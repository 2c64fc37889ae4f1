#include "common/file_steps.h"

#include "common/console.h"
#include "common/file_names.h"

bool OpenedFile::open(const std::string& name) {
  close();
  file_ = open_for_reading(name);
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
  file_ = NO_FILE;
  return file == NO_FILE || !owned_ || close_file(file);
}

bool CreatedFile::create(const std::string& name) {
  remove();
  kept_ = false;
  name_ = name;
  file_ = create_for_writing(name);
  removable_ = file_ != NO_FILE && is_regular_file(file_);
  return file_ != NO_FILE;
}

bool CreatedFile::close() {
  const FileHandle file = file_;
  file_ = NO_FILE;
  return file == NO_FILE || close_file(file);
}

void CreatedFile::remove() {
  close();
  if (removable_) delete_file(name_);
  removable_ = false;
}

Overwrite ask_overwrite(const std::string& name, bool& all) {
  if (all || !file_exists(name)) return Overwrite::go_on;
  console_text("overwrite %s (yes/no/all)? ", display_name(name).c_str());
  bool automatic = false;
  const char answer = ask_yes_no_all(&automatic);
  if (answer == 'n' && automatic) {
    message_line("no answer from a terminal: %s not overwritten", name.c_str());
    return Overwrite::no_terminal;
  }
  if (answer == 'n') return Overwrite::declined;
  if (answer == 'a') all = true;
  return Overwrite::go_on;
}

bool delete_source_file(const std::string& name) {
  const bool deleted = delete_file(name);
  message_line("%s source file %s", deleted ? "deleted" : "can't delete", name.c_str());
  return deleted;
}
