// The block pipeline: sample formats and checksums in both directions, mode
// selection from the flags, block independence, empty calls, where the
// reader leaves the file, and damaged streams.
#include "coding/block_pipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "coding/coding_harness.h"
#include "coding/fast_prediction.h"

namespace {

TEST(BlockPipeline, ChecksumsOverSourceValues) {
  const struct {
    const char* name;
    uint32_t flags;
    int16_t shift;
    std::vector<uint8_t> pcm;
    uint32_t crc;
  } cases[] = {
      {"stereo 16-bit (1000, -1000)", 0, 0, {0xE8, 0x03, 0x18, 0xFC}, 2000},
      {"mono 16-bit -1", FLAG_MONO, 0, {0xFF, 0xFF}, 0xFFFFFFFFu},
      // 18 bits in 3 bytes: the value after the shift.
      {"18-bit (64, -64)", FLAG_3_BYTES, 6, {0x40, 0, 0, 0xC0, 0xFF, 0xFF}, 1 * 3 - 1},
      // Over 20 bits: the whole 24-bit sample, raw nibble included.
      {"24-bit mono 0x123456", FLAG_MONO | FLAG_3_BYTES | FLAG_OVER_20, 4, {0x56, 0x34, 0x12}, 0x123456},
      {"24-bit stereo", FLAG_3_BYTES | FLAG_OVER_20, 4, {0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80},
       uint32_t(8388607 * 3 - 8388607)},
      // Wraps around in 32 bits.
      {"wrapping", FLAG_MONO, 0, std::vector<uint8_t>(2 * 40, 0x7F),
       [] {
         uint32_t c = 0;
         for (int i = 0; i < 40; ++i) c = c * 3 + 0x7F7F;
         return c;
       }()},
  };
  for (const auto& very_fast : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (very_fast ? " very fast" : " fast"));
      const StreamHeader h = pipeline_header(c.flags | (very_fast ? FLAG_FAST : 0), c.shift);
      Packed p;
      EXPECT_TRUE(restores(h, c.pcm, 0, &p));
      EXPECT_EQ(p.crc, c.crc);
    }
}

// A decoded value that a valid 16-bit stream never holds: written as its
// low 16 bits, counted in the checksum sign-extended from them.
TEST(BlockPipeline, OutOfRangeValuesInALosslessStream) {
  auto enc = std::make_unique<EncodeSession>(FLAG_FAST | FLAG_MONO);
  enc->code(pack_very_fast, {100, 40000, -5});
  const Unpacked u = unpack_pcm(enc->header, enc->finish(), 3);
  EXPECT_EQ(u.pcm, (std::vector<uint8_t>{100, 0, 0x40, 0x9C, 0xFB, 0xFF}));
  EXPECT_EQ(u.checksum, (100u * 3 + uint32_t(40000 - 65536)) * 3 - 5);
}

