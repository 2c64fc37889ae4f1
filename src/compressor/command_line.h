// The compressor's command line: options into PackOptions, the input and
// output arguments, the checks that decide whether anything is compressed,
// and the run over every source.
#pragma once

#include <string>
#include <vector>

#include "common/arguments.h"
#include "compressor/pack_options.h"

struct PackCommandLine {
  PackOptions options;
  FileArguments files;
  bool fast_and_high = false;  // a fast mode and the high mode were both asked for
  bool error = false;          // an option, argument or check refused the run
  bool declined = false;       // the raw-hybrid question was answered 'n' at the terminal
};

// Reads the arguments (program name excluded) left to right; each refused
// option or extra argument writes its message line and sets `error`.
void read_arguments(const std::vector<std::string>& args, PackCommandLine& line);

// The checks after the last argument: mutually exclusive modes, the
// question about hybrid mode with raw files, hybrid-only options.
void check_arguments(PackCommandLine& line);

// The whole program; returns the exit status: 0 when everything asked was
// done (or only declined at the terminal), for the usage text and when
// there was nothing to do; 1 when an argument was refused, a named input
// was not found, or any file failed.
int tarsel_main(int argc, char** argv);
