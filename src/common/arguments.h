// The command line both programs share: telling option groups from file
// arguments, "--jobs=N" and the other long options, and what each file
// argument stands for.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The argument that ends the options: every later argument is a file
// argument, even when it begins with '-'.
constexpr const char* END_OF_OPTIONS = "--";

// An argument of two or more characters that begins with '-' is a group of
// option letters; any other, a lone "-" included, is a file argument.
inline bool is_option_group(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-'; }

struct FileArguments {
  std::vector<std::string> names;  // every file argument, in order
  // Their roles, once assign_file_roles has decided them: the input specs,
  // and the output argument when there is one.
  std::vector<std::string> inputs;
  bool has_output = false;
  std::string output_spec;
  // "--jobs=N" (an option of its own, before any "--"): how many files of a
  // batch are coded at once; 0 stands for one per core.
  unsigned jobs = 1;
  // "--quiet": failures and questions only (console.h).
  bool quiet = false;

  bool has_input() const { return !names.empty(); }
};

// Reads the number of "--jobs=N" (0 to 99999); anything else is refused
// with "--jobs=n takes a number n (0 = one per core)!" (false).
bool read_jobs_option(const std::string& arg, unsigned& jobs);

// Which file argument is what. One names the input. Two are an input and
// the output argument, unless the second names an existing file of the
// input kind (it ends in `input_extension`, in any case; null: no such
// kind), which can never be an output: then both are inputs. With more
// than two, every one is an input, except a last one that is an existing
// directory or ends in '/': that is the output path for all of them. So the
// shell's expansion of an unquoted pattern ("tarsel *.wav") codes every
// file it names, and nothing can be overwritten that could not be before.
void assign_file_roles(FileArguments& files, const char* input_extension);

// Reads the arguments left to right: "--jobs=N" sets the number of jobs,
// "--quiet" quiet, each other option group goes to `read_group` (its
// letters, after the '-'), every other argument is a file argument, and so
// is every argument after "--". Any other word after "--" ("--job=2") is
// refused as "unknown option: %s !". False when anything was refused.
bool read_argument_list(const std::vector<std::string>& args, FileArguments& files,
                        const std::function<void(const char* letters)>& read_group);
