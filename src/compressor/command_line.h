// The compressor's command line: options into the settings word and the
// hybrid target, the input and output arguments, the checks that decide
// whether anything is compressed, and the run over every source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandLine {
  uint32_t settings = 0;    // FLAG_* and OPT_* bits the options set
  int32_t hybrid_spec = 0;  // -b: the number, less 3 below 24; 0 lossless
  bool delete_source = false;
  bool yes_to_all = false;
  bool error = false;     // an option, argument or check refused the run
  bool declined = false;  // the raw-hybrid question was answered 'n' at the terminal
  bool has_input = false, has_output = false;
  std::string input_spec, output_spec;
};

// Reads the arguments (program name excluded) left to right; each refused
// option or extra argument writes its message line and sets `error`.
void read_arguments(const std::vector<std::string>& args, CommandLine& line);

// The checks after the last argument: mutually exclusive modes, the
// question about hybrid mode with raw files, hybrid-only options.
void check_arguments(CommandLine& line);

// The whole program; returns the exit status: 0 when everything asked was
// done (or only declined at the terminal), for the usage text and when
// there was nothing to do; 1 when an argument was refused, a named input
// was not found, or any file failed.
int tarsel_main(int argc, char** argv);
