/*
 * Decides for each file whether its outputs may be written: admit runs the refusals and then the
 * questions, plan records names for the planning phase, and publish enters renamed outputs in
 * written_. Names are looked up by entry_key. lock_ covers written_ alone, so set_phase, plan and
 * a question that may set all_ must not overlap with calls from workers; in the coding phase ask
 * returns before it can change all_.
 */
#include "common/output_guard.h"

#include "common/console.h"
#include "common/file_names.h"
#include "common/file_rules.h"
#include "common/file_steps.h"

OutputGuard::OutputGuard(ProtectedFiles protected_files, bool yes_to_all)
    : protected_(std::move(protected_files)), all_(yes_to_all) {}

bool OutputGuard::writes_over(const std::string& output, FileHandle input) {
  return same_file(file_id(output), file_id(input));
}

bool OutputGuard::planned(const std::string& name) const {
  // planned_ keeps its names after planning, so the phase test is needed: during coding, a file
  // would otherwise be refused over its own planned output.
  return phase_ == GuardPhase::planning && planned_.count(entry_key(name)) != 0;
}

bool OutputGuard::exists(const std::string& name) const { return file_exists(name) || planned(name); }

bool OutputGuard::is_protected(const std::string& name) const {
  for (const char* extension : protected_.extensions)
    if (ends_in_extension(name, extension)) return true;
  return false;
}

bool OutputGuard::refuses(const std::string& name) const {
  if (is_protected(name)) {
    // A protected name that is still free may be created, since nothing is replaced.
    if (!exists(name)) return false;
    message_line("%s is a %s file, not overwritten (an unquoted pattern may have been expanded by the shell)",
                 name.c_str(), protected_.kind);
    return true;
  }
  // An output written through a link replaces the file it leads to.
  if (phase_ != GuardPhase::planning) {
    const std::string target = link_target(name);
    if (target != name && is_protected(target)) {
      message_line("%s leads to the %s file %s, not overwritten", name.c_str(), protected_.kind, target.c_str());
      return true;
    }
  }
  // Of two sources that give one output name only the second's audio would
  // be kept, and with -d neither source.
  const bool earlier = planned(name) || (file_exists(name) && written(name));
  // A written name whose file has since gone does not count as earlier.
  if (earlier) message_line("%s is the output of an earlier file, not overwritten", name.c_str());
  return earlier;
}

FileResult OutputGuard::ask(const std::string& name) {
  if (all_ || phase_ == GuardPhase::coding || !exists(name)) return FileResult::done;
  console_text("overwrite %s (yes/no/all)? ", display_name(name).c_str());
  bool automatic = false;
  const char answer = ask_yes_no_all(&automatic);
  // Tells a typed "no" from one supplied without a terminal: the first is declined, the second a
  // failure.
  if (answer == 'n' && automatic) {
    message_line("no answer from a terminal: %s not overwritten", name.c_str());
    return FileResult::failed;
  }
  if (answer == 'n') return FileResult::declined;
  // Later questions are skipped, but refuses still runs for each output, so "all" lifts no
  // refusal.
  if (answer == 'a') all_ = true;
  return FileResult::done;
}

FileResult OutputGuard::admit(const std::vector<std::string>& outputs) {
  // The refusals are checked for the whole set before the first question, so nobody is asked about
  // one output when another of the same file is refused anyway.
  for (const std::string& name : outputs)
    if (refuses(name)) return FileResult::failed;
  for (const std::string& name : outputs) {
    const FileResult answer = ask(name);
    if (answer != FileResult::done) return answer;
  }
  return FileResult::done;
}

void OutputGuard::plan(const std::vector<std::string>& outputs) {
  for (const std::string& name : outputs) planned_.insert(entry_key(name));
}

bool OutputGuard::publish(CreatedFile& output) {
  // Read before publishing, because publish clears the temporary name this test relies on.
  const bool renamed = output.replaces_a_name();
  if (!output.publish()) return false;
  if (renamed) {
    const std::string key = entry_key(output.name());
    std::lock_guard<std::mutex> hold(lock_);
    written_.insert(key);
  }
  return true;
}

bool OutputGuard::written(const std::string& name) const {
  const std::string key = entry_key(name);
  std::lock_guard<std::mutex> hold(lock_);
  return written_.count(key) != 0;
}
