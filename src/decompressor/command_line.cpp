#include "decompressor/command_line.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/file_calls.h"
#include "common/file_names.h"
#include "common/list_files.h"
#include "common/wildcards.h"
#include "decompressor/unpack_file.h"

namespace {

constexpr const char* VERSION_TEXT = "3.4o";
constexpr const char* DATE_TEXT = "04-04-04";

void print_banner() {
  console_text("\n      UNTARSEL  Hybrid Lossless Wavefile Decompressor  OS2 Version %s %s\n", VERSION_TEXT,
               DATE_TEXT);
  console_text("      Restores .tr files to the exact wave files they were made from\n\n");
}

void print_usage() {
  std::fputs(
      " Usage:   UNTARSEL [-options] [@]infile[.tr] [[@]outfile[.wav]|outpath|-]\n"
      "             (infile may contain wildcards: ?,*)\n"
      "\n"
      " Options: -d  = delete source file if successful (use with caution!)\n"
      "          -t  = copy input file's time stamp to output file\n"
      "          -v  = verify source data only (no output file created)\n"
      "          -y  = yes to overwrite warning (use with caution!)\n"
      "\n"
      " Exit status is 0 when every file was restored or verified, else 1.\n",
      stdout);
  std::fflush(stdout);
}

struct Arguments {
  bool verify = false;
  bool error = false;
  bool have_input = false;
  bool have_output = false;
  std::string input_spec;
  std::string output_spec;
};

void parse_arguments(int argc, char** argv, Arguments& args, UnpackSettings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() >= 2 && arg[0] == '-') {
      for (size_t k = 1; k < arg.size(); ++k) {
        switch (arg[k]) {
          case 'd':
          case 'D':
            settings.delete_source = true;
            break;
          case 't':
          case 'T':
            settings.copy_time = true;
            break;
          case 'v':
          case 'V':
            args.verify = true;
            break;
          case 'y':
          case 'Y':
            settings.overwrite_all = true;
            break;
          default:
            message_line("illegal option: %c !", arg[k]);
            args.error = true;
        }
      }
    } else if (!args.have_input) {
      args.input_spec = arg;
      args.have_input = true;
    } else if (!args.have_output) {
      args.output_spec = arg;
      args.have_output = true;
    } else {
      message_line("extra unknown argument: %s !", arg.c_str());
      args.error = true;
    }
  }
}

}  // namespace

int untarsel_main(int argc, char** argv) {
  open_missing_standard_handles();
  install_break_handlers();
  print_banner();

  Arguments args;
  UnpackSettings settings;
  parse_arguments(argc, argv, args, settings);

  if (args.verify && settings.delete_source) {
    message_line("can't delete in verify mode!");
    settings.delete_source = false;
  }
  if (args.verify && args.have_output) {
    message_line("outfile specification and verify mode are incompatible!");
    args.error = true;
  }
  if (!args.have_input) {
    print_usage();
    return args.error ? 1 : 0;
  }
  if (args.error) return 1;

  clear_break();

  // ---- the list of inputs
  std::vector<std::string> inputs;  // whole names (list file) or bare names
  bool list_mode = false;
  std::string spec = args.input_spec;
  if (!spec.empty() && spec[0] == '@') {
    list_mode = true;
    if (!read_name_list(spec.substr(1), inputs)) {
      message_line("file %s not found!", spec.c_str() + 1);
      return 1;
    }
  } else {
    if (find_extension(spec) == std::string::npos) spec += has_lower_case(spec) ? ".tr" : ".TR";
    for (const FoundEntry& entry : find_matching_files(spec))
      if (!entry.is_directory) inputs.push_back(entry.name);
  }

  std::string output_spec = args.output_spec;
  bool have_output = args.have_output;
  if (have_output && !output_spec.empty() && output_spec[0] == '@') {
    std::string first;
    if (!read_first_name(output_spec.substr(1), first)) {
      message_line("file %s not found!", output_spec.c_str() + 1);
      return 1;
    }
    if (first.empty()) {
      message_line("output spec file is empty!");
      return 1;
    }
    output_spec = first;
  }

  if (inputs.empty()) {
    if (list_mode || has_wildcards(spec)) {
      message_line("nothing to do!");
      return 0;
    }
    message_line("file %s not found!", spec.c_str());
    return 1;
  }

  const bool to_stdout = have_output && !output_spec.empty() && output_spec[0] == '-';
  bool output_is_directory = false;
  if (have_output && !to_stdout) {
    output_is_directory = check_output_path(output_spec);
    if (inputs.size() > 1 && !output_is_directory) {
      message_line("%s is not a valid output path", output_spec.c_str());
      return 1;
    }
  }
  settings.add_extension =
      !have_output || output_is_directory || find_extension(output_spec) == std::string::npos;

  const std::string input_directory = list_mode ? std::string() : directory_part(spec);
  bool failed = false;
  for (const std::string& entry : inputs) {
    if (check_break(false)) {
      failed = true;
      break;
    }
    const std::string input = list_mode ? entry : input_directory + entry;
    std::string output;
    if (output_is_directory)
      output = output_spec + without_extension(last_component(entry));
    else if (!have_output)
      output = without_extension(input);
    else
      output = output_spec;

    if (inputs.size() > 1) console_text("\n%s:\n", input.c_str());
    const OutputKind kind = args.verify ? OutputKind::verify
                            : to_stdout ? OutputKind::standard_output
                                        : OutputKind::file;
    UnpackOutcome outcome = unpack_file(input, kind, output, settings);
    if (outcome.result != 0 && !outcome.declined) failed = true;
    if (outcome.delete_failed) failed = true;
    if (outcome.result == 2) break;
  }
  return failed ? 1 : 0;
}
