/*
 * Derives the case of an added extension from a name, and matches extensions regardless of ASCII
 * case.
 */
#include "common/file_rules.h"

#include "common/extension_case.h"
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

// For "in/TAKE" this looks at "TAKE" alone and adds ".WAV", where with_default_extension sees the
// "in" as well and adds ".wav".
std::string with_extension(const std::string& name, const char* extension) {
  return name + in_name_case(extension, name_part_has_lower_case(name));
}

bool ends_in_extension(const std::string& name, const char* extension) {
  const std::string wanted = extension;
  // Without this check the unsigned subtraction below would wrap around for a name shorter than
  // the extension.
  if (name.size() < wanted.size()) return false;
  const size_t start = name.size() - wanted.size();
  for (size_t i = 0; i < wanted.size(); ++i) {
    char c = name[start + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != wanted[i]) return false;
  }
  return true;
}

std::string correction_name(const std::string& name) {
  // The full name goes along too, because the stripped one no longer shows the case of its
  // extension.
  return with_extension_for(without_extension(name), CORRECTION_EXTENSION, name);
}
