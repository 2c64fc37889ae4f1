/*
 * Checks how the names of the compressed file and its correction file are formed. Each row goes
 * through the same chain: the output argument becomes a plan, the plan and one input give the main
 * name, and that finished name, not the input's, gives the correction name.
 */
#include "compressor/output_names.h"

#include <gtest/gtest.h>

#include "common/file_rules.h"

namespace {

TEST(OutputNames, CompressedAndCorrectionNames) {
  struct Case {
    const char* output_arg;  // null: none given
    bool is_path;
    const char* entry;
    const char* input;
    const char* output;
    const char* correction;
  };
  // The added extension is upper case when the file's own name holds no lower-case letter. The
  // directory does not count: "music/SONG.WAV" gives ".TR", "in/Song.WAV" gives ".tr", and "-"
  // gives "-.TR". An extension in the argument stays, so "out.dat" is paired with "out.trc".
  const Case cases[] = {
      {nullptr, false, "mix.wav", "mix.wav", "mix.tr", "mix.trc"},
      {nullptr, false, "MIX.WAV", "MIX.WAV", "MIX.TR", "MIX.TRC"},
      {nullptr, false, "Song.WAV", "in/Song.WAV", "in/Song.tr", "in/Song.trc"},
      {nullptr, false, "SONG.WAV", "music/SONG.WAV", "music/SONG.TR", "music/SONG.TRC"},
      {nullptr, false, "-", "-", "-.TR", "-.TRC"},
      {nullptr, false, "cd_metal_muldjord_armygeddon.wav", "cd_metal_muldjord_armygeddon.wav",
       "cd_metal_muldjord_armygeddon.tr", "cd_metal_muldjord_armygeddon.trc"},
      {nullptr, false, "CD_METAL_MULDJORD_ARMYGEDDON.WAV", "CD_METAL_MULDJORD_ARMYGEDDON.WAV",
       "CD_METAL_MULDJORD_ARMYGEDDON.TR", "CD_METAL_MULDJORD_ARMYGEDDON.TRC"},
      {nullptr, false, "x", "x", "x.tr", "x.trc"},
      {"out.dat", false, "a.wav", "a.wav", "out.dat", "out.trc"},
      {"out", false, "a.wav", "a.wav", "out.tr", "out.trc"},
      {"take.tr", false, "a.wav", "a.wav", "take.tr", "take.trc"},
      {"OUT.TR", false, "a.wav", "a.wav", "OUT.TR", "OUT.TRC"},
      {"o/", true, "x.wav", "in/x.wav", "o/x.tr", "o/x.trc"},
      {"o/", true, "lists/X.WAV", "lists/X.WAV", "o/X.TR", "o/X.TRC"},
      {"./", true, "-", "-", "./-.TR", "./-.TRC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.output_arg ? c.output_arg : "(none)") << " " << c.input);
    OutputPlan plan = plan_outputs(c.output_arg != nullptr, c.output_arg ? c.output_arg : "", c.is_path);
    std::string output = output_name(plan, c.entry, c.input);
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(correction_name(output), c.correction);
  }
}

}  // namespace
