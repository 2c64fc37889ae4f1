// The decompressor's command line: options into UnpackOptions, the input
// and output arguments, the checks that decide whether anything is restored,
// and the run over every input.
#pragma once

#include <string>
#include <vector>

#include "common/arguments.h"
#include "decompressor/unpack_options.h"

struct UnpackCommandLine {
  UnpackOptions options;
  FileArguments files;
  bool error = false;  // an option, argument or check refused the run
};

// Reads the arguments (program name excluded) left to right; each refused
// option or extra argument writes its message line and sets `error`.
void read_arguments(const std::vector<std::string>& args, UnpackCommandLine& line);

// The checks after the last argument: -d is dropped in verify mode (with a
// message), and verify mode refuses an output argument.
void check_arguments(UnpackCommandLine& line);

// The whole program. Exit status: 0 when everything asked was done (also
// for the usage text, "nothing to do!" and files declined by a typed
// answer); 1 when an argument error stopped the run, a named input was not
// found, or any file failed.
int untarsel_main(int argc, char** argv);
