#include "common/wildcards.h"

#include <algorithm>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include "common/file_names.h"

bool wildcard_match(const std::string& pattern, const std::string& name) {
  // As the shell matches a path component: '*', '?' and bracket
  // expressions, and a leading '.' only by a '.' of the pattern. The
  // programs never set a locale, so ranges are byte ranges.
  return ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
}

static bool names_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<FoundEntry> find_matching_files(const std::string& pattern) {
  std::vector<FoundEntry> found;
  std::string directory = directory_part(pattern);
  std::string wanted = last_component(pattern);
  if (wanted.empty()) return found;

  if (!has_wildcards(wanted)) {
    // A plain name finds the entry itself, when it exists.
    struct stat st;
    if (::stat(pattern.c_str(), &st) == 0) found.push_back({wanted, S_ISDIR(st.st_mode)});
    return found;
  }

  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!wildcard_match(wanted, name)) continue;
    bool is_directory;
    if (entry->d_type == DT_DIR)
      is_directory = true;
    else if (entry->d_type == DT_REG)
      is_directory = false;
    else  // a link or a file system that does not say: ask for the target
      is_directory = names_directory(directory + name);
    found.push_back({std::move(name), is_directory});
  }
  ::closedir(dir);
  // A pattern that matches nothing stands for itself, as in the shell: a
  // quoted 'take [live].wav' still finds that file.
  if (found.empty()) {
    struct stat st;
    if (::stat(pattern.c_str(), &st) == 0) found.push_back({wanted, S_ISDIR(st.st_mode)});
  }

  // Directory order is whatever the file system keeps; byte order of the
  // names makes a batch the same on every run and every machine.
  std::sort(found.begin(), found.end(),
            [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
  return found;
}
