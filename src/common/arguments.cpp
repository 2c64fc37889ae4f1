/*
 * Sorts a command line into options and file arguments, then gives the file arguments their roles.
 * read_argument_list has to run first: it fills files.names, and assign_file_roles decides from
 * the number of names and the last one. A refused argument is reported at once but does not end
 * the reading, so later arguments are still looked at.
 */
#include "common/arguments.h"

#include <string>

#include "common/console.h"
#include "common/file_calls.h"
#include "common/file_names.h"
#include "common/file_rules.h"

constexpr const char* JOBS_OPTION = "--jobs";
constexpr const char* QUIET_OPTION = "--quiet";

bool read_jobs_option(const std::string& arg, unsigned& jobs) {
  const std::string prefix = std::string(JOBS_OPTION) + "=";
  // Five digits at most keep the value at 99999 or below, so the sum cannot overflow; "--jobs="
  // and "--jobs=123456" both fail here.
  bool ok = arg.size() > prefix.size() && arg.size() <= prefix.size() + 5 && arg.compare(0, prefix.size(), prefix) == 0;
  unsigned value = 0;
  for (size_t i = prefix.size(); ok && i < arg.size(); ++i) {
    ok = arg[i] >= '0' && arg[i] <= '9';
    value = value * 10 + unsigned(arg[i] - '0');
  }
  if (!ok) {
    message_line("--jobs=n takes a number n (0 = one per core)!");
    return false;
  }
  jobs = value;
  return true;
}

// "--jobs", with or without "=N".
static bool is_jobs_option(const std::string& arg) {
  const size_t length = std::char_traits<char>::length(JOBS_OPTION);
  return arg.compare(0, length, JOBS_OPTION) == 0 && (arg.size() == length || arg[length] == '=');
}

// A word after "--" that names no option ("--job=2") is refused in one
// line, not one per letter as in a group of option letters.
static bool refuses_unknown_long_option(const std::string& arg) {
  if (arg.size() <= 2 || arg.compare(0, 2, "--") != 0 || arg == "--help" || arg == "--version" || arg == "--quiet")
    return false;
  message_line("unknown option: %s !", arg.c_str());
  return true;
}

bool read_argument_list(const std::vector<std::string>& args, FileArguments& files,
                        const std::function<void(const char* letters)>& read_group) {
  bool ok = true;
  bool options_ended = false;
  for (const std::string& arg : args) {
    // The order of the tests matters: "--jobs=4" and "--job=2" would also pass is_option_group. A
    // second "--" finds options_ended set and becomes a file name.
    if (!options_ended && arg == END_OF_OPTIONS)
      options_ended = true;
    else if (!options_ended && is_jobs_option(arg))
      ok = read_jobs_option(arg, files.jobs) && ok;
    else if (!options_ended && arg == QUIET_OPTION)
      files.quiet = true;
    else if (!options_ended && refuses_unknown_long_option(arg))
      ok = false;
    else if (!options_ended && is_option_group(arg))
      read_group(arg.c_str() + 1);
    else
      files.names.push_back(arg);
  }
  return ok;
}

void assign_file_roles(FileArguments& files, const char* input_extension) {
  const std::vector<std::string>& names = files.names;
  files.inputs.clear();
  files.has_output = false;
  files.output_spec.clear();
  if (names.empty()) return;
  const std::string& last = names.back();
  bool last_is_output = false;
  if (names.size() == 2) {
    // With .wav as the input kind, "a.wav b.wav" gives two inputs if b.wav exists, else b.wav is
    // the output.
    const bool input_kind = input_extension != nullptr && ends_in_extension(last, input_extension) && file_exists(last);
    last_is_output = !input_kind;
  } else if (names.size() > 2) {
    // check_output_path works on a copy, so output_spec below receives the argument as typed.
    std::string path = last;
    last_is_output = check_output_path(path);
  }
  files.inputs.assign(names.begin(), names.end() - (last_is_output ? 1 : 0));
  if (last_is_output) {
    files.has_output = true;
    files.output_spec = last;
  }
}
