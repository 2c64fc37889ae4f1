/*
 * Carries a run from the raw command line to its exit status. start_program prepares the process
 * and hands back the arguments, and read_argument_list sorts them into options and an input and
 * output spec. find_inputs turns the input spec into the entries of a Batch, plan_batch_outputs
 * needs those entries to judge the output spec, and run_batch then passes them one by one to the
 * caller's step. Functions that return false have already printed their message.
 */
#include "common/batch.h"

#include <cstdio>
#include <cstdlib>

#include "common/break_flag.h"
#include "common/console.h"
#include "common/file_calls.h"
#include "common/file_names.h"
#include "common/file_rules.h"
#include "common/file_steps.h"
#include "common/list_files.h"
#include "common/wildcards.h"

// "--help" or "--version", whichever comes first before "--"; null for none.
static const char* long_option(const std::vector<std::string>& args) {
  // The result points into a string of args, so it is valid only while that vector lives
  // unchanged.
  for (const std::string& arg : args) {
    if (arg == END_OF_OPTIONS) break;
    if (arg == "--help" || arg == "--version") return arg.c_str();
  }
  return nullptr;
}

std::vector<std::string> start_program(int argc, char** argv, const ProgramTexts& texts, bool& answered) {
  // A newly opened file takes the lowest free descriptor, so with stderr closed it could become
  // descriptor 2 and receive the messages; hence this comes first.
  open_missing_standard_handles();
  process_umask();  // read while no other thread creates files
  std::atexit(finish_console_line);
  // With argc 0 there is no program name to skip, and the range is empty.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  answered = false;
  if (const char* asked = long_option(args)) {
    if (std::string(asked) == "--help") {
      texts.print_usage();
    } else {
      std::printf("%s %s\n", texts.name, texts.version);
      std::fflush(stdout);
    }
    answered = true;
    return {};
  }
  texts.print_banner();
  return args;
}

bool take_file_argument(const std::string& arg, FileArguments& files) {
  // Position alone decides the role: the first argument filed is the input, the second the output.
  if (!files.has_input) {
    files.input_spec = arg;
    files.has_input = true;
  } else if (!files.has_output) {
    files.output_spec = arg;
    files.has_output = true;
  } else {
    message_line("extra unknown argument: %s !", arg.c_str());
    return false;
  }
  return true;
}

constexpr const char* JOBS_OPTION = "--jobs";

