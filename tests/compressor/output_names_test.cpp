/*
 * Tests how the names of the compressed file and its correction file are derived. Each case goes
 * through the same chain: plan_outputs takes the output argument, output_name applies that plan to
 * one source, and correction_name works from the resulting name alone. The table covers where the
 * directory comes from, when an extension is added and whether it is in capitals.
 */
#include "compressor/output_names.h"

#include <gtest/gtest.h>

#include "common/file_rules.h"

namespace {

TEST(OutputNames, CompressedAndCorrectionNames) {
  struct Case {
    const char* output_arg;  // null: none given
    // True when output_arg names a directory: the source's own directories are then dropped, so
    // "lists/X.WAV" with "o/" gives "o/X.TR".
    bool is_path;
    const char* entry;
    // With no output argument the directory comes from here, not from entry: "Song.WAV" found as
    // "in/Song.WAV" gives "in/Song.TR".
    const char* input;
    const char* output;
    const char* correction;
  };
  // A given name that has an extension is kept whole, as "out.dat" is. Otherwise the added
  // extension follows the source's case, so "out" with "A.WAV" gives "out.TR". Mixed case counts
  // as small letters: "take.Wav" gives "take.tr".
  const Case cases[] = {
      {nullptr, false, "mix.wav", "mix.wav", "mix.tr", "mix.trc"},
      {nullptr, false, "MIX.WAV", "MIX.WAV", "MIX.TR", "MIX.TRC"},
      // The source's extension decides the case, not the rest of the name.
      {nullptr, false, "Song.WAV", "in/Song.WAV", "in/Song.TR", "in/Song.TRC"},
      {nullptr, false, "SONG.WAV", "music/SONG.WAV", "music/SONG.TR", "music/SONG.TRC"},
      {nullptr, false, "LIVE_01.wav", "LIVE_01.wav", "LIVE_01.tr", "LIVE_01.trc"},
      {nullptr, false, "日本語.wav", "日本語.wav", "日本語.tr", "日本語.trc"},
      {nullptr, false, "日本語.WAV", "日本語.WAV", "日本語.TR", "日本語.TRC"},
      {nullptr, false, "take.Wav", "take.Wav", "take.tr", "take.trc"},
      // Without letters in the extension, or without one, the name's letters decide.
      {nullptr, false, "TAKE.001", "TAKE.001", "TAKE.TR", "TAKE.TRC"},
      {nullptr, false, "take.001", "take.001", "take.tr", "take.trc"},
      {nullptr, false, "CAPTURE", "CAPTURE", "CAPTURE.TR", "CAPTURE.TRC"},
      {nullptr, false, "cd_metal_muldjord_armygeddon.wav", "cd_metal_muldjord_armygeddon.wav",
       "cd_metal_muldjord_armygeddon.tr", "cd_metal_muldjord_armygeddon.trc"},
      {nullptr, false, "CD_METAL_MULDJORD_ARMYGEDDON.WAV", "CD_METAL_MULDJORD_ARMYGEDDON.WAV",
       "CD_METAL_MULDJORD_ARMYGEDDON.TR", "CD_METAL_MULDJORD_ARMYGEDDON.TRC"},
      {nullptr, false, "x", "x", "x.tr", "x.trc"},
      {"out.dat", false, "a.wav", "a.wav", "out.dat", "out.trc"},
      {"out", false, "a.wav", "a.wav", "out.tr", "out.trc"},
      {"out", false, "A.WAV", "A.WAV", "out.TR", "out.TRC"},
      // Standard input needs an output name; one without an extension gets
      // one in the case of its own letters.
      {"out", false, "-", "-", "out.tr", "out.trc"},
      {"OUT", false, "-", "-", "OUT.TR", "OUT.TRC"},
      {"take.tr", false, "a.wav", "a.wav", "take.tr", "take.trc"},
      {"OUT.TR", false, "a.wav", "a.wav", "OUT.TR", "OUT.TRC"},
      {"o/", true, "x.wav", "in/x.wav", "o/x.tr", "o/x.trc"},
      {"o/", true, "lists/X.WAV", "lists/X.WAV", "o/X.TR", "o/X.TRC"},
      {"o/", true, "in/LIVE_01.wav", "in/LIVE_01.wav", "o/LIVE_01.tr", "o/LIVE_01.trc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.output_arg ? c.output_arg : "(none)") << " " << c.input);
    OutputPlan plan = plan_outputs(c.output_arg != nullptr, c.output_arg ? c.output_arg : "", c.is_path);
    std::string output = output_name(plan, c.entry, c.input);
    EXPECT_EQ(output, c.output);
    // The source is not passed on, so the case comes from the output name: "OUT.TR" gives
    // "OUT.TRC" even for "a.wav". An extension is replaced, not extended: "out.dat" gives
    // "out.trc".
    EXPECT_EQ(correction_name(output), c.correction);
  }
}

}  // namespace
