/*
 * Takes the base name the plan gives a source and adds the compressed extension when the plan
 * asks.
 */
#include "compressor/output_names.h"

#include "common/extension_case.h"
#include "common/file_rules.h"

std::string output_name(const OutputPlan& plan, const std::string& entry, const std::string& input) {
  const std::string name = output_base_name(plan, entry, input);
  return plan.append_extension ? with_extension_for(name, COMPRESSED_EXTENSION, input) : name;
}
