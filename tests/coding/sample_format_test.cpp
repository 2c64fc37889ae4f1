// PCM <-> sample values: the write forms of every output format, output
// limits, and the test for low bits a stream's width would drop.
#include "coding/sample_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "coding/coding_harness.h"

namespace {

// Values a valid stream never holds, decoded into each output format: what
// is written and what the checksum sees.
TEST(SampleFormat, DecodedValuesToPcm) {
  const struct {
    const char* name;
    uint32_t flags;
    int16_t shift;
    int16_t hybrid_bits;
    int32_t value;
    std::vector<uint8_t> pcm;
    int32_t checksum;
    bool correction = false;  // decoded with its correction stream
  } cases[] = {
      // Lossless 16-bit: the low 16 bits, sign-extended for the checksum.
      {"16-bit, value beyond 16 bits", 0, 0, 0, 40000, {0x40, 0x9C}, 40000 - 65536},
      // A 16-bit stream with a shift moves samples left within 16 bits.
      {"16-bit, shift 2", 0, 2, 0, 0x1001, {0x04, 0x40}, 0x1001},
      {"16-bit, shift 2, top bits leave", 0, 2, 0, 0x4001, {0x04, 0x00}, 0x4001},
      {"18-bit, -1", FLAG_3_BYTES, 6, 0, -1, {0xC0, 0xFF, 0xFF}, -1},
      {"20-bit, 0x7FFFF", FLAG_3_BYTES, 4, 0, 0x7FFFF, {0xF0, 0xFF, 0x7F}, 0x7FFFF},
      // Hybrid without a correction stream: limited on output only.
      {"hybrid 16-bit overshoot", 0, 0, 100, 32768, {0xFF, 0x7F}, 32768},
      {"hybrid 16-bit undershoot", 0, 0, 100, -40000, {0x00, 0x80}, -40000},
      {"hybrid 16-bit, shift 1", 0, 1, 100, 20000, {0xFE, 0x7F}, 20000},
      {"hybrid 18-bit", FLAG_3_BYTES, 6, 100, 200000, {0xC0, 0xFF, 0x7F}, 200000},
      {"hybrid 18-bit low", FLAG_3_BYTES, 6, 100, -200000, {0x00, 0x00, 0x80}, -200000},
      // With its correction stream a hybrid stream is exact and unlimited.
      {"hybrid 16-bit with correction", FLAG_NEW_CODING, 0, 100, 32768, {0x00, 0x80}, 32768, true},
      // FLAG_OVER_20 means nothing in a hybrid header: no raw nibble, the
      // value shifted left by `shift`, the checksum over the value.
      {"hybrid 24-bit with FLAG_OVER_20, shift 2", FLAG_3_BYTES | FLAG_OVER_20, 2, 100, 0x12345, {0x14, 0x8D, 0x04},
       0x12345},
      {"hybrid 24-bit with FLAG_OVER_20, limited", FLAG_3_BYTES | FLAG_OVER_20, 0, 100, 8388608, {0xFF, 0xFF, 0x7F},
       8388608},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamHeader h = pipeline_header(c.flags | FLAG_MONO, c.shift);
    h.hybrid_bits = c.hybrid_bits;
    uint8_t out[3] = {0, 0, 0};
    EXPECT_EQ(values_to_pcm(unpack_plan(h, c.correction), &c.value, nullptr, 1, out, 0), uint32_t(c.checksum));
    EXPECT_EQ(std::vector<uint8_t>(out, out + c.pcm.size()), c.pcm);
  }
}

// Every layout, at every frame count up to a few steps of the widest loop
// (the checksum in lanes and the tails after them), against the rules
// applied one sample at a time: the checksum a serial x 3 + v chain, the
// bytes little-endian. Values reach beyond each width, as a hybrid decoder
// can produce them.
TEST(SampleFormat, EveryLayoutAndLengthMatchesTheSerialRule) {
  const struct {
    const char* name;
    uint32_t flags;
    int16_t shift;
    int16_t hybrid_bits;
    bool correction;
  } layouts[] = {
      {"16-bit", 0, 0, 0, false},
      {"16-bit, shift 3", 0, 3, 0, false},
      {"16-bit hybrid, limited", 0, 1, 100, false},
      {"16-bit hybrid with correction", FLAG_NEW_CODING, 0, 100, true},
      {"18-bit", FLAG_3_BYTES, 6, 0, false},
      {"24-bit", FLAG_3_BYTES, 0, 0, false},
      {"18-bit hybrid, limited", FLAG_3_BYTES, 6, 100, false},
      {"24-bit with raw bits", FLAG_3_BYTES | FLAG_OVER_20, 0, 0, false},
  };
  std::mt19937 gen(7);
  for (const auto& layout : layouts) {
    for (uint32_t mono : {0u, uint32_t(FLAG_MONO)}) {
      StreamHeader h = pipeline_header(layout.flags | mono, layout.shift);
      h.hybrid_bits = layout.hybrid_bits;
      const CodingPlan plan = unpack_plan(h, layout.correction);
      const uint32_t channels = stream_channels(h), bytes = stream_sample_bytes(h);
      for (uint32_t frames = 0; frames <= 19; ++frames) {
        SCOPED_TRACE(testing::Message() << layout.name << (mono ? ", mono, " : ", stereo, ") << frames << " frames");
        const uint32_t count = frames * channels;
        std::vector<int32_t> values(count);
        std::vector<uint8_t> raw(frames + 1);  // never empty: its data() is never null
        for (int32_t& v : values) v = int32_t(gen()) >> (gen() % 2 ? 6 : 12);
        for (uint8_t& r : raw) r = uint8_t(gen());
        if (plan.raw_bits && channels == 1) {
          for (uint8_t& r : raw) r &= 15;  // mono raw values hold one nibble
        }

        std::vector<uint8_t> want;
        uint32_t want_crc = 12345;
        for (uint32_t i = 0; i < count; ++i) {
          int32_t v = values[i], seen = v;
          if (plan.raw_bits) {
            const uint8_t r = raw[i / channels];
            seen = v = int32_t(uint32_t(v) << 4 | uint32_t(channels == 2 && i % 2 == 0 ? r >> 4 : r & 15));
          } else {
            if (bytes == 2 && !plan.hybrid) seen = int16_t(uint16_t(v));
            if (plan.limit_output) v = std::min(std::max(v, plan.limits.low), plan.limits.high);
            v = int32_t(uint32_t(v) << plan.shift);
          }
          want_crc = want_crc * 3 + uint32_t(seen);
          put_sample(want, v, bytes);
        }
        std::vector<uint8_t> pcm(count * bytes + 1, 0xA5);
        EXPECT_EQ(values_to_pcm(plan, values.data(), raw.data(), frames, pcm.data(), 12345), want_crc);
        EXPECT_EQ(pcm.back(), 0xA5) << "wrote past the frames";
        pcm.pop_back();
        EXPECT_EQ(pcm, want);

        // Read back by the compressor's rule, from PCM with every bit in
        // use (what a lossless stream of this width never drops is kept).
        if (plan.hybrid) continue;
        const CodingPlan packing = pack_plan(h, {});
        for (uint8_t& b : pcm) b = uint8_t(gen());
        std::vector<int32_t> got(count + 1, -7), want_values;
        std::vector<uint8_t> got_raw(frames + 1, 0xA5), want_raw(frames, 0);
        want_crc = 99;
        for (uint32_t i = 0; i < count; ++i) {
          const uint8_t* p = pcm.data() + i * bytes;
          const int32_t s = bytes == 2 ? int16_t(uint16_t(p[0] | p[1] << 8))
                                       : int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8;
          if (plan.raw_bits) {
            want_values.push_back(s >> 4);
            want_raw[i / channels] = uint8_t(want_raw[i / channels] << 4 | (s & 15));
            want_crc = want_crc * 3 + uint32_t(s);
          } else {
            want_values.push_back(bytes == 2 ? s : s >> plan.shift);
            want_crc = want_crc * 3 + uint32_t(want_values.back());
          }
        }
        EXPECT_EQ(pcm_to_values(packing, pcm.data(), frames, got.data(), got_raw.data(), 99), want_crc);
        EXPECT_EQ(got.back(), -7);
        got.pop_back();
        EXPECT_EQ(got, want_values);
        if (plan.raw_bits) {
          EXPECT_EQ(got_raw.back(), 0xA5);
          got_raw.pop_back();
          EXPECT_EQ(got_raw, want_raw);
        }
      }
    }
  }
}

TEST(SampleFormat, OutputLimits) {
  const struct {
    uint32_t flags;
    int16_t shift;
    int32_t low, high;
  } cases[] = {{0, 0, -32768, 32767}, {0, 3, -4096, 4095}, {FLAG_3_BYTES, 0, -8388608, 8388607},
               {FLAG_3_BYTES, 4, -524288, 524287}, {FLAG_3_BYTES, 8, -32768, 32767}};
  for (const auto& c : cases) {
    const OutputLimits l = output_limits(pipeline_header(c.flags, c.shift));
    EXPECT_EQ(l.low, c.low);
    EXPECT_EQ(l.high, c.high);
  }
}

TEST(SampleFormat, SetBitsBelowTheStreamWidth) {
  const struct {
    const char* name;
    uint32_t flags;
    int16_t shift;
    std::vector<uint8_t> pcm;
    bool drops;
  } cases[] = {
      {"18 bits, clean", FLAG_3_BYTES, 6, {0x40, 0x00, 0x80, 0xC0, 0xFF, 0xFF}, false},
      {"18 bits, bit 5 set", FLAG_3_BYTES, 6, {0x40, 0x00, 0x80, 0xE0, 0xFF, 0xFF}, true},
      {"18 bits, bit 0 set in the right channel", FLAG_3_BYTES, 6, {0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, true},
      {"20 bits, bit 4 is kept", FLAG_3_BYTES, 4, {0x10, 0x00, 0x00, 0xF0, 0xFF, 0xFF}, false},
      {"24 bits apart as raw bits", FLAG_3_BYTES | FLAG_OVER_20, 4, {0x0F, 0x00, 0x00, 0x01, 0x00, 0x00}, false},
      {"24 bits kept whole", FLAG_3_BYTES, 0, {0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00}, false},
      {"16 bits", 0, 0, {0xFF, 0xFF, 0x01, 0x00}, false},
      {"no frames", FLAG_3_BYTES, 6, {}, false},
  };
  for (const auto& c : cases) {
    const StreamHeader h = pipeline_header(c.flags, c.shift);
    EXPECT_EQ(pcm_drops_set_bits(pack_plan(h, {}), c.pcm.data(), uint32_t(c.pcm.size() / pipeline_frame_bytes(h))),
              c.drops)
        << c.name;
  }
  // Hybrid streams keep no raw bits, whatever FLAG_OVER_20 says: a 23-bit
  // source (shift 1) with bit 0 set would lose it.
  StreamHeader hybrid = pipeline_header(FLAG_MONO | FLAG_3_BYTES | FLAG_OVER_20, 1);
  hybrid.hybrid_bits = 1858;
  const uint8_t low_bit[] = {0x02, 0x00, 0x00, 0x01, 0x00, 0x00};
  EXPECT_TRUE(pcm_drops_set_bits(pack_plan(hybrid, {}), low_bit, 2));
  EXPECT_FALSE(pcm_drops_set_bits(pack_plan(hybrid, {}), low_bit, 1));
}

}  // namespace
