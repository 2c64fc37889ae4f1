#include "common/list_files.h"

#include "common/file_calls.h"
#include "common/file_rules.h"

namespace {

constexpr char CTRL_Z = 0x1A;

// Reads a list file as text, handing each whole non-empty line to `take`
// until it returns false. A read error ends the list like the end of the
// file. False when the file cannot be opened, or when its very first read
// fails: a directory opens here but holds no list.
template <typename Take>
bool scan_names(const std::string& list_file, Take take) {
  FileHandle file = open_for_reading(list_file);
  if (file == NO_FILE) return false;
  char buf[FILE_BUFFER_SIZE];
  std::string line;
  bool more = true;
  bool first = true;
  while (more) {
    size_t got = 0;
    bool ok = read_loop(file, buf, sizeof buf, got);
    if (first && !ok && got == 0) {
      close_file(file);
      return false;
    }
    first = false;
    if (!ok || got < sizeof buf) more = false;
    for (size_t i = 0; i < got; ++i) {
      char c = buf[i];
      if (c == CTRL_Z) {
        more = false;
        break;
      }
      if (c == '\r') continue;
      if (c != '\n') {
        line += c;
        continue;
      }
      if (!line.empty() && !take(line)) {
        close_file(file);
        return true;
      }
      line.clear();
    }
    if (!more) break;
  }
  if (!line.empty()) take(line);  // the last line may have no line end
  close_file(file);
  return true;
}

}  // namespace

bool read_name_list(const std::string& list_file, std::vector<std::string>& names) {
  return scan_names(list_file, [&](std::string& name) {
    names.push_back(std::move(name));
    return true;
  });
}

bool read_first_name(const std::string& list_file, std::string& name) {
  name.clear();
  return scan_names(list_file, [&](std::string& first) {
    name = std::move(first);
    return false;
  });
}
