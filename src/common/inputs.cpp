/*
 * Turns command-line specs into a Batch of entries and an OutputPlan that names what each entry
 * produces. collect_inputs hands specs to find_inputs, which reads a list or searches for matches;
 * plan_batch_outputs needs the entries filled in first, since their number decides whether a
 * directory is required. input_name and output_base_name then turn one entry into its names, with
 * from_list telling whether an entry is already whole.
 */
#include "common/inputs.h"

#include "common/console.h"
#include "common/file_calls.h"
#include "common/file_names.h"
#include "common/file_rules.h"
#include "common/file_steps.h"
#include "common/list_files.h"
#include "common/wildcards.h"

OutputPlan plan_outputs(bool has_spec, const std::string& spec, bool spec_is_path) {
  OutputPlan plan;
  plan.has_spec = has_spec;
  plan.is_path = has_spec && spec_is_path;
  plan.spec = has_spec ? spec : std::string();
  // "out.wav" is used as it stands, "out" gets the extension added, and a path gets it whatever
  // dots it contains.
  plan.append_extension = !has_spec || plan.is_path || find_extension(spec) == std::string::npos;
  return plan;
}

std::string output_base_name(const OutputPlan& plan, const std::string& entry, const std::string& input) {
  // With the spec "out/", the entry "in/a.wav" becomes "out/a".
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
  // A name that exists as given is taken as given (take.wave, a file
  // without an extension); the extension is added to any other.
  if (default_extension != nullptr && (has_wildcards(spec) || !file_exists(spec)))
    spec = with_default_extension(spec, default_extension);
  batch.directory = directory_part(spec);
  for (const FoundEntry& found : find_matching_files(spec))
    if (!found.is_directory) batch.entries.push_back(found.name);
  return true;
}

bool collect_inputs(std::vector<std::string>& specs, const char* default_extension, Batch& batch, bool& missing) {
  missing = false;
  if (specs.size() == 1) {
    if (is_standard_stream(specs[0])) {
      batch.entries.push_back(specs[0]);
      return true;
    }
    return find_inputs(specs[0], default_extension, batch);
  }
  // Entries from several specs are stored with their directories already joined, so input_name
  // must not add one again.
  batch.from_list = true;
  for (const std::string& given : specs) {
    if (is_standard_stream(given)) {
      batch.entries.push_back(given);
      continue;
    }
    std::string spec = given;
    Batch found;
    if (!find_inputs(spec, default_extension, found)) return false;
    // An empty list file is not a missing input; only a search that found nothing is.
    if (found.entries.empty() && !found.from_list) {
      message_line("file %s not found!", spec.c_str());
      missing = true;
    }
    for (const std::string& entry : found.entries) batch.entries.push_back(input_name(found, entry));
  }
  return true;
}

bool read_output_spec(std::string& spec) {
  if (spec.empty() || spec[0] != '@') return true;
  // The list name needs its own string, because read_first_name clears its target, spec, before
  // reading.
  const std::string list_name = spec.substr(1);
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
    // An empty list asked for nothing; a pattern asked for files that are
    // not there.
    if (batch.from_list) {
      report_line("nothing to do!");
      return 0;
    }
    message_line("nothing to do!");
    return 1;
  }
  message_line("file %s not found!", spec.c_str());
  return 1;
}

bool plan_batch_outputs(Batch& batch, bool has_output, std::string& output_spec, bool check_path) {
  // The order of the tests matters: check_output_path may append '/' to output_spec, so it runs
  // only when an output was given and checking is wanted.
  const bool is_path = has_output && check_path && check_output_path(output_spec);
  // With three inputs, a plain "out" would give all three the same output name.
  if (batch.entries.size() > 1 && has_output && check_path && !is_path) {
    message_line("%s is not a valid output path", output_spec.c_str());
    return false;
  }
  batch.plan = plan_outputs(has_output, output_spec, is_path);
  // A device or a FIFO named as the output (/dev/null) is used as it is.
  if (has_output && !is_path && names_special_file(output_spec)) batch.plan.append_extension = false;
  return true;
}
