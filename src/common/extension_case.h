// The case of an extension that the programs add to a name made from a
// source: "LIVE_01.wav" gives "LIVE_01.tr", "take.WAV" "take.TR", and the
// compressed file "x.tr" has its correction file in "x.trc". The source's
// own extension says how its user writes extensions, so that a pattern in
// that case ('*.tr') finds every output, whatever letters (or none, as in
// "日本語.wav") the rest of the name holds. Only a source without an
// extension leaves the choice to the letters of the name.
#pragma once

#include <string>
#include <string_view>

#include "common/file_names.h"
#include "common/file_rules.h"

// Whether an extension added for `source` is written in lower case: when the
// source's extension holds an ASCII letter, whether one of its letters is
// lower case (".Wav" counts as lower case); otherwise (no extension, or one
// without letters such as ".001") whether the file-name part of `name`, the
// name the extension is added to, holds a lower-case letter.
inline bool added_extension_is_lower_case(std::string_view source, std::string_view name) {
  const size_t dot = find_extension(source);
  if (dot != std::string_view::npos) {
    bool letter = false;
    for (char c : source.substr(dot + 1)) {
      if (c >= 'a' && c <= 'z') return true;
      letter = letter || (c >= 'A' && c <= 'Z');
    }
    if (letter) return false;
  }
  return name_part_has_lower_case(name);
}

// `name` followed by `extension` (written in lower case) in the case that
// added_extension_is_lower_case gives for `source`.
inline std::string with_extension_for(const std::string& name, const char* extension, std::string_view source) {
  return name + in_name_case(extension, added_extension_is_lower_case(source, name));
}
