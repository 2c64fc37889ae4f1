/*
 * Builds the name of a restored file and the correction suffix for status lines, from strings and
 * the stream header alone.
 */
#include "decompressor/output_names.h"

#include "common/extension_case.h"
#include "common/file_names.h"
#include "common/file_rules.h"

std::string restored_name(const std::string& base, const StreamHeader& header, bool add_extension,
                          const std::string& input) {
  if (!add_extension) return base;
  if (header.version < 3) return with_extension_for(base, WAVE_EXTENSION, input);
  // Room for four characters and the closing null; a result of 0 leaves the base name bare,
  // without a dot.
  char extension[5];
  if (stream_extension(header, extension) == 0) return base;
  return base + "." + extension;
}

std::string correction_suffix(const std::string& input) {
  return " (+" + in_name_case(CORRECTION_EXTENSION, added_extension_is_lower_case(input, without_extension(input))) +
         ")";
}
