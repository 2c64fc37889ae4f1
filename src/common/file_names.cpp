/*
 * Cuts and tests path strings by index; apart from check_output_path, which asks the file system
 * through stat, results depend on the text alone. component_start and find_extension search from
 * the right end, and the functions that return strings copy out the piece those indices mark. No
 * function needs another to be called first.
 */
#include "common/file_names.h"

#include <sys/stat.h>

static constexpr std::string_view::size_type NONE = std::string_view::npos;

// Start of the last component: just after the last '/', or 0.
static size_t component_start(std::string_view name) {
  size_t slash = name.rfind('/');
  return slash == NONE ? 0 : slash + 1;
}

size_t find_extension(std::string_view name) {
  // Only the last dot counts, and only inside the last component.
  for (size_t i = name.size(); i-- > 0;) {
    char c = name[i];
    if (c == '/') return NONE;
    if (c == '.') {
      size_t length = name.size() - i;  // dot included
      // "take.wav" has its dot at 4 of 8, so the length is 4 and it counts; "take.wave" gives 5
      // and "take." gives 1, so neither does. A leading dot qualifies too: ".tr" is all extension,
      // and without_extension leaves nothing of it.
      return length >= 2 && length <= 4 ? i : NONE;
    }
  }
  return NONE;
}

size_t name_part(std::string_view name) {
  size_t start = component_start(name);
  // An empty name and one ending in '/' both put start at size().
  return start < name.size() ? start : NONE;
}

bool has_lower_case(std::string_view name) {
  for (char c : name)
    if (c >= 'a' && c <= 'z') return true;
  return false;
}

bool name_part_has_lower_case(std::string_view name) {
  size_t start = name_part(name);
  return start != NONE && has_lower_case(name.substr(start));
}

bool has_wildcards(std::string_view name) { return name.find_first_of("*?[") != NONE; }

bool check_output_path(std::string& name) {
  if (name.empty() || has_wildcards(name)) return false;
  if (name.back() == '/') return true;
  if (name == ".") {
    name += '/';
    return true;
  }
  struct stat st;
  // stat follows links, so a link to a directory passes.
  if (::stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  name += '/';
  return true;
}

std::string display_name(std::string_view name) {
  if (name.size() <= 30) return std::string(name);
  size_t start = name_part(name);
  return std::string(start != NONE ? name.substr(start) : name);
}

std::string directory_part(std::string_view name) {
  return std::string(name.substr(0, component_start(name)));
}

std::string last_component(std::string_view name) {
  return std::string(name.substr(component_start(name)));
}

std::string without_extension(std::string_view name) {
  size_t dot = find_extension(name);
  return std::string(dot == NONE ? name : name.substr(0, dot));
}
