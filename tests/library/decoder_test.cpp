// The library's decoder over every stream kind that tests/golden pins: the
// exact file rebuilt from what it reads (stored RIFF header, samples,
// trailing bytes) has the recorded digest, with the correction file and
// without; seeks to random frames give the samples of a decode from the
// start; a stream read through callbacks without seek decodes alike; and
// damaged, foreign or truncated input gets its status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "library/decoder_internal.h"
#include "support/files.h"
#include "support/golden_manifest.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"
#include "support/sha256.h"
#include "support/test_random.h"
#include "tarsel/tarsel.h"

namespace {

const std::string golden = GOLDEN_DIR;

using Golden = GoldenEntry;

// A missing or shortened manifest would let each loop over this list pass while testing next to
// nothing, so more than 50 entries are expected. The check is not fatal: the list is returned
// either way.
std::vector<Golden> golden_streams() {
  std::vector<Golden> all = read_golden_manifest(golden);
  EXPECT_GT(all.size(), 50u);
  return all;
}

// The file bytes and the status come from the packed decoder, the values from the second one. A
// Decoded left at its defaults, as when an open fails, reads as TARSEL_OK with no data, so the
// failed open has to be reported where it happens.
struct Decoded {
  TarselStatus status = TARSEL_OK;  // of the last read
  TarselInfo info{};
  Bytes file;                  // the exact file rebuilt
  std::vector<int32_t> values;  // every sample read
};

// Reads the whole stream in pieces of `piece` frames, packed and as values
// from two decoders opened alike.
Decoded read_all(TarselDecoder* packed, TarselDecoder* values, size_t piece = 777) {
  Decoded out;
  EXPECT_EQ(tarsel_decoder_info(packed, &out.info), TARSEL_OK);
  const uint8_t* riff = nullptr;
  size_t riff_size = 0;
  EXPECT_EQ(tarsel_decoder_riff_header(packed, &riff, &riff_size), TARSEL_OK);
  out.file.assign(riff, riff + riff_size);
  // The packed buffer is counted in bytes, the value buffer in samples. For 16-bit stereo a frame
  // is 2 * 2 = 4 bytes, so 777 frames need 3108 bytes but 1554 values.
  const size_t frame_bytes = size_t(out.info.channels) * size_t(out.info.bytes_per_sample);
  std::vector<uint8_t> bytes(piece * frame_bytes);
  std::vector<int32_t> v(piece * size_t(out.info.channels));
  for (;;) {
    size_t got = 0, got_values = 0;
    // Both decoders advance by the same piece in each round, so status and frame count can be
    // compared call by call.
    out.status = tarsel_decoder_read_packed(packed, bytes.data(), piece, &got);
    const TarselStatus value_status = tarsel_decoder_read(values, v.data(), piece, &got_values);
    EXPECT_EQ(value_status, out.status);
    EXPECT_EQ(got_values, got);
    // What was read is appended before the status is looked at, so frames handed over along with
    // an error still count.
    out.file.insert(out.file.end(), bytes.begin(), bytes.begin() + long(got * frame_bytes));
    out.values.insert(out.values.end(), v.begin(), v.begin() + long(got_values * size_t(out.info.channels)));
    // Fewer frames than asked for means the end. A stream of exactly 1554 frames gives 777, 777
    // and then 0, and only that third read leaves the loop.
    if (out.status != TARSEL_OK || got < piece) break;
  }
  // Trailing bytes can be asked for only once the end is reached; before that the call answers
  // TARSEL_ERROR_STATE. After a failed read they are left out, and the file stays incomplete.
  if (out.status == TARSEL_OK) {
    const uint8_t* trailing = nullptr;
    size_t trailing_size = 0;
    EXPECT_EQ(tarsel_decoder_trailing(packed, &trailing, &trailing_size), TARSEL_OK);
    out.file.insert(out.file.end(), trailing, trailing + trailing_size);
  }
  return out;
}

// No correction path is given: with flags 0 the decoder is expected to find the correction file
// beside the stream by itself, and TARSEL_OPEN_NO_CORRECTION keeps it from doing so. Two decoders
// are opened because read_all reads each one through to its end.
Decoded decode_path(const Golden& g, int flags) {
  TarselDecoder *a = nullptr, *b = nullptr;
  EXPECT_EQ(tarsel_decoder_open_path(&a, g.tr().c_str(), nullptr, flags), TARSEL_OK) << g.file;
  EXPECT_EQ(tarsel_decoder_open_path(&b, g.tr().c_str(), nullptr, flags), TARSEL_OK) << g.file;
  Decoded d;
  // If either open failed, nothing is read and the default result goes back. Both closes still
  // run, since closing null is allowed.
  if (a != nullptr && b != nullptr) d = read_all(a, b);
  tarsel_decoder_close(a);
  tarsel_decoder_close(b);
  return d;
}

TEST(LibraryDecoder, EveryGoldenStreamRebuildsItsFile) {
  for (const Golden& g : golden_streams()) {
    SCOPED_TRACE(g.file);
    Decoded d = decode_path(g, 0);
    EXPECT_EQ(d.status, TARSEL_OK);
    EXPECT_EQ(sha256_hex(d.file), g.restored_sha);
    EXPECT_EQ(d.info.correction_in_use, g.has_trc() ? 1 : 0);
    // Only the two legacy kinds name an older version; every other kind must report 3. The next
    // check ties the checksum to version 3 alone.
    EXPECT_EQ(d.info.version, g.kind == "legacy-v1" ? 1 : g.kind == "legacy-v2" ? 2 : 3);
    EXPECT_EQ(d.info.has_checksum, d.info.version == 3 ? 1 : 0);
    // Values are counted per channel, frames are not: 1000 stereo frames give 2000 values.
    EXPECT_EQ(uint64_t(d.values.size()), d.info.total_frames * uint64_t(d.info.channels));
    if (g.kind == "lossless" || g.kind == "lossless-riff" || g.kind == "older-lossless") {
      EXPECT_EQ(d.info.hybrid, 0);
      EXPECT_EQ(d.info.exact, 1);
    }
    if (g.kind == "lossless-raw") {
      EXPECT_EQ(d.info.raw, 1);
      EXPECT_EQ(d.info.riff_header_size, 0u);
    }
    // Only streams with a correction file have a second result to check. Decoded without it, they
    // must match a digest of their own and report themselves as hybrid.
    if (!g.has_trc()) continue;
    Decoded lossy = decode_path(g, TARSEL_OPEN_NO_CORRECTION);
    EXPECT_EQ(lossy.status, TARSEL_OK);
    EXPECT_EQ(sha256_hex(lossy.file), g.without_trc_sha);
    EXPECT_EQ(lossy.info.correction_in_use, 0);
    EXPECT_EQ(lossy.info.hybrid, 1);
  }
}

// Random seeks, each followed by a read of random length, give exactly the
// samples of the decode from the start there; the snapshot interval is set
// small so that these short streams pass many snapshots, and the verdict
// at the end still holds after all the seeks.
TEST(LibraryDecoder, SeeksGiveTheSamplesOfADecodeFromTheStart) {
  TestRandom rng{77};
  for (const Golden& g : golden_streams()) {
    for (int flags : {0, TARSEL_OPEN_NO_CORRECTION}) {
      // Without a correction file the flag would only repeat the first pass.
      if (flags != 0 && !g.has_trc()) continue;
      SCOPED_TRACE(g.file + (flags != 0 ? " without its correction file" : ""));
      const Decoded whole = decode_path(g, flags);
      ASSERT_EQ(whole.status, TARSEL_OK);
      const uint64_t total = whole.info.total_frames;
      const size_t channels = size_t(whole.info.channels);
      TarselDecoder* d = nullptr;
      ASSERT_EQ(tarsel_decoder_open_path(&d, g.tr().c_str(), nullptr, flags), TARSEL_OK);
      // The interval falls between 64 and 127 frames and is set before the first seek or read.
      tarsel_decoder_set_snapshot_interval(d, 64 + rng.next() % 64);
      std::vector<int32_t> buf(400 * channels);
      for (int i = 0; i < 30; ++i) {
        // The modulus is total + 1 so that the end itself is drawn too: a seek to frame total is
        // valid, and the read after it gives 0 frames with TARSEL_OK.
        const uint64_t frame = total == 0 ? 0 : rng.next() % (total + 1);
        ASSERT_EQ(tarsel_decoder_seek(d, frame), TARSEL_OK) << "to " << frame;
        ASSERT_EQ(tarsel_decoder_position(d), frame);
        const size_t want = 1 + rng.next() % 399;
        size_t got = 0;
        const TarselStatus s = tarsel_decoder_read(d, buf.data(), want, &got);
        ASSERT_EQ(s, TARSEL_OK);
        // A read near the end is cut short without an error: with 1000 frames in all, a seek to
        // 900 and a wish for 300 must give 100.
        ASSERT_EQ(uint64_t(got), std::min<uint64_t>(want, total - frame));
        // Whole.values is interleaved, so frame 10 of a stereo stream starts at value 20.
        for (size_t k = 0; k < got * channels; ++k)
          ASSERT_EQ(buf[k], whole.values[size_t(frame) * channels + k]) << "frame " << frame << " sample " << k;
      }
      // Over 200 frames, even the longest interval of 127 has been passed, so more than one
      // snapshot must exist. Shorter streams may have fewer.
      if (total > 200) {
        EXPECT_GT(tarsel_decoder_snapshot_count(d), 1u);
      }
      // Back to the start, and through to the end once more.
      ASSERT_EQ(tarsel_decoder_seek(d, 0), TARSEL_OK);
      std::vector<int32_t> again;
      size_t got = 0;
      TarselStatus s;
      // This loop runs until a read gives no frames, not just a short one, so the status checked
      // below is the one reported at the very end.
      do {
        s = tarsel_decoder_read(d, buf.data(), 400, &got);
        again.insert(again.end(), buf.begin(), buf.begin() + long(got * channels));
      } while (s == TARSEL_OK && got != 0);
      EXPECT_EQ(s, TARSEL_OK);
      EXPECT_TRUE(again == whole.values);
      tarsel_decoder_close(d);
    }
  }
}

// A caller's stream that can only be read once, from its first byte.
struct OnceOnly {
  // Borrowed, not copied: the bytes must outlive the decoder that reads through this object.
  const Bytes* bytes;
  size_t pos = 0;
  static TarselIO io() {
    // Only read is filled in; the other members stay zero, which is how the decoder learns that it
    // cannot seek here.
    TarselIO io{};
    // The lambda captures nothing, so it converts to a plain function pointer; its state comes in
    // through user. At the end of the bytes it returns 0.
    io.read = [](void* user, void* buf, size_t n) -> int64_t {
      auto* s = static_cast<OnceOnly*>(user);
      const size_t left = s->bytes->size() - s->pos;
      const size_t got = std::min(n, left);
      std::memcpy(buf, s->bytes->data() + s->pos, got);
      s->pos += got;
      return int64_t(got);
    };
    return io;
  }
};

TEST(LibraryDecoder, AStreamWithoutSeekDecodesOnceAndSeeksForward) {
  for (const char* name : {"hybrid_b320_trailing_s16", "riff_odd_data_trailing_m24", "legacy_v2_stereo_lossy_6"}) {
    SCOPED_TRACE(name);
    // This entry is built by hand to get at the file paths, so whether there is a correction file
    // is asked of the disk, not of the manifest.
    Golden g{golden, name, "", "", "", "", "", "-"};
    const Bytes tr = read_file(g.tr());
    const Bytes trc = path_exists(g.trc()) ? read_file(g.trc()) : Bytes{};
    const Decoded whole = decode_path(g, 0);
    OnceOnly main{&tr}, correction{&trc};
    const TarselIO io = OnceOnly::io();
    TarselDecoder *a = nullptr, *b = nullptr;
    ASSERT_EQ(tarsel_decoder_open_io(&a, &io, &main, trc.empty() ? nullptr : &io, &correction), TARSEL_OK);
    // The second decoder needs its own positions: with shared ones, each decoder would take bytes
    // away from the other. The callback table holds no state and can be shared.
    OnceOnly main2{&tr}, correction2{&trc};
    ASSERT_EQ(tarsel_decoder_open_io(&b, &io, &main2, trc.empty() ? nullptr : &io, &correction2), TARSEL_OK);
    // Pieces of 1000 frames here against 777 in the reference decode: the result must not depend
    // on the piece size.
    const Decoded d = read_all(a, b, 1000);
    EXPECT_EQ(d.status, TARSEL_OK);
    EXPECT_TRUE(d.file == whole.file);
    tarsel_decoder_close(a);
    tarsel_decoder_close(b);
  }
}

// A stream many bit-reader refills long: a seek back to its start is out of
// reach of what the decoder keeps of a stream without seek, and refused;
// forward seeks and the reads after them still work.
TEST(LibraryDecoder, ASeekBackOnAStreamWithoutSeekIsRefused) {
  TempDir dir;
  WavSpec spec;
  spec.frames = 60000;
  spec.signal = WavSpec::Signal::noise;
  write_file(dir.file("noise.wav"), make_wav(spec));
  ASSERT_EQ(tarsel({"-f", "noise.wav"}, dir.path).exit_code, 0);
  const Bytes tr = read_file(dir.file("noise.tr"));
  ASSERT_GT(tr.size(), 100000u);
  TarselDecoder* whole = nullptr;
  ASSERT_EQ(tarsel_decoder_open_memory(&whole, tr.data(), tr.size(), nullptr, 0), TARSEL_OK);
  std::vector<int32_t> expected(2 * 100);
  size_t got = 0;
  // The reference comes from memory, where seeking is possible, and covers the same 100 frames
  // that the callback stream reads below.
  ASSERT_EQ(tarsel_decoder_seek(whole, 50000), TARSEL_OK);
  ASSERT_EQ(tarsel_decoder_read(whole, expected.data(), 100, &got), TARSEL_OK);
  tarsel_decoder_close(whole);

  OnceOnly main{&tr};
  const TarselIO io = OnceOnly::io();
  TarselDecoder* d = nullptr;
  ASSERT_EQ(tarsel_decoder_open_io(&d, &io, &main, nullptr, nullptr), TARSEL_OK);
  ASSERT_EQ(tarsel_decoder_seek(d, 50000), TARSEL_OK);
  std::vector<int32_t> read(2 * 100);
  ASSERT_EQ(tarsel_decoder_read(d, read.data(), 100, &got), TARSEL_OK);
  EXPECT_TRUE(read == expected);
  EXPECT_EQ(tarsel_decoder_seek(d, 0), TARSEL_ERROR_SEEK);
  tarsel_decoder_close(d);
}

// The stream is taken by value, so the caller's good copy stays intact for the other cases. The
// offset must lie inside it.
Bytes with_bit_flipped(Bytes b, size_t at) {
  b[at] ^= 0x10;
  return b;
}

TEST(LibraryDecoder, DamagedForeignAndTruncatedInputGetTheirStatus) {
  const Bytes good = read_file(golden + "/streams/riff_trailing_s16.tr");
  const Bytes hybrid = read_file(golden + "/streams/hybrid_b320_s16.tr");
  const Bytes other_trc = read_file(golden + "/streams/hybrid_b4_s16.trc");
  // The trailing data of this file: its last bytes, behind 16 0xFF bytes.
  size_t marker = good.size();
  // The window of 16 bytes slides back from the end until all are 0xFF, leaving marker just behind
  // the run. With a run at 1000 to 1015 and 20 bytes after it, marker goes from 1036 down to 1016.
  // If there is no such run it stops at 15, which the assertion catches.
  while (marker >= 16 && !std::all_of(good.begin() + long(marker - 16), good.begin() + long(marker),
                                      [](uint8_t b) { return b == 0xFF; }))
    --marker;
  ASSERT_GE(marker, 16u);
  Bytes version4 = good;
  const size_t header = 44;  // the canonical RIFF header before the stream header
  version4[header + 8] = 4;
  struct Case {
    const char* what;
    Bytes tr, trc;
    // The last_read status matters only where the open succeeds; in the cases refused at open it
    // is a filler.
    TarselStatus open, last_read;
  };
  const Case cases[] = {
      {"empty", {}, {}, TARSEL_ERROR_NOT_VALID, TARSEL_OK},
      {"not a stream", Bytes(300, 0x41), {}, TARSEL_ERROR_NOT_VALID, TARSEL_OK},
      {"version 4", version4, {}, TARSEL_ERROR_NOT_COMPATIBLE, TARSEL_OK},
      {"cut in the audio", Bytes(good.begin(), good.begin() + long(good.size() / 2)), {}, TARSEL_OK,
       TARSEL_ERROR_DAMAGED},
      {"a bit flipped in the audio", with_bit_flipped(good, good.size() / 2), {}, TARSEL_OK, TARSEL_ERROR_DAMAGED},
      {"a bit flipped in the marker", with_bit_flipped(good, marker - 3), {}, TARSEL_OK,
       TARSEL_ERROR_TRAILING_DAMAGED},
      {"another stream's correction", hybrid, other_trc, TARSEL_OK, TARSEL_ERROR_DAMAGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pointer starts out as a non-null dummy, so finding it null after a refused open proves
    // that the call cleared it.
    TarselDecoder* d = reinterpret_cast<TarselDecoder*>(1);
    const TarselStatus opened = tarsel_decoder_open_memory(&d, c.tr.data(), c.tr.size(),
                                                           c.trc.empty() ? nullptr : c.trc.data(), c.trc.size());
    ASSERT_EQ(opened, c.open);
    if (opened != TARSEL_OK) {
      EXPECT_EQ(d, nullptr);
      continue;
    }
    std::vector<int32_t> buf(1000 * 2);
    size_t got = 0;
    TarselStatus s;
    do s = tarsel_decoder_read(d, buf.data(), 1000, &got);
    while (s == TARSEL_OK && got != 0);
    EXPECT_EQ(s, c.last_read);
    // The verdict stays.
    EXPECT_EQ(tarsel_decoder_read(d, buf.data(), 1000, &got), c.last_read);
    EXPECT_EQ(got, 0u);
    tarsel_decoder_close(d);
  }

  // An empty correction stream is none: the hybrid stream decodes lossy.
  TarselDecoder* d = nullptr;
  // Here the pointer is valid and only the size is 0, unlike the cases above, which pass null for
  // a missing correction.
  const uint8_t nothing = 0;
  ASSERT_EQ(tarsel_decoder_open_memory(&d, hybrid.data(), hybrid.size(), &nothing, 0), TARSEL_OK);
  TarselInfo info;
  ASSERT_EQ(tarsel_decoder_info(d, &info), TARSEL_OK);
  EXPECT_EQ(info.correction_in_use, 0);
  EXPECT_EQ(info.exact, 0);
  EXPECT_GT(info.hybrid_kbps, 300.0);
  EXPECT_LT(info.hybrid_kbps, 340.0);
  tarsel_decoder_close(d);
}

TEST(LibraryDecoder, ArgumentsOrderAndTexts) {
  const Bytes good = read_file(golden + "/streams/lossless_f_s16.tr");
  TarselDecoder* d = nullptr;
  EXPECT_EQ(tarsel_decoder_open_memory(nullptr, good.data(), good.size(), nullptr, 0), TARSEL_ERROR_ARGUMENT);
  EXPECT_EQ(tarsel_decoder_open_io(&d, nullptr, nullptr, nullptr, nullptr), TARSEL_ERROR_ARGUMENT);
  EXPECT_EQ(tarsel_decoder_open_path(&d, "/nonexistent/x.tr", nullptr, 0), TARSEL_ERROR_OPEN);
  EXPECT_EQ(d, nullptr);
  ASSERT_EQ(tarsel_decoder_open_memory(&d, good.data(), good.size(), nullptr, 0), TARSEL_OK);
  TarselInfo info;
  ASSERT_EQ(tarsel_decoder_info(d, &info), TARSEL_OK);
  const uint8_t* data;
  size_t size;
  EXPECT_EQ(tarsel_decoder_trailing(d, &data, &size), TARSEL_ERROR_STATE);
  EXPECT_EQ(tarsel_decoder_seek(d, info.total_frames + 1), TARSEL_ERROR_ARGUMENT);
  // Preset to 7 so that the 0 below shows the refused read wrote the count itself.
  size_t got = 7;
  EXPECT_EQ(tarsel_decoder_read(d, nullptr, 10, &got), TARSEL_ERROR_ARGUMENT);
  EXPECT_EQ(got, 0u);
  // One frame further was refused above, but the end itself is a valid target. Arriving there by
  // seek, with no read, is enough to make the trailing data available.
  EXPECT_EQ(tarsel_decoder_seek(d, info.total_frames), TARSEL_OK);
  EXPECT_EQ(tarsel_decoder_trailing(d, &data, &size), TARSEL_OK);
  EXPECT_EQ(size, 0u);
  tarsel_decoder_close(d);
  tarsel_decoder_close(nullptr);

  std::vector<std::string> texts;
  // The loop relies on the status values being consecutive, with TARSEL_ERROR_TOO_LONG as the
  // last; a status added after it is not covered until this bound moves.
  for (int s = TARSEL_OK; s <= TARSEL_ERROR_TOO_LONG; ++s) texts.push_back(tarsel_status_text(TarselStatus(s)));
  for (size_t i = 0; i < texts.size(); ++i)
    for (size_t j = i + 1; j < texts.size(); ++j) EXPECT_NE(texts[i], texts[j]);
  EXPECT_STREQ(tarsel_version_string(), TARSEL_VERSION_STRING);
  EXPECT_EQ(tarsel_version_number(), TARSEL_VERSION_NUMBER);
}

}  // namespace
