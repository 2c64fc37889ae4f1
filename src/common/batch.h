// The command-line work both programs share: telling option groups from file
// arguments, the list of inputs a batch works on (a list file or a wildcard
// search), how the output argument names each output, and the run over every
// input with its exit status.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/file_result.h"

// What a program says about itself.
struct ProgramTexts {
  const char* name;     // as the version line shows it
  const char* version;  // the version and its date
  void (*print_banner)();
  void (*print_usage)();  // to standard output
};

// The start of both programs (after main has installed the break
// handlers): standard handles that were closed are opened on /dev/null, an
// open console line is ended at exit, and the banner is shown. Returns the arguments after the
// program's name. "--help" (the usage text) and "--version" (name and
// version, on one line), given before any "--", answer the run by
// themselves: they are printed to standard output, without the banner, and
// `answered` is set.
std::vector<std::string> start_program(int argc, char** argv, const ProgramTexts& texts, bool& answered);

// The argument that ends the options: every later argument is a file
// argument, even when it begins with '-'.
constexpr const char* END_OF_OPTIONS = "--";

// An argument of two or more characters that begins with '-' is a group of
// option letters; any other, a lone "-" included, is a file argument.
inline bool is_option_group(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-'; }

struct FileArguments {
  bool has_input = false, has_output = false;
  std::string input_spec, output_spec;
  // "--jobs=N" (an option of its own, before any "--"): how many files of a
  // batch are coded at once; 0 stands for one per core.
  unsigned jobs = 1;
};

// Reads the number of "--jobs=N" (0 to 99999); anything else is refused
// with "--jobs=n takes a number n (0 = one per core)!" (false).
bool read_jobs_option(const std::string& arg, unsigned& jobs);

// Files `arg` as the input spec, then as the output spec; a third file
// argument is refused with "extra unknown argument: %s !" (false).
bool take_file_argument(const std::string& arg, FileArguments& files);

// Reads the arguments left to right: "--jobs=N" sets the number of jobs,
// each other option group goes to `read_group` (its letters, after the
// '-'), every other argument is filed; after "--" every argument is filed.
// False when a file argument or a number of jobs was refused.
bool read_argument_list(const std::vector<std::string>& args, FileArguments& files,
                        const std::function<void(const char* letters)>& read_group);

// How the output argument applies to every input of a batch.
struct OutputPlan {
  bool has_spec = false;          // an output argument was given
  bool is_path = false;           // it names a directory (and ends in '/')
  bool append_extension = false;  // each output name gets the program's extension
  std::string spec;
};

// A file name with its own extension is used exactly as given; a path, or a
// name without an extension, gets the extension.
OutputPlan plan_outputs(bool has_spec, const std::string& spec, bool spec_is_path);

// An output's name before any extension is added: with a path, the path and
// the entry's last component without its extension; with no output
// argument, the input name without its extension; otherwise the output
// argument itself. `entry` is the input as listed, `input` its full name.
std::string output_base_name(const OutputPlan& plan, const std::string& entry, const std::string& input);

// The inputs of one run.
struct Batch {
  std::vector<std::string> entries;  // whole names from a list file, or bare names found
  bool from_list = false;
  std::string directory;  // the input spec's directory part, put before each found name
  OutputPlan plan;
};

// The full input name of an entry.
std::string input_name(const Batch& batch, const std::string& entry);

// Fills the entries from the input spec. "@name" reads the list file `name`
// (its lines are whole names); any other spec first gets `default_extension`
// when it has none (null: never), then every match of the search that is not
// a directory is an entry. A list file that cannot be read is reported
// ("file %s not found!"): false.
bool find_inputs(std::string& spec, const char* default_extension, Batch& batch);

// An output spec "@name" is replaced by the first name in the list file
// `name`; a file that cannot be read ("file %s not found!") or holds no name
// ("output spec file is empty!") is reported: false.
bool read_output_spec(std::string& spec);

// A batch without inputs: "nothing to do!", with exit status 0 for an empty
// list file and 1 for a pattern that matched no file; "file %s not found!"
// with the spec for a plain name (1).
int report_no_inputs(const Batch& batch, const std::string& spec);

// Plans the outputs. With `check_path`, an output spec that names a
// directory is made to end in '/' and becomes the path for every input;
// several inputs need one ("%s is not a valid output path": false). An
// output spec that names an existing device or FIFO gets no extension.
bool plan_batch_outputs(Batch& batch, bool has_output, std::string& output_spec, bool check_path);

// One file of the batch: its full input name and the entry it came from.
using FileStep = std::function<FileResult(const std::string& input, const std::string& entry)>;

// Runs `step` for every entry in order, checking for a break before each
// (a break fails the run, with a line that says where it stopped) and
// heading each with "\n%s:\n" when there are several. Stops after a file
// that stops the batch. Returns the exit status: 1 when any file failed,
// else 0.
int run_batch(const Batch& batch, const FileStep& step);
