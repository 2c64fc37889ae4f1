/*
 * Takes a run from the raw argument vector to its exit status. program_main gets the arguments
 * from start_program, feeds the option groups to the ProgramParts object, then lets that object
 * check the options and run. The groups must be read before input_extension and check_options are
 * called, since their answers can depend on the letters. The run starts only with an input and
 * nothing refused or declined.
 */
#include "common/program.h"

#include <cstdio>
#include <cstdlib>

#include "common/arguments.h"
#include "common/console.h"
#include "common/file_calls.h"

// "--help" or "--version", whichever comes first before "--"; null for none.
static const char* long_option(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == END_OF_OPTIONS) break;
    if (arg == "--help" || arg == "--version") return arg.c_str();
  }
  return nullptr;
}

static bool asks_quiet(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == END_OF_OPTIONS) break;
    if (arg == "--quiet") return true;
  }
  return false;
}

std::vector<std::string> start_program(int argc, char** argv, const ProgramTexts& texts, bool& answered) {
  open_missing_standard_handles();
  process_umask();  // read while no other thread creates files
  std::atexit(finish_console_line);
  // With argc at 0 the range is empty; starting at argv + 1 would put its begin past its end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  answered = false;
  if (const char* asked = long_option(args)) {
    if (std::string(asked) == "--help") {
      texts.print_usage(stdout);
    } else {
      std::printf("%s %s\n", texts.name, texts.version);
      std::fflush(stdout);
    }
    answered = true;
    return {};
  }
  set_console_quiet(asks_quiet(args));
  if (!console_quiet()) texts.print_banner();
  return args;
}

int program_main(int argc, char** argv, ProgramParts& parts) {
  bool answered = false;
  const std::vector<std::string> args = start_program(argc, argv, parts.texts(), answered);
  if (answered) return 0;
  FileArguments files;
  // A false result is only remembered here, so check_options can still report its own refusals in
  // the same run.
  const bool read = read_argument_list(args, files, [&](const char* letters) { parts.read_group(letters); });
  assign_file_roles(files, parts.input_extension());
  const OptionsVerdict verdict = parts.check_options(files);
  const bool refused = !read || verdict == OptionsVerdict::refused;
  if (!files.has_input()) {
    // The usage text answers a bare call; after a refusal it still shows,
    // with the refusal, but the run failed.
    parts.texts().print_usage(refused ? stderr : stdout);
    return refused ? 1 : 0;
  }
  if (refused) return 1;
  if (verdict == OptionsVerdict::declined) return 0;
  return parts.run(files);
}
