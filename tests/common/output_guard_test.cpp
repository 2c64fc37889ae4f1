/*
 * Checks when the guard lets an output be written and what it says when it refuses. admit takes
 * the outputs of one file and weighs the protected extension, files already there, the phase, the
 * -y setting and the names planned or published earlier in the run. The first test sets up a guard
 * for each case; the second publishes real files through one guard and then asks about the same
 * names again.
 */
#include "common/output_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/file_names.h"
#include "common/file_steps.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using R = FileResult;

// Every rule of the guard, in each phase. Without a terminal the question
// is answered no (failed, with its line); with -y it is not asked.
TEST(OutputGuard, RulesInEachPhase) {
  TempDir dir;
  // One byte is no wave data, so the file is protected by its extension and not by its content.
  write_file(dir.file("song.wav"), {1});
  write_file(dir.file("old.tr"), {1});
  // The target is relative to the link's own directory, yet the refusal names song.wav with its
  // full path.
  ASSERT_EQ(symlink("song.wav", dir.file("link.tr").c_str()), 0);
  const std::string missing = dir.file("new.tr");
  struct Case {
    const char* what;
    GuardPhase phase;
    bool yes;
    std::vector<std::string> outputs;
    std::vector<std::string> planned;
    R result;
    std::string line;  // what it says; "" for nothing
  };
  const std::string song = dir.file("song.wav"), old = dir.file("old.tr"), link = dir.file("link.tr");
  // The pair {old, song} expects only the line about song.wav: all outputs are checked for
  // refusals before a question is asked, although old.tr comes first. "/./new.tr" is refused
  // because new.tr is planned, so names are compared by the file they mean, while the message
  // keeps the spelling that was given.
  const Case cases[] = {
      {"a new file", GuardPhase::sequential, false, {missing}, {}, R::done, ""},
      {"an existing file is asked about", GuardPhase::sequential, false, {old}, {}, R::failed,
       "overwrite " + display_name(old) + " (yes/no/all)? \nno answer from a terminal: " + old + " not overwritten\n"},
      {"-y asks nothing", GuardPhase::sequential, true, {old}, {}, R::done, ""},
      {"a protected file, whatever -y says", GuardPhase::sequential, true, {song}, {}, R::failed,
       song + " is a wave file, not overwritten (an unquoted pattern may have been expanded by the shell)\n"},
      {"a link to a protected file", GuardPhase::sequential, true, {link}, {}, R::failed,
       link + " leads to the wave file " + song + ", not overwritten\n"},
      {"links are left for the coding", GuardPhase::planning, true, {link}, {}, R::done, ""},
      {"every refusal before any question", GuardPhase::sequential, false, {old, song}, {}, R::failed,
       song + " is a wave file, not overwritten (an unquoted pattern may have been expanded by the shell)\n"},
      {"planned by an earlier file", GuardPhase::planning, true, {dir.path + "/./new.tr"}, {missing}, R::failed,
       dir.path + "/./new.tr is the output of an earlier file, not overwritten\n"},
      {"planned names count only while planning", GuardPhase::coding, false, {missing}, {missing}, R::done, ""},
      {"the coding asks nothing", GuardPhase::coding, false, {old}, {}, R::done, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OutputGuard guard({"wave", {".wav"}}, c.yes);
    // Names are planned in the planning phase whatever phase the case tests. The coding case thus
    // has new.tr on record and shows that it no longer counts there.
    guard.set_phase(GuardPhase::planning);
    guard.plan(c.planned);
    guard.set_phase(c.phase);
    R result = R::done;
    EXPECT_EQ(without_returns(stderr_of([&] { result = guard.admit(c.outputs); })), c.line);
    EXPECT_EQ(result, c.result);
  }
}

// An output published through the guard is never replaced later in the
// run, by any spelling, whatever -y says; one written to a device is no
// file of the run.
TEST(OutputGuard, OutputsWrittenEarlierInTheRun) {
  TempDir dir;
  OutputGuard guard({"wave", {".wav"}}, true);
  {
    // The block ends the CreatedFile before the guard is questioned, so the answers below rest on
    // what publish recorded.
    CreatedFile out;
    ASSERT_TRUE(out.create(dir.file("a.tr")));
    ASSERT_TRUE(out.finish());
    ASSERT_TRUE(guard.publish(out));
  }
  {
    CreatedFile out;
    ASSERT_TRUE(out.create("/dev/null"));
    ASSERT_TRUE(out.finish());
    ASSERT_TRUE(guard.publish(out));
  }
  EXPECT_TRUE(guard.written(dir.path + "/./a.tr"));
  EXPECT_FALSE(guard.written("/dev/null"));
  R result = R::done;
  EXPECT_EQ(without_returns(stderr_of([&] { result = guard.admit({dir.file("a.tr")}); })),
            dir.file("a.tr") + " is the output of an earlier file, not overwritten\n");
  EXPECT_EQ(result, R::failed);
  // The device was published too, but it is not recorded, so further outputs may go to it.
  EXPECT_EQ(guard.admit({"/dev/null"}), R::done);
}

}  // namespace
