#include "compressor/output_names.h"

#include "common/file_names.h"

std::string with_default_extension(const std::string& spec) {
  if (find_extension(spec) != std::string::npos) return spec;
  return spec + (has_lower_case(spec) ? ".wav" : ".WAV");
}

OutputPlan plan_outputs(bool has_spec, const std::string& spec, bool spec_is_path) {
  OutputPlan plan;
  plan.has_spec = has_spec;
  plan.is_path = has_spec && spec_is_path;
  plan.spec = has_spec ? spec : std::string();
  // A file name with its own extension is used exactly as given.
  plan.append_extension =
      !has_spec || plan.is_path || find_extension(spec) == std::string::npos;
  return plan;
}

std::string output_name(const OutputPlan& plan, const std::string& entry,
                        const std::string& input) {
  std::string name;
  if (plan.is_path)
    name = plan.spec + without_extension(last_component(entry));
  else if (!plan.has_spec)
    name = without_extension(input);
  else
    name = plan.spec;
  if (plan.append_extension) name += name_part_has_lower_case(name) ? ".tr" : ".TR";
  return name;
}

std::string correction_name(const std::string& output) {
  std::string name = without_extension(output);
  name += name_part_has_lower_case(name) ? ".trc" : ".TRC";
  return name;
}
