#include "common/file_rules.h"

#include "common/file_names.h"

std::string in_name_case(const char* text, bool lower) {
  std::string out = text;
  if (!lower)
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

std::string with_default_extension(const std::string& spec, const char* extension) {
  if (find_extension(spec) != std::string::npos) return spec;
  return spec + in_name_case(extension, has_lower_case(spec));
}

std::string with_extension(const std::string& name, const char* extension) {
  return name + in_name_case(extension, name_part_has_lower_case(name));
}

std::string correction_name(const std::string& name) {
  return with_extension(without_extension(name), CORRECTION_EXTENSION);
}
