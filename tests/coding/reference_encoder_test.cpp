// The production encoder writes exactly the stream that a plain, slow
// reference encoder writes (tests/coding/reference/), for every lossless
// mode the compressor writes, every sample format, mono and stereo, and a
// range of signals and lengths; both give the same checksum. A round trip
// alone cannot show this: a misreading shared by encoder and decoder would
// still restore the samples. The reference itself is first held to worked
// examples of the format's codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "coding/pipeline_fixture.h"
#include "coding/reference/reference_encoder.h"

namespace {

// --- the reference against worked examples ---

std::string bit_string(const ReferenceBits& s) {
  std::string out;
  for (bool b : s.bits) out += b ? '1' : '0';
  return out;
}

TEST(ReferenceBits, PackLeastSignificantFirstAndPadWithOnes) {
  ReferenceBits s;
  for (bool b : {true, false, true, true}) ref_put_bit(s, b);
  EXPECT_EQ(ref_bytes(s), std::vector<uint8_t>({0xFD}));

  ReferenceBits t;
  ref_put_field(t, 0xABC, 12);
  EXPECT_EQ(ref_bytes(t), std::vector<uint8_t>({0xBC, 0xFA}));
  EXPECT_TRUE(ref_bytes(ReferenceBits{}).empty());
}

TEST(ReferenceWords, LosslessCodes) {
  struct Case {
    const char* name;
    bool runs;
    uint32_t avg0;
    std::vector<int32_t> words;
    const char* bits;  // stream order, including the flush
  };
  const Case cases[] = {
      {"zero", false, 0, {0}, "0"},
      {"minus one", false, 0, {-1}, "101"},
      {"five from level 2", false, 0, {5}, "1111100"},
      {"nine with avg0 1000", false, 1000, {9}, "0" "1001" "0"},
      {"run of three then seven", true, 0, {0, 0, 0, 7}, "1101" "11111110" "0"},
      {"run of six flushed", true, 0, {0, 0, 0, 0, 0, 0}, "1110" "01"},
      {"nonzero without a run", true, 0, {1}, "0" "10" "0"},
      {"escape", false, 0, {30}, "111111111111111111111111" "0" "001110000000000000000000" "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceWords w;
    w.zero_runs = c.runs;
    w.avg0[0] = c.avg0;
    ReferenceBits s;
    for (int32_t v : c.words) ref_send_lossless(w, s, v, 0);
    ref_flush_lossless(w, s);
    EXPECT_EQ(bit_string(s), c.bits);
  }
  ReferenceWords w;
  ReferenceBits s;
  ref_send_lossless(w, s, 5, 0);
  EXPECT_EQ(w.avg0[0], 5u);
  EXPECT_EQ(w.avg1[0], 4u);
  EXPECT_EQ(w.avg2[0], 3u);
  w = ReferenceWords{};
  w.avg0[0] = 1000;
  ref_send_lossless(w, s, 9, 0);
  EXPECT_EQ(w.avg0[0], 993u);
}

TEST(ReferenceWords, FastCodes) {
  struct Case {
    const char* name;
    int64_t avg;
    int32_t word;
    std::string bits;
    int64_t avg_after;
  };
  const std::string ones25(25, '1'), ones23(23, '1'), ones24(24, '1');
  const Case cases[] = {
      {"zero", 0, 0, "01", 0},
      {"one", 0, 1, "00" "0", 8},
      {"minus one", 0, -1, "00" "1", 8},
      {"five", 0, 5, "11110" "100", 24},
      {"minus five", 0, -5, "11110" "101", 24},
      {"1000 against 11 bits", 2560, 1000, "01" "0001011110", 2560},
      // e = 9: b = 10 against a predicted length of 1.
      {"e 9", 0, 512, ones25 + "0" "0000000000", 80},
      // e = -16 and -17: b = 0 against 16 and 17.
      {"e -16", 15 * 256, 0, ones23 + "0", 15 * 256 - 120},
      {"e -17", 16 * 256, 0, ones24 + "0", 16 * 256 - 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceWords w;
    w.fast_avg[1] = c.avg;
    ReferenceBits s;
    ref_send_fast(w, s, c.word, 1);
    EXPECT_EQ(bit_string(s), c.bits);
    EXPECT_EQ(w.fast_avg[1], c.avg_after);
  }
}

TEST(ReferenceEncoder, RawNibblesAndChecksum) {
  // Mono 24-bit default mode on silence: each frame is the 1-bit word 0,
  // then 4 raw bits until eight repeats are counted, then 1 raw bit.
  std::vector<uint8_t> pcm(12 * 3, 0);
  ReferenceStream r = reference_encode(FLAG_MONO | FLAG_3_BYTES | FLAG_OVER_20 | FLAG_PASSES | FLAG_NEW_CODING | FLAG_TERMS_7,
                                       4, pcm);
  const size_t want[] = {0, 5, 10, 15, 20, 25, 30, 35, 40, 42, 44, 46};
  EXPECT_EQ(r.frame_bit, std::vector<size_t>(std::begin(want), std::end(want)));

  // Stereo 16-bit (1000, -1000): 1000 * 3 - 1000.
  EXPECT_EQ(reference_encode(0, 0, {0xE8, 0x03, 0x18, 0xFC}).crc, 2000u);
}

// --- production against the reference ---


constexpr uint32_t DEFAULT_FLAGS = FLAG_PASSES | FLAG_NEW_CODING | FLAG_TERMS_7;
constexpr uint32_t HIGH_FLAGS = DEFAULT_FLAGS | FLAG_TERMS_18;

// Flags as the compressor holds them while coding (before the header's
// final form adds the compatibility marker).
struct Mode {
  const char* name;
  uint32_t flags;
  bool stereo;
};

const Mode modes[] = {
    {"very fast mono", FLAG_MONO | FLAG_FAST | FLAG_VERY_FAST, false},
    {"fast mono", FLAG_MONO, false},
    {"default mono", FLAG_MONO | DEFAULT_FLAGS, false},
    {"high mono", FLAG_MONO | HIGH_FLAGS, false},
    {"very fast stereo", FLAG_FAST | FLAG_VERY_FAST, true},
    {"fast stereo", 0, true},
    {"default stereo", DEFAULT_FLAGS | FLAG_CROSS_DECORR, true},
    {"default joint stereo", DEFAULT_FLAGS | FLAG_CROSS_DECORR | FLAG_JOINT_STEREO, true},
    {"high stereo", HIGH_FLAGS | FLAG_CROSS_DECORR, true},
    {"high joint stereo", HIGH_FLAGS | FLAG_CROSS_DECORR | FLAG_JOINT_STEREO, true},
};

enum class Signal {
  silence,
  small_noise,
  mid_noise,
  full_noise,
  music,
  extremes,
  dc_square,
  zero_stretches,
  nibble_steps
};
const char* const signal_names[] = {"silence", "small noise", "mid noise", "full noise",    "music",
                                    "extremes", "dc square",   "zero stretches", "nibble steps"};
const Signal all_signals[] = {Signal::silence,   Signal::small_noise, Signal::mid_noise,
                              Signal::full_noise, Signal::music,       Signal::extremes,
                              Signal::dc_square,  Signal::zero_stretches, Signal::nibble_steps};

// Sample values at the format's depth, interleaved.
std::vector<int32_t> make_values(const SampleFormat& fmt, int channels, Signal sig, uint32_t frames, uint64_t seed) {
  const int32_t max = int32_t((1u << (fmt.bits - 1)) - 1), min = -max - 1;
  TestRandom rng{seed * 2654435761u + 17};
  std::vector<int32_t> v;
  v.reserve(size_t(frames) * channels);
  uint32_t stretch_left = 0;
  bool burst = false;
  int32_t nibble = 0;
  uint32_t nibble_left = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    if (stretch_left == 0) {
      burst = !burst;
      stretch_left = burst ? 20 + rng.next() % 300 : 300 + rng.next() % 5000;
    }
    --stretch_left;
    if (nibble_left == 0) {
      nibble = int32_t(rng.next() % 4) * 5;
      nibble_left = 1 + rng.next() % 24;
    }
    --nibble_left;
    for (int ch = 0; ch < channels; ++ch) {
      int32_t x = 0;
      switch (sig) {
        case Signal::silence: break;
        case Signal::small_noise: x = rng.signed_bits(3); break;
        case Signal::mid_noise: x = rng.signed_bits(fmt.bits - 5); break;
        case Signal::full_noise: x = rng.signed_bits(fmt.bits); break;
        case Signal::music: {
          const double t = double(f) + 0.37 * ch;
          const double y = 0.45 * std::sin(t * 0.031) + 0.3 * std::sin(t * 0.173 + ch) + 0.15 * std::sin(t * 1.09);
          x = int32_t(std::lround(y * max)) + rng.signed_bits(3);
          x = std::clamp(x, min, max);
          break;
        }
        case Signal::extremes: {
          const uint32_t r = rng.next() % 8;
          x = r < 3 ? max : r < 6 ? min : (r == 6 ? 0 : (f % 2 ? max : min));
          break;
        }
        case Signal::dc_square:
          // Full-scale DC, then a full-scale square wave of period 8: the
          // high mode's pass weights saturate on the DC, and on wide samples
          // their products then leave 32 bits and wrap.
          x = (f % 3000 < 2000 || (f / 4) % 2 == 0) ? max : min;
          break;
        case Signal::zero_stretches:
          // Bursts of noise between long silences; in stereo one channel
          // sometimes stays silent through a burst.
          if (burst && !(ch == 1 && (f / 997) % 3 == 0)) x = rng.signed_bits(fmt.bits - 4);
          break;
        case Signal::nibble_steps: {
          // A slow wave whose low 4 bits hold one value for a few frames.
          const int32_t wave = int32_t(std::lround(0.6 * max * std::sin(double(f) * 0.01 + ch)));
          x = (wave & ~15) | ((nibble + ch * 3) & 15);
          break;
        }
      }
      v.push_back(x);
    }
  }
  return v;
}

std::vector<uint8_t> to_pcm(const SampleFormat& fmt, const std::vector<int32_t>& values) {
  std::vector<uint8_t> pcm;
  const bool three = (fmt.flags & FLAG_3_BYTES) != 0;
  for (int32_t x : values) {
    if (three)
      put_sample(pcm, int32_t(uint32_t(x) << (24 - fmt.bits)), 3);
    else
      put_sample(pcm, x, 2);
  }
  return pcm;
}

std::string bits_from(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  std::string s;
  for (size_t i = from; i < from + count && i < bytes.size() * 8; ++i) s += ref_bit_of(bytes, i) ? '1' : '0';
  return s;
}

// Equal bytes and checksums, or where the streams part.
::testing::AssertionResult same_stream(const Packed& got, const ReferenceStream& want) {
  if (got.bytes == want.bytes && got.crc == want.crc) return ::testing::AssertionSuccess();
  auto fail = ::testing::AssertionFailure();
  if (got.bytes != want.bytes) {
    const size_t common = std::min(got.bytes.size(), want.bytes.size());
    size_t bit = common * 8;
    for (size_t i = 0; i < common * 8; ++i)
      if (ref_bit_of(got.bytes, i) != ref_bit_of(want.bytes, i)) {
        bit = i;
        break;
      }
    const size_t frame =
        size_t(std::upper_bound(want.frame_bit.begin(), want.frame_bit.end(), bit) - want.frame_bit.begin());
    const size_t frame_start = frame == 0 ? 0 : want.frame_bit[frame - 1];
    fail << "first differing bit " << bit << " (byte " << bit / 8 << "), in frame "
         << (frame == 0 ? std::string("none") : std::to_string(frame - 1)) << " of " << want.frame_bit.size()
         << " (its code begins at bit " << frame_start << "); bytes: production " << got.bytes.size()
         << ", reference " << want.bytes.size() << "\n  production from the frame: "
         << bits_from(got.bytes, frame_start, bit - frame_start + 24)
         << "\n  reference  from the frame: " << bits_from(want.bytes, frame_start, bit - frame_start + 24) << "\n";
  }
  if (got.crc != want.crc) {
    char text[80];
    std::snprintf(text, sizeof text, "crc: production 0x%08X, reference 0x%08X", got.crc, want.crc);
    fail << text;
  }
  return fail;
}

struct Tally {
  int cases = 0, failures = 0;
  void check(const std::string& name, const Packed& got, const ReferenceStream& want) {
    ++cases;
    auto r = same_stream(got, want);
    if (r) return;
    // The first few differences in full; the rest only counted, since one
    // fault tends to show in many cases.
    if (++failures <= 8) ADD_FAILURE() << name << ": " << r.message();
  }
  ~Tally() {
    if (failures > 0) ADD_FAILURE() << failures << " of " << cases << " cases differ";
  }
};

TEST(ReferenceEncoder, MatchesEveryModeFormatAndSignal) {
  Tally tally;
  for (const Mode& mode : modes)
    for (const SampleFormat& fmt : sample_formats) {
      const uint32_t flags = mode.flags | fmt.flags;
      const StreamHeader h = pipeline_header(flags, fmt.shift);
      const uint32_t frames = 2 * pipeline_block_frames(h) + 123;
      for (Signal sig : all_signals) {
        const std::string name = std::string(mode.name) + ", " + fmt.name + ", " + signal_names[int(sig)];
        const auto pcm = to_pcm(fmt, make_values(fmt, mode.stereo ? 2 : 1, sig, frames, uint64_t(sig) + 1));
        tally.check(name, pack_pcm(h, pcm), reference_encode(flags, fmt.shift, pcm));
      }
    }
}

// Short streams, block edges, and blocks of other sizes: the reference has
// no blocks, so state lost or padded at a block boundary shows here.
TEST(ReferenceEncoder, MatchesAtLengthsAroundBlocks) {
  Tally tally;
  for (const Mode& mode : modes)
    for (const SampleFormat& fmt : sample_formats) {
      const uint32_t flags = mode.flags | fmt.flags;
      const StreamHeader h = pipeline_header(flags, fmt.shift);
      const uint32_t block = pipeline_block_frames(h);
      for (uint32_t frames : {0u, 1u, 2u, 3u, 8u, 9u, 10u, 100u, block - 1, block, block + 1}) {
        const Signal sig = frames % 2 ? Signal::music : Signal::mid_noise;
        const auto pcm = to_pcm(fmt, make_values(fmt, mode.stereo ? 2 : 1, sig, frames, frames));
        const ReferenceStream want = reference_encode(flags, fmt.shift, pcm);
        const std::string name =
            std::string(mode.name) + ", " + fmt.name + ", " + std::to_string(frames) + " frames";
        tally.check(name, pack_pcm(h, pcm), want);
        if (frames > 0 && frames <= 100) tally.check(name + " in blocks of 7", pack_pcm(h, pcm, 7), want);
      }
    }
}

}  // namespace
