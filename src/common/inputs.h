// The inputs of a run (a list file or a wildcard search) and how the output
// argument names each output.
#pragma once

#include <string>
#include <vector>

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
// (its lines are whole names); any other spec, unless it names an existing
// file as it is, first gets `default_extension` when it has none (null:
// never), then every match of the search that is not a directory is an
// entry. A list file that cannot be read is reported
// ("file %s not found!"): false.
bool find_inputs(std::string& spec, const char* default_extension, Batch& batch);

// The inputs of a run from its input specs. One spec fills the batch as
// find_inputs does (and gets the extension it added), or, when it is "-"
// (standard input), is its only entry.
// Several are searched one by one, in the order given, and the batch holds
// every entry by its full name ("-" among them as it is); a spec that finds
// nothing is reported ("file %s not found!") and sets `missing`, which
// fails the run once the others are done. False when a list file cannot be
// read.
bool collect_inputs(std::vector<std::string>& specs, const char* default_extension, Batch& batch, bool& missing);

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
