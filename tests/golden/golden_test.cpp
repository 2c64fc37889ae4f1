// The checked-in streams of tests/golden (see its README): every stream kind
// both programs write or read, pinned byte for byte. The compressor must
// write exactly the stored .tr (and .trc) from the stored source with the
// recorded options, and the decompressor must restore every stored stream,
// with its correction file and without, to the recorded SHA-256. The other
// tests take their expected bytes from this project's own encoders; these
// files are the only expectation that a change moving the encoder, the
// decoder and the test-side writers together cannot move along.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/golden_manifest.h"
#include "support/programs.h"
#include "support/sha256.h"
#include "support/temp_dir.h"

namespace {

const std::string golden = GOLDEN_DIR;

using Entry = GoldenEntry;

const std::vector<Entry>& manifest() {
  static const std::vector<Entry> entries = read_golden_manifest(golden);
  return entries;
}

std::vector<std::string> words_of(const std::string& options) {
  std::vector<std::string> words;
  if (options == "-") return words;
  std::istringstream in(options);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Where two byte strings part, for a message that says more than "differ".
std::string difference(const Bytes& got, const Bytes& want) {
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return std::to_string(got.size()) + " bytes against " + std::to_string(want.size()) + ", first difference at " +
         std::to_string(at);
}

TEST(Sha256, KnownAnswers) {
  const struct {
    std::string message, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.message), c.digest) << '"' << c.message << '"';
}

// Every file in the folders is listed, every listed file is there, and
// each source is the one its digest names.
TEST(GoldenStreams, ManifestMatchesTheFiles) {
  ASSERT_GT(manifest().size(), 0u) << "no manifest in " << golden;
  std::set<std::string> listed_streams, listed_sources;
  for (const Entry& e : manifest()) {
    SCOPED_TRACE(e.file);
    EXPECT_TRUE(listed_streams.insert(e.file + ".tr").second) << "listed twice";
    if (e.has_trc()) listed_streams.insert(e.file + ".trc");
    EXPECT_EQ(e.compressor_made(), e.options != "none");
    if (e.compressor_made()) {
      listed_sources.insert(e.source);
      EXPECT_EQ(sha256_hex(read_file(golden + "/sources/" + e.source)), e.source_sha) << e.source;
    }
  }
  const std::vector<std::string> streams = list_dir(golden + "/streams");
  const std::vector<std::string> sources = list_dir(golden + "/sources");
  EXPECT_EQ(std::set<std::string>(streams.begin(), streams.end()), listed_streams);
  EXPECT_EQ(std::set<std::string>(sources.begin(), sources.end()), listed_sources);
}

TEST(GoldenStreams, CompressorWritesThePinnedBytes) {
  for (const Entry& e : manifest()) {
    if (!e.compressor_made()) continue;
    SCOPED_TRACE(e.file + ": tarsel " + e.options + " " + e.source);
    TempDir dir;
    write_file(dir.file(e.source), read_file(golden + "/sources/" + e.source));
    std::vector<std::string> args = words_of(e.options);
    args.push_back(e.source);
    args.push_back("out.tr");
    const RunResult r = tarsel(args, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const Bytes tr = read_file(dir.file("out.tr"));
    const Bytes want_tr = read_file(e.tr());
    EXPECT_TRUE(tr == want_tr) << ".tr: " << difference(tr, want_tr);
    EXPECT_EQ(path_exists(dir.file("out.trc")), e.has_trc()) << "a .trc written or not as pinned";
    if (e.has_trc()) {
      const Bytes trc = read_file(dir.file("out.trc"));
      const Bytes want_trc = read_file(e.trc());
      EXPECT_TRUE(trc == want_trc) << ".trc: " << difference(trc, want_trc);
    }
  }
}

TEST(GoldenStreams, DecompressorRestoresThePinnedDigests) {
  auto restored_sha = [](const TempDir& dir) {
    const RunResult r = untarsel({"x.tr", "-"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return sha256_hex(r.out);
  };
  for (const Entry& e : manifest()) {
    SCOPED_TRACE(e.file);
    // A lossless stream, or a hybrid one with its correction file, gives
    // back its source itself.
    if (e.compressor_made() && (e.kind != "hybrid" || e.has_trc())) {
      EXPECT_EQ(e.restored_sha, e.source_sha) << "the manifest says it restores to something else";
    }
    TempDir dir;
    write_file(dir.file("x.tr"), read_file(e.tr()));
    if (e.has_trc()) write_file(dir.file("x.trc"), read_file(e.trc()));
    EXPECT_EQ(restored_sha(dir), e.restored_sha);
    if (e.has_trc()) {
      EXPECT_EQ(std::remove(dir.file("x.trc").c_str()), 0);
      EXPECT_EQ(restored_sha(dir), e.without_trc_sha) << "without its .trc";
    }
  }
}

}  // namespace
