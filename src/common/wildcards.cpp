#include "common/wildcards.h"

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

#include "common/file_names.h"

bool wildcard_match(const std::string& pattern, const std::string& name) {
  // Greedy scan that remembers the last '*': on a mismatch the star takes
  // one more byte and matching resumes after it. Linear in practice, and
  // never recursive, whatever the pattern.
  size_t p = 0, n = 0;
  size_t star = std::string::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n]) && pattern[p] != '*') {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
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

  // Directory order is whatever the file system keeps; byte order of the
  // names makes a batch the same on every run and every machine.
  std::sort(found.begin(), found.end(),
            [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
  return found;
}