bool read_jobs_option(const std::string& arg, unsigned& jobs) {
  const std::string prefix = std::string(JOBS_OPTION) + "=";
  bool ok = arg.size() > prefix.size() && arg.size() <= prefix.size() + 5 && arg.compare(0, prefix.size(), prefix) == 0;
  unsigned value = 0;
  for (size_t i = prefix.size(); ok && i < arg.size(); ++i) {
    ok = arg[i] >= '0' && arg[i] <= '9';
    // "--jobs=12" takes value from 0 to 1 to 12. A character that is no digit also gets into the
    // sum, but ok is then false and the value is dropped.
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
  if (arg.size() <= 2 || arg.compare(0, 2, "--") != 0 || arg == "--help" || arg == "--version") return false;
  message_line("unknown option: %s !", arg.c_str());
  return true;
}

bool read_argument_list(const std::vector<std::string>& args, FileArguments& files,
                        const std::function<void(const char* letters)>& read_group) {
  bool ok = true;
  bool options_ended = false;
  for (const std::string& arg : args) {
    if (!options_ended && arg == END_OF_OPTIONS)
      options_ended = true;
    else if (!options_ended && is_jobs_option(arg))
      ok = read_jobs_option(arg, files.jobs) && ok;
    else if (!options_ended && refuses_unknown_long_option(arg))
      ok = false;
    else if (!options_ended && is_option_group(arg))
      read_group(arg.c_str() + 1);
    else if (!take_file_argument(arg, files))
      ok = false;
  }
  return ok;
}

OutputPlan plan_outputs(bool has_spec, const std::string& spec, bool spec_is_path) {
  OutputPlan plan;
  plan.has_spec = has_spec;
  plan.is_path = has_spec && spec_is_path;
  plan.spec = has_spec ? spec : std::string();
  // "out" and the path "out/" get the extension, "out.x" is kept as it is.
  plan.append_extension = !has_spec || plan.is_path || find_extension(spec) == std::string::npos;
  return plan;
}

std::string output_base_name(const OutputPlan& plan, const std::string& entry, const std::string& input) {
  // Tested first because a path also has has_spec set. The parts are joined without a separator,
  // so the spec must end in '/': "out/" and the entry "in/a.wav" give "out/a".
  if (plan.is_path) return plan.spec + without_extension(last_component(entry));
  if (!plan.has_spec) return without_extension(input);
  return plan.spec;
}

std::string input_name(const Batch& batch, const std::string& entry) {
  return batch.from_list ? entry : batch.directory + entry;
}

bool find_inputs(std::string& spec, const char* default_extension, Batch& batch) {
  if (!spec.empty() && spec[0] == '@') {
    const std::string list_name = spec.substr(1);
    if (!read_name_list(list_name, batch.entries)) {
      message_line("file %s not found!", list_name.c_str());
      reason_line();
      return false;
    }
    batch.from_list = true;
    return true;
  }
  // This changes the caller's spec, so a later "not found" message shows the name that was
  // searched for.
  if (default_extension != nullptr) spec = with_default_extension(spec, default_extension);
  batch.directory = directory_part(spec);
  // A plain name goes through the search too. Finding nothing still returns true with no entries;
  // that case is for report_no_inputs.
  for (const FoundEntry& found : find_matching_files(spec))
    if (!found.is_directory) batch.entries.push_back(found.name);
  return true;
}

bool read_output_spec(std::string& spec) {
  if (spec.empty() || spec[0] != '@') return true;
  const std::string list_name = spec.substr(1);
  // The name read replaces "@name" in spec itself, which is why list_name is a copy. It is not
  // looked at again: a name beginning with '@' is taken literally.
  if (!read_first_name(list_name, spec)) {
    message_line("file %s not found!", list_name.c_str());
    reason_line();
    return false;
  }
  if (spec.empty()) {
    message_line("output spec file is empty!");
    return false;
  }
  return true;
}

int report_no_inputs(const Batch& batch, const std::string& spec) {
  if (batch.from_list || has_wildcards(spec)) {
    message_line("nothing to do!");
    // An empty list asked for nothing; a pattern asked for files that are
    // not there.
    return batch.from_list ? 0 : 1;
  }
  message_line("file %s not found!", spec.c_str());
  return 1;
}

bool plan_batch_outputs(Batch& batch, bool has_output, std::string& output_spec, bool check_path) {
  // check_output_path may rewrite output_spec, so it has to run before the spec is copied into the
  // plan. Without check_path the spec is never a path, and several inputs may share one output
  // name.
  const bool is_path = has_output && check_path && check_output_path(output_spec);
  if (batch.entries.size() > 1 && has_output && check_path && !is_path) {
    message_line("%s is not a valid output path", output_spec.c_str());
    return false;
  }
  // The plan comes before the device test because that test overrides it: "/dev/null" has no
  // extension and would otherwise get one.
  batch.plan = plan_outputs(has_output, output_spec, is_path);
  // A device or a FIFO named as the output (/dev/null) is used as it is.
  if (has_output && !is_path && names_special_file(output_spec)) batch.plan.append_extension = false;
  return true;
}

int run_batch(const Batch& batch, const FileStep& step) {
  BatchStatus status;
  for (const std::string& entry : batch.entries) {
    const std::string input = input_name(batch, entry);
    if (check_break(false)) {
      // A break that came after the last block of a file let it finish.
      message_line("interrupted: %s and any later files not started", input.c_str());
      // No step ran for this entry, so there is no result to add and the failure is set by hand.
      status.failed = true;
      break;
    }
    if (batch.entries.size() > 1) console_text("\n%s:\n", input.c_str());
    // The result is added before the stop test, so the file that stops the batch still counts in
    // the exit status.
    status.add(step(input, entry));
    if (status.stopped) break;
  }
  return status.failed ? 1 : 0;
}
