// The skeleton both programs run: standard handles, the umask, the console's
// last line, "--help", "--version" and "--quiet", the banner, the
// arguments, the usage text, and then the program's own run over its
// inputs. Each program brings its texts, its option letters, its checks and
// its run (ProgramParts).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/arguments.h"

// What a program says about itself.
struct ProgramTexts {
  const char* name;     // as the version line shows it
  const char* version;  // the version and its date
  void (*print_banner)();
  void (*print_usage)(FILE* to);
};

// The start of both programs (after main has installed the break
// handlers): standard handles that were closed are opened on /dev/null, an
// open console line is ended at exit, "--quiet" (before any "--") makes the
// console quiet, and the banner is shown unless it is. Returns the
// arguments after the program's name. "--help" (the usage text) and
// "--version" (name and version, on one line), given before any "--",
// answer the run by themselves: they are printed to standard output,
// without the banner, and `answered` is set.
std::vector<std::string> start_program(int argc, char** argv, const ProgramTexts& texts, bool& answered);

// What the checks between options came to.
enum class OptionsVerdict {
  go_on,
  refused,   // an option or a combination was refused (its line said why): exit 1
  declined,  // a question about the options was answered no at the terminal: exit 0
};

class ProgramParts {
 public:
  virtual ~ProgramParts() = default;
  virtual const ProgramTexts& texts() const = 0;
  // One group of option letters (after its '-'); a refused letter is
  // reported and remembered for check_options.
  virtual void read_group(const char* letters) = 0;
  // After the last argument, with the roles of the file arguments decided.
  virtual OptionsVerdict check_options(const FileArguments& files) = 0;
  // The extension of the run's inputs (".wav", ".tr"); null when they have
  // none (raw input).
  virtual const char* input_extension() const = 0;
  // Everything after the arguments, once they are known to be good:
  // inputs, outputs, the run. Returns the exit status.
  virtual int run(const FileArguments& files) = 0;
};

// The whole program. A bare call (no file argument, nothing refused) prints
// the usage text to standard output and exits 0; after a refusal the usage
// text goes to standard error and the exit status is 1.
int program_main(int argc, char** argv, ProgramParts& parts);