TEST(BlockPipeline, ModeSelection) {
  // Only the flags that select a mode change the stream: FLAG_FAST is
  // tested before FLAG_PASSES, and the fast modes ignore joint stereo and
  // the pass-table flags.
  std::vector<uint8_t> pcm;
  TestRandom rng{77};
  for (int i = 0; i < 3000; ++i) put_sample(pcm, int32_t(rng.next() % 2000) - 1000 + 20 * (i % 50), 2);
  const struct {
    uint32_t flags, same_as;
  } cases[] = {
      {FLAG_FAST | FLAG_PASSES, FLAG_FAST},
      {FLAG_FAST | FLAG_PASSES | FLAG_TERMS_18 | FLAG_NEW_CODING, FLAG_FAST},
      {FLAG_FAST | FLAG_JOINT_STEREO, FLAG_FAST},
      {FLAG_JOINT_STEREO | FLAG_TERMS_7 | FLAG_CROSS_DECORR, 0},
      {FLAG_RAW | FLAG_SHAPE_NOISE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    Packed a;
    EXPECT_TRUE(restores(pipeline_header(c.flags, 0), pcm, 0, &a));
    EXPECT_EQ(a.bytes, pack_pcm(pipeline_header(c.same_as, 0), pcm).bytes);
  }
  // The two fast modes differ.
  EXPECT_NE(pack_pcm(pipeline_header(FLAG_FAST, 0), pcm).bytes, pack_pcm(pipeline_header(0, 0), pcm).bytes);
}

TEST(BlockPipeline, BlockBoundariesDoNotShowInTheStream) {
  for (uint32_t flags : {FLAG_FAST, 0u, FLAG_3_BYTES | FLAG_OVER_20, FLAG_FAST | FLAG_3_BYTES | FLAG_OVER_20})
    for (uint32_t mono : {0u, FLAG_MONO}) {
      SCOPED_TRACE(flags | mono);
      const StreamHeader h = pipeline_header(flags | mono, (flags & FLAG_3_BYTES) ? 4 : 0);
      std::vector<uint8_t> pcm;
      TestRandom rng{5};
      const uint32_t frames = 9000;
      for (uint32_t i = 0; i < frames * (mono ? 1 : 2); ++i) {
        // Quiet stretches make the raw repeats and the stereo choice switch.
        int32_t v = (i / 700) % 2 ? int32_t(rng.next() % 4096) - 2048 : int32_t(rng.next() % 16);
        put_sample(pcm, v, (flags & FLAG_3_BYTES) ? 3 : 2);
      }
      const Packed whole = pack_pcm(h, pcm, frames);
      for (uint32_t block : {1u, 7u, 1000u, pipeline_block_frames(h)}) {
        SCOPED_TRACE(block);
        const Packed split = pack_pcm(h, pcm, block);
        EXPECT_EQ(split.bytes, whole.bytes);
        EXPECT_EQ(split.crc, whole.crc);
        const Unpacked u = unpack_pcm(h, whole.bytes, frames, block);
        EXPECT_EQ(u.pcm, pcm);
        EXPECT_EQ(u.checksum, whole.crc);
      }
    }
}

TEST(BlockPipeline, EmptyCallsChangeNothing) {
  for (uint32_t flags : {FLAG_FAST, 0u}) {
    const uint8_t pcm[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    auto enc = std::make_unique<EncodeSession>(flags);
    pack_samples(enc->ctx, pcm, 2);
    auto before = std::make_unique<StreamContext>(enc->ctx);
    const StreamHeader h_before = enc->header;
    pack_samples(enc->ctx, pcm, 0);
    EXPECT_EQ(std::memcmp(before.get(), &enc->ctx, sizeof(StreamContext)), 0);
    EXPECT_EQ(std::memcmp(&h_before, &enc->header, sizeof h_before), 0);

    auto dec = std::make_unique<DecodeSession>(flags, enc->finish());
    uint8_t out[8];
    EXPECT_EQ(unpack_samples(dec->ctx, out, 2), 2u);
    auto dbefore = std::make_unique<StreamContext>(dec->ctx);
    EXPECT_EQ(unpack_samples(dec->ctx, out, 0), 0u);
    EXPECT_EQ(std::memcmp(dbefore.get(), &dec->ctx, sizeof(StreamContext)), 0);
    EXPECT_EQ(std::memcmp(out, pcm, 8), 0);
  }
}

TEST(BlockPipeline, InitClearsTheContext) {
  StreamHeader h = pipeline_header(0, 0);
  auto ctx = std::make_unique<StreamContext>();
  ctx->header = &h;
  ctx->checksum = 99;
  ctx->pred_state.cascade.x1_weight_right = 5;
  ctx->pred_state.fast[1].weight = 4;
  ctx->pred_state.very_fast[0].delta = 2;
  ctx->averages.side = 3;
  ctx->raw_repeats = 8;
  ctx->words.fast.fast_avg[1] = 7;
  ctx->passes[0].hist_b[7] = 1;
  unpack_init(*ctx, false);
  EXPECT_EQ(ctx->checksum, 0u);
  EXPECT_EQ(ctx->pred_state.cascade.x1_weight_right, 0);
  EXPECT_EQ(ctx->pred_state.fast[1].weight, 0);
  EXPECT_EQ(ctx->pred_state.very_fast[0].delta, 0);
  EXPECT_EQ(ctx->averages.side, 0);
  EXPECT_EQ(ctx->raw_repeats, 0);
  EXPECT_EQ(ctx->words.fast.fast_avg[1], 0);
  EXPECT_EQ(ctx->passes[0].hist_b[7], 0);
  EXPECT_EQ(ctx->header, &h);
}

// A stream that ends at the end of its file after a stored header holding
// a long run of 0xFF bytes, and one followed by the trailing-data marker:
// the reader's close leaves the file just after the coded audio, whatever
// the stream's last byte and look-ahead.
TEST(BlockPipeline, ReaderStopsAfterTheCodedAudio) {
  const std::vector<uint8_t> prefix(300, 0xFF);
  std::vector<uint8_t> trailer(16, 0xFF);
  trailer.insert(trailer.end(), {'t', 'a', 'i', 'l'});
  for (uint32_t flags : {FLAG_FAST | FLAG_MONO, FLAG_MONO, FLAG_FAST, 0u})
    for (uint32_t frames = 0; frames < 40; ++frames) {
      SCOPED_TRACE(std::to_string(flags) + " frames " + std::to_string(frames));
      const StreamHeader h = pipeline_header(flags, 0);
      std::vector<uint8_t> pcm;
      for (uint32_t i = 0; i < frames * pipeline_frame_bytes(h) / 2; ++i) put_sample(pcm, int32_t(i * 37 % 201) - 100, 2);
      const Packed p = pack_pcm(h, pcm);
      for (bool with_trailer : {false, true}) {
        std::vector<uint8_t> file = prefix;
        file.insert(file.end(), p.bytes.begin(), p.bytes.end());
        if (with_trailer) file.insert(file.end(), trailer.begin(), trailer.end());

        StreamHeader hh = h;
        MemoryFile mf;
        mf.data = file;
        mf.pos = prefix.size();
        auto ctx = std::make_unique<StreamContext>();
        ctx->header = &hh;
        unpack_init(*ctx, false);
        ctx->main.size = BIT_BUFFER_SIZE;
        bit_reader_open(ctx->main, mf.channel());
        std::vector<uint8_t> out(pcm.size() + 1);
        EXPECT_EQ(unpack_samples(*ctx, out.data(), frames), frames);
        bit_reader_close(ctx->main);
        EXPECT_EQ(mf.pos, prefix.size() + p.bytes.size());
      }
    }
}

// Damaged and truncated streams end early or decode wrong samples, but the
// decoder never reads or writes out of bounds and never hangs.
TEST(BlockPipeline, DamagedStreams) {
  for (uint32_t flags : {FLAG_FAST, 0u, FLAG_FAST | FLAG_MONO | FLAG_3_BYTES | FLAG_OVER_20, FLAG_3_BYTES | FLAG_OVER_20,
                         FLAG_MONO | FLAG_3_BYTES})
    for (int trial = 0; trial < 12; ++trial) {
      SCOPED_TRACE(std::to_string(flags) + " trial " + std::to_string(trial));
      const StreamHeader h = pipeline_header(flags, (flags & FLAG_3_BYTES) ? 4 : 0);
      const uint32_t fb = pipeline_frame_bytes(h);
      TestRandom rng{uint64_t(trial) * 7919 + flags + 1};
      const uint32_t frames = 6000;
      std::vector<uint8_t> pcm;
      for (uint32_t i = 0; i < frames * fb; ++i) pcm.push_back(uint8_t(rng.next()));
      const Packed p = pack_pcm(h, pcm);
      std::vector<uint8_t> bad = p.bytes;
      if (trial % 3 == 0) {
        bad.resize(bad.size() * size_t(trial + 1) / 14);  // truncated
      } else if (trial % 3 == 1) {
        for (int k = 0; k < 8; ++k) bad[rng.next() % (bad.size() - 1)] ^= uint8_t(1 + rng.next() % 255);
      } else {
        for (size_t k = bad.size() / 3; k < bad.size(); ++k) bad[k] = 0xFF;  // a run of ones
      }
      const Unpacked u = unpack_pcm(h, bad, frames);
      EXPECT_LE(u.frames, frames);
      if (trial % 3 != 1) {
        EXPECT_LT(u.frames, frames);
      }
      if (u.frames == frames) {
        EXPECT_NE(u.pcm, pcm);
      }
    }
}

// No encoder writes FLAG_OVER_20 on 2-byte samples, but a damaged header can
// say so: every mode must then carry the raw values the same way (here they
// are zero) instead of each deciding for itself.
TEST(BlockPipeline, RawFlagOnTwoByteSamples) {
  const uint32_t modes[] = {FLAG_FAST, 0u, DEFAULT_FLAGS, DEFAULT_FLAGS | FLAG_TERMS_18};
  for (uint32_t mode : modes)
    for (uint32_t mono : {0u, FLAG_MONO}) {
      SCOPED_TRACE(std::to_string(mode | mono));
      // Stereo pass streams as the compressor writes them, with cross terms.
      const uint32_t cross = (mode & FLAG_PASSES) && !mono ? FLAG_CROSS_DECORR : 0u;
      const StreamHeader h = pipeline_header(mode | mono | cross | FLAG_OVER_20, 0);
      TestRandom rng{mode + mono + 5};
      std::vector<uint8_t> pcm;
      for (uint32_t i = 0; i < 3000 * pipeline_frame_bytes(h); ++i) pcm.push_back(uint8_t(rng.next()));
      EXPECT_TRUE(restores(h, pcm));
    }
}

}  // namespace
