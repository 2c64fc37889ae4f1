// The coding mode of every kind of header, and whether this build codes
// and decodes it: the flag words the compressor writes, the version 3
// layouts of earlier compressors, hybrid streams and older versions.
#include "coding/coding_mode.h"

#include <gtest/gtest.h>

#include "coding/block_pipeline.h"

namespace {

// Gives each mode a printable name, so a failed comparison shows words instead of a bare number. A
// mode added to the enum needs a case here too: two modes without one would both come back as "?"
// and compare equal, and a wrong result could pass.
const char* mode_name(CodingMode m) {
  switch (m) {
    case CodingMode::very_fast: return "very_fast";
    case CodingMode::fast: return "fast";
    case CodingMode::cascade: return "cascade";
    case CodingMode::passes: return "passes";
    case CodingMode::older_cascade: return "older_cascade";
    case CodingMode::older_passes: return "older_passes";
    case CodingMode::hybrid_very_fast: return "hybrid_very_fast";
    case CodingMode::hybrid_fast: return "hybrid_fast";
    case CodingMode::hybrid_passes: return "hybrid_passes";
    case CodingMode::legacy: return "legacy";
    case CodingMode::none: return "none";
  }
  // Reached only by a value that has no case above; it also gives the function a return on that
  // path.
  return "?";
}

// The coding flags that the rows for current layouts share. In stereo they are not enough alone:
// without FLAG_CROSS_DECORR the rows expect older_cascade, while with FLAG_MONO the same three
// flags already give cascade.
constexpr uint32_t PASSES_CURRENT = FLAG_PASSES | FLAG_NEW_CODING | FLAG_TERMS_7;

// Builds a header that differs from new_stream_header() in just the three fields the mode tests
// vary, so each row depends on its own version, hybrid_bits and flags plus those defaults.
StreamHeader header_of(int16_t version, int16_t hybrid_bits, uint32_t flags) {
  StreamHeader h = new_stream_header();
  h.version = version;
  h.hybrid_bits = hybrid_bits;
  // The tables combine flags as 32-bit values but the header field takes 16 bits, so the cast
  // would silently drop a flag above bit 15.
  h.flags = uint16_t(flags);
  return h;
}

// Runs each header through the three queries together, so a mode and its support flags cannot
// drift apart. Flag order matters in hybrid streams as well: with hybrid_bits 12, FLAG_FAST |
// FLAG_PASSES must give hybrid_very_fast, not hybrid_passes.
TEST(CodingMode, EveryKindOfHeader) {
  const struct {
    const char* name;
    // In this table version 3 is the only one that can be packed; 1 and 2 are legacy whatever
    // their flags, and 0 and 4 map to none.
    int16_t version;
    // A nonzero value turns a version 3 header into a hybrid one, but leaves version 2 legacy: the
    // row with 12 expects the same result as the row with 0.
    int16_t hybrid_bits;
    uint32_t flags;
    CodingMode mode;
    // The two differ only for legacy rows, which decode but cannot be written; a mode of none has
    // both false.
    bool pack, unpack;  // supported by this build
  } rows[] = {
      // What the compressor writes (flags as it holds them while coding).
      {"very fast", 3, 0, FLAG_FAST, CodingMode::very_fast, true, true},
      {"very fast as set by -ff", 3, 0, FLAG_FAST | FLAG_VERY_FAST, CodingMode::very_fast, true, true},
      {"very fast 24-bit mono", 3, 0, FLAG_FAST | FLAG_MONO | FLAG_3_BYTES | FLAG_OVER_20, CodingMode::very_fast,
       true, true},
      {"fast", 3, 0, 0, CodingMode::fast, true, true},
      {"fast 24-bit mono", 3, 0, FLAG_MONO | FLAG_3_BYTES | FLAG_OVER_20, CodingMode::fast, true, true},
      {"default stereo", 3, 0, PASSES_CURRENT | FLAG_CROSS_DECORR, CodingMode::cascade, true, true},
      {"default joint stereo", 3, 0, PASSES_CURRENT | FLAG_CROSS_DECORR | FLAG_JOINT_STEREO, CodingMode::cascade,
       true, true},
      {"default mono", 3, 0, FLAG_MONO | PASSES_CURRENT, CodingMode::cascade, true, true},
      {"default 24-bit", 3, 0, PASSES_CURRENT | FLAG_CROSS_DECORR | FLAG_3_BYTES | FLAG_OVER_20,
       CodingMode::cascade, true, true},
      {"high stereo", 3, 0, PASSES_CURRENT | FLAG_CROSS_DECORR | FLAG_TERMS_18, CodingMode::passes, true, true},
      {"high joint stereo", 3, 0, PASSES_CURRENT | FLAG_CROSS_DECORR | FLAG_TERMS_18 | FLAG_JOINT_STEREO,
       CodingMode::passes, true, true},
      {"high mono", 3, 0, FLAG_MONO | PASSES_CURRENT | FLAG_TERMS_18, CodingMode::passes, true, true},
      {"high mono with negative terms", 3, 0, FLAG_MONO | PASSES_CURRENT | FLAG_TERMS_18 | FLAG_CROSS_DECORR,
       CodingMode::passes, true, true},
      // FLAG_FAST is tested first; the fast modes take no other coding flag.
      {"fast bit before the pass bit", 3, 0, FLAG_FAST | FLAG_PASSES | FLAG_TERMS_18 | FLAG_NEW_CODING,
       CodingMode::very_fast, true, true},
      {"fast with pass-table flags", 3, 0, FLAG_JOINT_STEREO | FLAG_TERMS_7 | FLAG_CROSS_DECORR, CodingMode::fast,
       true, true},
      {"fast with raw and shaping flags", 3, 0, FLAG_RAW | FLAG_SHAPE_NOISE, CodingMode::fast, true, true},
      // Layouts of earlier compressors, which the compressor codes like
      // the current ones.
      {"block Rice cascade, four stages", 3, 0, FLAG_PASSES, CodingMode::older_cascade, true, true},
      {"block Rice cascade", 3, 0, FLAG_PASSES | FLAG_TERMS_7, CodingMode::older_cascade, true, true},
      {"block Rice cascade with cross stages", 3, 0, FLAG_PASSES | FLAG_TERMS_7 | FLAG_CROSS_DECORR,
       CodingMode::older_cascade, true, true},
      {"cascade without S4, mono", 3, 0, FLAG_MONO | FLAG_PASSES | FLAG_NEW_CODING, CodingMode::older_cascade,
       true, true},
      {"cascade with X2 alone", 3, 0, FLAG_PASSES | FLAG_NEW_CODING | FLAG_CROSS_DECORR,
       CodingMode::older_cascade, true, true},
      {"cascade with the older pairing", 3, 0, PASSES_CURRENT, CodingMode::older_cascade, true, true},
      {"cascade with the older pairing, joint", 3, 0, PASSES_CURRENT | FLAG_JOINT_STEREO, CodingMode::older_cascade,
       true, true},
      {"passes with the older pairing", 3, 0, PASSES_CURRENT | FLAG_TERMS_18, CodingMode::older_passes, true, true},
      {"block Rice passes", 3, 0, FLAG_PASSES | FLAG_TERMS_18 | FLAG_JOINT_STEREO, CodingMode::older_passes, true,
       true},
      {"passes without FLAG_TERMS_7, mono", 3, 0, FLAG_MONO | FLAG_PASSES | FLAG_NEW_CODING | FLAG_TERMS_18,
       CodingMode::older_passes, true, true},
      // Hybrid streams, current and older.
      {"hybrid default", 3, 1858, FLAG_NEW_CODING | FLAG_TERMS_7, CodingMode::hybrid_passes, true, true},
      {"hybrid high", 3, 1858, FLAG_NEW_CODING | FLAG_TERMS_7 | FLAG_TERMS_18, CodingMode::hybrid_passes, true,
       true},
      {"older hybrid passes", 3, 12, FLAG_PASSES, CodingMode::hybrid_passes, true, true},
      {"older hybrid very fast", 3, 12, FLAG_FAST, CodingMode::hybrid_very_fast, true, true},
      {"older hybrid very fast, pass bit too", 3, 12, FLAG_FAST | FLAG_PASSES, CodingMode::hybrid_very_fast, true,
       true},
      {"older hybrid fast", 3, 12, FLAG_MONO, CodingMode::hybrid_fast, true, true},
      // Earlier versions, and versions no coder knows.
      {"version 2", 2, 0, 0, CodingMode::legacy, false, true},
      {"version 2 with kept bits", 2, 12, 0, CodingMode::legacy, false, true},
      {"version 1 mono", 1, 0, FLAG_MONO, CodingMode::legacy, false, true},
      {"version 0", 0, 0, 0, CodingMode::none, false, false},
      {"version 4", 4, 0, FLAG_FAST, CodingMode::none, false, false},
  };
  for (const auto& r : rows) {
    // Adds the row name to any failure in this iteration, since the expectations below share the
    // same source lines for every row.
    SCOPED_TRACE(r.name);
    const StreamHeader h = header_of(r.version, r.hybrid_bits, r.flags);
    // Compares the text; EXPECT_EQ on two char pointers would compare addresses instead.
    EXPECT_STREQ(mode_name(coding_mode(h)), mode_name(r.mode));
    EXPECT_EQ(pack_mode_supported(h), r.pack);
    EXPECT_EQ(unpack_mode_supported(h), r.unpack);
  }
}

// Only the hybrid passes fed by the hybrid word code read a correction
// stream; beside any other stream a correction file must be left alone, or
// its checksum would be compared with source_crc and fail.
TEST(CodingMode, WhichStreamsReadACorrection) {
  // The rows vary one condition at a time. With FLAG_PASSES and nonzero hybrid_bits, adding
  // FLAG_NEW_CODING gives true, while FLAG_TERMS_7 in its place gives false. FLAG_FAST cancels the
  // effect of FLAG_NEW_CODING, and so does version 2.
  const struct {
    const char* name;
    int16_t version;
    int16_t hybrid_bits;
    uint32_t flags;
    bool reads;
  } rows[] = {
      {"hybrid default", 3, 1858, FLAG_NEW_CODING | FLAG_TERMS_7, true},
      {"hybrid high, mono", 3, 943, FLAG_MONO | FLAG_NEW_CODING | FLAG_TERMS_7 | FLAG_TERMS_18, true},
      {"older hybrid passes of the hybrid code", 3, 1858, FLAG_PASSES | FLAG_NEW_CODING, true},
      {"very fast with the newer coding bit", 3, 1858, FLAG_FAST | FLAG_NEW_CODING, false},
      {"older hybrid passes of the fast code", 3, 12, FLAG_PASSES | FLAG_TERMS_7, false},
      {"older hybrid fast", 3, 12, 0, false},
      {"lossless default", 3, 0, PASSES_CURRENT | FLAG_CROSS_DECORR, false},
      {"version 2 with kept bits", 2, 12, FLAG_NEW_CODING, false},
  };
  // There is no SCOPED_TRACE in this loop, so the row name is streamed into the message to tell
  // which header failed.
  for (const auto& r : rows) EXPECT_EQ(reads_correction(header_of(r.version, r.hybrid_bits, r.flags)), r.reads) << r.name;
}

}  // namespace
