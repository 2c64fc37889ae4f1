#include "decompressor/output_names.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/inputs.h"

namespace {

StreamHeader header_with(int16_t version, const char* extension) {
  StreamHeader h = new_stream_header();
  h.version = version;
  // At most four bytes go in and never the terminator, so "aiff" is stored with no null after it.
  std::memcpy(h.extension, extension, std::strlen(extension) < 4 ? std::strlen(extension) : 4);
  return h;
}

TEST(UnpackOutputNames, RestoredNames) {
  struct Case {
    const char* output_arg;  // null: none given
    bool is_path;
    const char* entry;
    const char* input;
    int16_t version;
    const char* extension;  // stored
    const char* restored;
  };
  const Case cases[] = {
      {nullptr, false, "x.tr", "x.tr", 3, "wav", "x.wav"},
      {nullptr, false, "SONG.TR", "MUSIC/SONG.TR", 3, "WAV", "MUSIC/SONG.WAV"},
      {nullptr, false, "x.tr", "x.tr", 3, "", "x"},        // no stored extension
      {nullptr, false, "x.tr", "x.tr", 3, "a/b", "x"},     // one that is not safe to use
      {nullptr, false, "x.tr", "x.tr", 3, "aiff", "x.aiff"},
      {nullptr, false, "x.tr", "x.tr", 2, "zzz", "x.wav"},  // older versions store none
      {nullptr, false, "X.TR", "X.TR", 1, "", "X.WAV"},
      // An added ".wav" takes the case of the compressed file's extension.
      {nullptr, false, "Song.TR", "in/Song.TR", 1, "", "in/Song.WAV"},
      {nullptr, false, "LIVE_01.tr", "LIVE_01.tr", 2, "", "LIVE_01.wav"},
      {nullptr, false, "日本語.tr", "日本語.tr", 2, "", "日本語.wav"},
      {"OUT", false, "x.tr", "x.tr", 2, "", "OUT.wav"},
      {"o/", true, "LIVE_01.tr", "LIVE_01.tr", 1, "", "o/LIVE_01.wav"},
      {nullptr, false, "TAKE", "TAKE", 1, "", "TAKE.WAV"},  // none: the name's letters
      {"out", false, "x.tr", "x.tr", 3, "aif", "out.aif"},
      {"out.raw", false, "x.tr", "x.tr", 3, "wav", "out.raw"},  // an extension of its own
      {"o/", true, "x.tr", "in/x.tr", 3, "wav", "o/x.wav"},
      {"o/", true, "lists/b.tr", "lists/b.tr", 3, "wav", "o/b.wav"},
      {nullptr, false, "-x.tr", "-x.tr", 3, "wav", "-x.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.output_arg ? c.output_arg : "(none)") << " " << c.input);
    OutputPlan plan = plan_outputs(c.output_arg != nullptr, c.output_arg ? c.output_arg : "", c.is_path);
    const std::string base = output_base_name(plan, c.entry, c.input);
    EXPECT_EQ(restored_name(base, header_with(c.version, c.extension), plan.append_extension, c.input), c.restored);
  }
}

TEST(UnpackOutputNames, CorrectionSuffix) {
  EXPECT_EQ(correction_suffix("song.tr"), " (+.trc)");
  EXPECT_EQ(correction_suffix("SONG.TR"), " (+.TRC)");
  EXPECT_EQ(correction_suffix("music/SONG.TR"), " (+.TRC)");  // only the file-name part counts
  EXPECT_EQ(correction_suffix("a_longer_name.tr"), " (+.trc)");  // of any length
  EXPECT_EQ(correction_suffix("A_LONGER_NAME.TR"), " (+.TRC)");
  // The extension decides, as it does for the correction file's name.
  EXPECT_EQ(correction_suffix("LIVE_01.tr"), " (+.trc)");
  EXPECT_EQ(correction_suffix("日本語.tr"), " (+.trc)");
  EXPECT_EQ(correction_suffix("Song.TR"), " (+.TRC)");
}

}  // namespace
