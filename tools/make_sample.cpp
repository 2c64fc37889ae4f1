// make_sample: writes a deterministic RIFF/WAVE sample for demos, benchmarks
// and manual tests.
//
//   make_sample OUT.wav [--seconds S] [--rate R] [--bits B] [--channels C]
//                       [--signal music|silence|noise|full_scale|ramp] [--seed N]
//                       [--extra-chunk] [--trailing N]
//
// Samples of 17 to 24 bits sit in 3-byte containers with the unused low bits
// zero. --extra-chunk puts a LIST/INFO chunk between "fmt " and "data";
// --trailing N appends N bytes after the audio (a "JUNK" chunk when N >= 8).
// An odd-sized "data" chunk gets its pad byte before those.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sample_signal.h"

namespace {

void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void put_tag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// The length counts the terminating zero but not the pad: "Generated sample" has 16 characters, so
// 17 is stored and the chunk takes 8 + 17 + 1 = 26 bytes.
void put_text_chunk(std::vector<uint8_t>& out, const char* tag, const char* text) {
  uint32_t n = uint32_t(std::strlen(text) + 1);
  put_tag(out, tag);
  put_le(out, n, 4);
  out.insert(out.end(), text, text + n);
  if (n & 1) out.push_back(0);
}

// Each text chunk pads itself to an even size, so the body is 4 + 26 + 20 = 50 bytes and LIST
// needs no pad of its own.
std::vector<uint8_t> info_chunk() {
  std::vector<uint8_t> body;
  put_tag(body, "INFO");
  put_text_chunk(body, "INAM", "Generated sample");
  put_text_chunk(body, "ISFT", "make_sample");
  std::vector<uint8_t> chunk;
  put_tag(chunk, "LIST");
  put_le(chunk, uint32_t(body.size()), 4);
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "make_sample: %s\n"
               "usage: make_sample OUT.wav [--seconds S] [--rate R] [--bits B] [--channels C]\n"
               "                   [--signal music|silence|noise|full_scale|ramp] [--seed N]\n"
               "                   [--extra-chunk] [--trailing N]\n",
               why);
  std::exit(2);
}

// Accepts a number only when strtod consumes the entire text: "5x" and an empty string fail, as do
// negatives and NaN, while "1e3" passes.
bool parse_number(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == 0 && value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out_name = nullptr;
  double seconds = 5, rate = 44100, bits = 16, channels = 2, seed = 1, trailing = 0;
  bool extra_chunk = false;
  SignalKind kind = SignalKind::music;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves the outer loop's `i` onto the value, so the loop does not read it as an option. The
    // bound is tested first, and usage does not return.
    auto number = [&](double& v) {
      if (i + 1 >= argc || !parse_number(argv[++i], v)) usage(("bad value for " + a).c_str());
    };
    if (a == "--seconds") number(seconds);
    else if (a == "--rate") number(rate);
    else if (a == "--bits") number(bits);
    else if (a == "--channels") number(channels);
    else if (a == "--seed") number(seed);
    else if (a == "--trailing") number(trailing);
    else if (a == "--extra-chunk") extra_chunk = true;
    else if (a == "--signal") {
      std::string s = i + 1 < argc ? argv[++i] : "";
      if (s == "music") kind = SignalKind::music;
      else if (s == "silence") kind = SignalKind::silence;
      else if (s == "noise") kind = SignalKind::noise;
      else if (s == "full_scale") kind = SignalKind::full_scale;
      else if (s == "ramp") kind = SignalKind::ramp;
      else usage("unknown signal");
    } else if (a.size() > 1 && a[0] == '-') usage(("unknown option " + a).c_str());
    else if (!out_name) out_name = argv[i];
    else usage("more than one output name");
  }
  if (!out_name) usage("no output name");
  // The range test comes first, so the conversion to int cannot overflow; 16.5 is then refused as
  // a fraction.
  if (bits < 16 || bits > 24 || bits != int(bits)) usage("bits must be 16..24");
  if (channels != 1 && channels != 2) usage("channels must be 1 or 2");
  if (rate < 1 || rate > 1e6) usage("rate must be 1..1000000");

  const int nbits = int(bits), nch = int(channels), bytes = nbits > 16 ? 3 : 2;
  const uint32_t nrate = uint32_t(rate);
  // Rounds to the nearest frame: 5 seconds at 44100 give 220500. Staying in 64 bits lets the limit
  // be checked below before the size is narrowed to its 32-bit field.
  const uint64_t frames = uint64_t(seconds * nrate + 0.5);
  const uint64_t data_size = frames * uint64_t(nch * bytes);
  if (data_size > 0xFFFFFF00u) usage("too long for a RIFF file");

  std::vector<uint8_t> head;
  const std::vector<uint8_t> list = extra_chunk ? info_chunk() : std::vector<uint8_t>();
  std::vector<uint8_t> tail;
  if (data_size & 1) tail.push_back(0);
  const uint32_t ntrail = uint32_t(trailing);
  // N includes the 8 header bytes: 20 makes a JUNK chunk with a 12-byte body. A smaller N gives
  // loose bytes without a header.
  if (ntrail >= 8) {
    put_tag(tail, "JUNK");
    put_le(tail, ntrail - 8, 4);
  }
  while (tail.size() < (data_size & 1) + ntrail) tail.push_back(uint8_t(0xA5 ^ tail.size()));

  put_tag(head, "RIFF");
  // WAVE takes 4 bytes, the "fmt " chunk 24 and the "data" header 8, so the default sample stores
  // 882036 for a file of 882044 bytes.
  put_le(head, uint32_t(4 + 24 + list.size() + 8 + data_size + tail.size()), 4);
  put_tag(head, "WAVE");
  put_tag(head, "fmt ");
  put_le(head, 16, 4);
  put_le(head, 1, 2);
  put_le(head, uint32_t(nch), 2);
  put_le(head, nrate, 4);
  put_le(head, nrate * uint32_t(nch * bytes), 4);
  put_le(head, uint32_t(nch * bytes), 2);
  put_le(head, uint32_t(nbits), 2);
  head.insert(head.end(), list.begin(), list.end());
  put_tag(head, "data");
  put_le(head, uint32_t(data_size), 4);

  FILE* f = std::fopen(out_name, "wb");
  if (!f) {
    std::perror(out_name);
    return 1;
  }
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
  std::vector<uint8_t> block;
  const int up = bytes * 8 - nbits;
  // Each sample depends only on its own frame number, so blocks need no carried state, and the
  // buffer holds 4096 frames, at most 24576 bytes.
  for (uint64_t frame = 0; ok && frame < frames; frame += 4096) {
    block.clear();
    for (uint64_t i = frame; i < frames && i < frame + 4096; ++i)
      for (int c = 0; c < nch; ++c)
        put_le(block, uint32_t(signal_sample(kind, uint32_t(seed), i, c, nbits, nrate)) << up, bytes);
    ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
  }
  if (ok && !tail.empty()) ok = std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
  // Closing flushes buffered bytes, so a write error may first show here; it also runs after a
  // failed write.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    // Reports before removing the partial file, since remove can change errno.
    std::perror(out_name);
    std::remove(out_name);
    return 1;
  }
  return 0;
}
