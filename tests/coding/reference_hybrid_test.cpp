// The production hybrid path writes exactly the main and correction streams
// that a plain, slow reference encoder writes (tests/coding/reference/), with
// the same two checksums and noise statistics, for every option set the
// compressor uses, every hybrid sample format, a range of bit rates and
// signals; the production decoder restores the reference's reconstruction
// from the main stream alone and the source from both streams. The
// reference is first held to worked examples of the code. Streams of the
// older forms the reference can also write (four passes of term 1, the
// truncated fast code) are restored by the production decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "coding/hybrid_harness.h"
#include "coding/reference/reference_hybrid.h"

namespace {

// --- the reference against worked examples ---

std::string bit_string(const ReferenceBits& s) {
  std::string out;
  for (bool b : s.bits) out += b ? '1' : '0';
  return out;
}

TEST(ReferenceHybrid, Log2Fixed) {
  for (const Log2Example& c : log2_fixed_examples) EXPECT_EQ(ref_log2_fixed(c.x), c.log) << c.x;
}

TEST(ReferenceHybrid, Words) {
  struct Case {
    const char* name;
    uint32_t avg;
    int64_t credit;
    int32_t word;
    std::string main, correction;
    int32_t reconstructed;
  };
  const std::string ones24(24, '1');
  const Case cases[] = {
      {"37", 960, 512, 37, "10" "0" "11", "01", 37},
      {"39", 960, 512, 39, "10" "0" "11", "11" "1", 37},
      {"-37", 960, 512, -37, "10" "1" "00", "10", -38},
      {"q 30", 0, 0, 30, ones24 + "0" "1110" "01" "0", "", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefHybridWords w = ref_hybrid_words(0, 1024, true);
    w.avg[1] = c.avg;
    w.credit[1] = c.credit;
    ReferenceBits main, corr;
    EXPECT_EQ(ref_send_hybrid(w, main, corr, c.word, 1), c.reconstructed);
    EXPECT_EQ(bit_string(main), c.main);
    EXPECT_EQ(bit_string(corr), c.correction);
  }
  // The first mono word from zero averages with a target of 256: four
  // refinement bits granted, none usable; the word 3 exactly.
  RefHybridWords w = ref_hybrid_words(FLAG_MONO, 1024, false);
  ReferenceBits main, corr;
  EXPECT_EQ(ref_send_hybrid(w, main, corr, 3, 0), 3);
  EXPECT_EQ(bit_string(main), "11100");
  EXPECT_EQ(w.credit[0], 0);
}

TEST(ReferenceHybrid, WideProduct) {
  // 8388608 x 256 leaves 32 bits: the double product keeps it.
  EXPECT_EQ(ref_hybrid_pred(256, 8388608, true), 8388608);
  EXPECT_EQ(ref_hybrid_pred(256, 8388608, false), -8388608);
  EXPECT_EQ(ref_hybrid_pred(-256, -8388608, true), -8388608);
}

// --- production against the reference ---

struct Layout {
  const char* name;
  uint32_t flags;
  int channels;
};
const Layout layouts[] = {{"mono", FLAG_MONO, 1}, {"stereo", 0, 2}, {"joint stereo", FLAG_JOINT_STEREO, 2}};

const int16_t rates[] = {1, 300, 943, 1858, 5807, 16384};

struct Tally {
  int cases = 0, failures = 0;
  bool check(const std::string& name, const ::testing::AssertionResult& r) {
    ++cases;
    if (r) return true;
    // The first few differences in full; one fault tends to show in many.
    if (++failures <= 8) ADD_FAILURE() << name << ": " << r.message();
    return false;
  }
  ~Tally() {
    if (failures > 0) ADD_FAILURE() << failures << " of " << cases << " checks differ";
  }
};

std::string where_bytes_part(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  const size_t common = std::min(got.size(), want.size());
  size_t i = 0;
  while (i < common && got[i] == want[i]) ++i;
  return "first differing byte " + std::to_string(i) + " (production " + std::to_string(got.size()) +
         " bytes, reference " + std::to_string(want.size()) + ")";
}

::testing::AssertionResult same_streams(const Packed& got, const RefHybridStream& want, bool correction,
                                        bool noise) {
  auto fail = ::testing::AssertionFailure();
  bool ok = true;
  if (got.bytes != want.main) ok = false, fail << "main stream: " << where_bytes_part(got.bytes, want.main) << "; ";
  const std::vector<uint8_t> no_bytes;
  const std::vector<uint8_t>& want_corr = correction ? want.correction : no_bytes;
  if (got.correction != want_corr)
    ok = false, fail << "correction stream: " << where_bytes_part(got.correction, want_corr) << "; ";
  if (got.crc != want.crc) ok = false, fail << "crc differs; ";
  if (got.source_crc != want.source_crc) ok = false, fail << "source_crc differs; ";
  const double total = noise ? want.noise_total : 0, level = noise ? want.noise_level : 0,
               peak = noise ? want.noise_peak : 0;
  if (got.noise_total != total || got.noise_level != level || got.noise_peak != peak) {
    char text[256];
    std::snprintf(text, sizeof text, "noise: production %.17g %.17g %.17g, reference %.17g %.17g %.17g",
                  got.noise_total, got.noise_level, got.noise_peak, total, level, peak);
    ok = false, fail << text;
  }
  return ok ? ::testing::AssertionSuccess() : fail;
}

::testing::AssertionResult same_values(const std::vector<int32_t>& got, const std::vector<int32_t>& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure() << "values differ from value " << i << " (of " << want.size() << ", decoded "
                                       << got.size() << ")";
}

TEST(ReferenceHybrid, MatchesEveryOptionSetFormatRateAndSignal) {
  Tally tally;
  constexpr uint32_t frames = 600, block = 97;
  int index = 0;
  for (const Layout& layout : layouts)
    for (bool shape : {false, true})
      for (uint32_t terms : {HYBRID_DEFAULT, HYBRID_HIGH})
        for (const SampleFormat& fmt : hybrid_formats)
          for (HybridSignal sig : hybrid_signals)
            for (int pick = 0; pick < 2; ++pick, ++index) {
              const int16_t rate = rates[(index + 3 * pick) % 6];
              const uint32_t flags = layout.flags | terms | fmt.flags | (shape ? FLAG_SHAPE_NOISE : 0);
              const std::string name = std::string(layout.name) + (shape ? ", shaped" : "") +
                                       (terms == HYBRID_HIGH ? ", 18 terms" : ", 7 terms") + ", " + fmt.name +
                                       ", " + hybrid_signal_name(sig) + ", rate " + std::to_string(rate);
              const auto pcm = hybrid_signal_pcm(fmt, layout.channels, sig, frames, uint64_t(index));

              RefHybridOptions o;
              o.flags = flags;
              o.correction = o.measure_noise = true;
              o.shift = fmt.shift;
              o.hybrid_bits = rate;
              o.block_frames = block;
              const RefHybridStream want = reference_hybrid_encode(o, pcm);

              // With the correction stream and the noise report, then with
              // either or neither: the main stream stays as it was.
              const StreamHeader full = hybrid_header(o.flags, rate, fmt.shift);
              const Packed got = pack_pcm(full, pcm, block, PackChoices{true, true});
              if (!tally.check(name, same_streams(got, want, true, true))) continue;
              for (const PackChoices part : {PackChoices{true, false}, PackChoices{false, true}, PackChoices{}}) {
                tally.check(name + (part.correction ? ", correction" : "") + (part.measure_noise ? ", noise" : ""),
                            same_streams(pack_pcm(full, pcm, block, part), want, part.correction,
                                         part.measure_noise));
              }
              const StreamHeader plain = hybrid_header(flags, rate, fmt.shift);

              // The main stream alone restores the reconstruction, with the
              // correction stream the source.
              const auto lossy = unpack_hybrid_pcm(plain, got.bytes, nullptr, frames, 61);
              tally.check(name + ", decoded", same_values(lossy.values, want.reconstructed));
              tally.check(name + ", crc", lossy.checksum == want.crc ? ::testing::AssertionSuccess()
                                                                     : ::testing::AssertionFailure());
              const auto exact = unpack_hybrid_pcm(plain, got.bytes, &got.correction, frames, 61);
              tally.check(name + ", corrected", same_values(exact.values, hybrid_source_values(plain, pcm)));
              tally.check(name + ", source_crc", exact.checksum == want.source_crc ? ::testing::AssertionSuccess()
                                                                                   : ::testing::AssertionFailure());
            }
}

// The compressor's loop puts without a test in stretches that leave room
// for the most its frames can put, and goes the tested way where a buffer
// has no room for one frame more. Small buffers put every frame near an
// end; loud signals at the highest rates give the longest words.
TEST(ReferenceHybrid, MatchesAtEveryBufferEnd) {
  Tally tally;
  constexpr uint32_t frames = 1200, block = 500;
  for (const Layout& layout : layouts)
    for (const SampleFormat& fmt : {hybrid_formats[0], hybrid_formats[4]})
      for (const int16_t rate : {int16_t(1858), int16_t(16384), int16_t(32767)})
        for (const HybridSignal sig : {HybridSignal::noise, HybridSignal::extremes}) {
          const uint32_t flags = layout.flags | HYBRID_HIGH | fmt.flags | FLAG_SHAPE_NOISE;
          const auto pcm = hybrid_signal_pcm(fmt, layout.channels, sig, frames, uint64_t(rate));
          RefHybridOptions o;
          o.flags = flags;
          o.correction = true;
          o.shift = fmt.shift;
          o.hybrid_bits = rate;
          o.block_frames = block;
          const RefHybridStream want = reference_hybrid_encode(o, pcm);
          const StreamHeader h = hybrid_header(flags, rate, fmt.shift);
          for (const uint32_t buffer : {16u, 100u, 777u}) {
            const std::string name = std::string(layout.name) + ", " + fmt.name + ", " + hybrid_signal_name(sig) +
                                     ", rate " + std::to_string(rate) + ", buffer " + std::to_string(buffer);
            tally.check(name, same_streams(pack_pcm(h, pcm, block, PackChoices{true, false}, buffer), want, true,
                                           false));
          }
        }
}

// Older forms: the decoder's 4-pass table (neither table flag; weights not
// below 0) with the hybrid code, and the 7-term passes fed by the fast code
// in its truncated form (FLAG_PASSES without FLAG_NEW_CODING).
TEST(ReferenceHybrid, OlderFormsDecode) {
  Tally tally;
  struct Form {
    const char* name;
    uint32_t flags;
    bool four_passes, fast_words;
    int16_t rate;
  };
  const Form forms[] = {
      {"four passes", FLAG_NEW_CODING, true, false, 1858},
      {"four passes, low rate", FLAG_NEW_CODING, true, false, 300},
      {"fast words, 5 bits kept", FLAG_PASSES | FLAG_TERMS_7, false, true, 5},
      {"fast words, 12 bits kept", FLAG_PASSES | FLAG_TERMS_7, false, true, 12},
  };
  int index = 0;
  for (const Form& form : forms)
    for (const Layout& layout : layouts)
      for (const SampleFormat& fmt : {hybrid_formats[0], hybrid_formats[2]})
        for (HybridSignal sig : {HybridSignal::music, HybridSignal::bursts}) {
          const std::string name = std::string(form.name) + ", " + layout.name + ", " + fmt.name + ", " +
                                   hybrid_signal_name(sig);
          const auto pcm = hybrid_signal_pcm(fmt, layout.channels, sig, 700, uint64_t(++index));
          RefHybridOptions o;
          o.flags = form.flags | layout.flags | fmt.flags;
          o.correction = !form.fast_words;
          o.shift = fmt.shift;
          o.hybrid_bits = form.rate;
          o.four_passes = form.four_passes;
          o.fast_words = form.fast_words;
          const RefHybridStream want = reference_hybrid_encode(o, pcm);
          const StreamHeader lossy_header = hybrid_header(form.flags | layout.flags | fmt.flags, form.rate, fmt.shift);
          const auto lossy = unpack_hybrid_pcm(lossy_header, want.main, nullptr, 700, 50);
          tally.check(name, same_values(lossy.values, want.reconstructed));
          if (!form.fast_words) {
            const StreamHeader h = hybrid_header(o.flags, form.rate, fmt.shift);
            const auto exact = unpack_hybrid_pcm(h, want.main, &want.correction, 700, 50);
            tally.check(name + ", corrected", same_values(exact.values, hybrid_source_values(h, pcm)));
          }
        }
}

}  // namespace
