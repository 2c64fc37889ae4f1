// The output guard: every rule about which file an output may replace, the
// question before an existing file is replaced, and the registry of the
// outputs this run has written. Both programs ask it about each output
// before anything is created; the parallel batch asks it twice (see the
// phases).
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/file_calls.h"
#include "common/file_result.h"

class CreatedFile;

// The files a program never replaces, whatever -y or an answer says: named
// as an output, such a file is most likely another input that the shell
// expanded from an unquoted pattern ("tarsel -y in/*.wav" hands over
// "in/a.wav in/b.wav"). `kind` names them in the refusal ("wave",
// "compressed"); a name is one when it ends in one of `extensions` (given
// in lower case), in any case.
struct ProtectedFiles {
  const char* kind;
  std::vector<const char*> extensions;
};

// When the guard is asked.
enum class GuardPhase {
  // A sequential run: each file is checked just before it is coded.
  sequential,
  // A parallel batch's check of every file, in input order, before any is
  // coded: an output planned by an earlier file counts as existing (as it
  // would in a sequential run), and links are left for the coding, because
  // an earlier file may still delete (-d) the file a link leads to.
  planning,
  // The parallel batch's coding: each file is checked again as it starts
  // (what earlier files did may have changed what its names reach), every
  // question counts as answered by the planning.
  coding,
};

class OutputGuard {
 public:
  // `yes_to_all` is -y: no question is asked.
  OutputGuard(ProtectedFiles protected_files, bool yes_to_all);

  GuardPhase phase() const { return phase_; }
  void set_phase(GuardPhase phase) { phase_ = phase; }

  // Whether `output`, when it exists, is the file `input` has open: writing
  // it would destroy the input. The program says so in its own words.
  static bool writes_over(const std::string& output, FileHandle input);

  // Whether `name` exists, or will once a file planned before has written it.
  bool exists(const std::string& name) const;

  // The outputs of one file, in order: first every refusal (a protected
  // file, or a link to one; an output an earlier file of this run wrote or
  // will write), each reported with its line, then the question for each
  // that exists. done: the file may write them all; failed: refused, or no
  // terminal answered; declined: "no" typed at the terminal. The answer
  // "all" holds for the rest of the run.
  FileResult admit(const std::vector<std::string>& outputs);

  // Outputs a checked file of a parallel batch will write (planning).
  void plan(const std::vector<std::string>& outputs);

  // Publishes a finished output (CreatedFile::publish) and notes a regular
  // file in the registry: no later file of the run replaces it. Safe to
  // call from the workers of a parallel batch.
  bool publish(CreatedFile& output);

  // Whether an output of this run has been published under `name` (a
  // regular file; a device such as /dev/null takes any number of outputs).
  bool written(const std::string& name) const;

 private:
  // Whether a file planned before will write `name` (planning only).
  bool planned(const std::string& name) const;
  bool is_protected(const std::string& name) const;
  bool refuses(const std::string& name) const;
  FileResult ask(const std::string& name);

  ProtectedFiles protected_;
  bool all_;
  GuardPhase phase_ = GuardPhase::sequential;
  std::set<std::string> planned_;  // by entry_key
  mutable std::mutex lock_;        // for the registry
  std::set<std::string> written_;  // by entry_key
};
