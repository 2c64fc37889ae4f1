#include "support/legacy_writer.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "format/little_endian.h"
#include "support/wav_fixture.h"

void LegacyBitWriter::put(uint32_t bit) {
  if (used == 0) bytes.push_back(0);
  bytes.back() = uint8_t(bytes.back() | (bit & 1) << used);
  used = (used + 1) & 7;
}

void LegacyBitWriter::put_bits(uint32_t v, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) put(v >> i & 1);
}

void LegacyBitWriter::finish() {
  while (used != 0) put(1);
}

namespace {

constexpr int32_t MAX_BITS = 20;

uint32_t bits_of(uint32_t m) {
  uint32_t k = 0;
  while (m >> k) ++k;
  return k;
}

void put_tag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
}

}  // namespace

int32_t put_legacy_word(LegacyBitWriter& w, LegacyWordWriter& s, int32_t word, int16_t hybrid_bits) {
  uint32_t m = uint32_t(std::abs(word));
  const int32_t k = int32_t(bits_of(m));
  if (k > MAX_BITS) throw std::invalid_argument("legacy word of more than 20 bits");
  // The change of bit length: with the current direction a step (n even),
  // against it a turn (n odd) that sets the direction. The direction is up
  // only after an upward turn.
  const int32_t d = k - s.k;
  const bool up = s.dir > 0;
  uint32_t n = 0;
  if (d != 0) {
    const uint32_t j = uint32_t(std::abs(d));
    if ((d > 0) == up) {
      n = 2 * j;
    } else {
      n = 2 * j - 1;
      s.dir = d;
    }
  }
  s.k = k;
  for (uint32_t i = 0; i < n / 2; ++i) w.put(1);
  w.put(0);
  w.put(n & 1);
  if (k == 0) return 0;
  // Positions under the top bit, lowest first; a lossy stream sends only the
  // hybrid_bits - 1 highest of them.
  const int32_t below = k - 1;
  int32_t sent = below;
  if (hybrid_bits != 0) {
    const int32_t keep = hybrid_bits > 1 ? hybrid_bits - 1 : 0;
    if (keep < below) sent = keep;
  }
  const int32_t dropped = below - sent;
  m = m >> dropped << dropped;
  for (int32_t p = dropped; p < below; ++p) w.put(m >> p & 1);
  w.put(word < 0 ? 1 : 0);
  return word < 0 ? -int32_t(m) : int32_t(m);
}

std::vector<uint8_t> legacy_word_stream(const std::vector<int32_t>& words, uint32_t channels, int16_t hybrid_bits) {
  LegacyBitWriter w;
  LegacyWordWriter state[2];
  for (size_t i = 0; i < words.size(); ++i) put_legacy_word(w, state[channels == 1 ? 0 : i % 2], words[i], hybrid_bits);
  w.finish();
  return w.bytes;
}

LegacyFile write_legacy_file(const LegacySpec& spec, const std::vector<int32_t>& samples) {
  if (spec.bits > 16 || (spec.version != 1 && spec.version != 2)) throw std::invalid_argument("not a legacy stream");
  const bool mono = spec.channels == 1;
  const uint32_t coded = mono ? 1 : 2;
  const uint32_t frames = uint32_t(samples.size() / coded);
  const int16_t hybrid_bits = spec.version == 2 ? spec.hybrid_bits : 0;
  const int shift = 16 - spec.bits;
  const int32_t low = -32768 >> shift, high = 32767 >> shift;

  LegacyFile f;
  f.frames = frames;
  std::vector<uint8_t>& out = f.bytes;
  put_tag(out, "RIFF");
  put_le(out, 0, 4);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // PCM
  put_le(out, spec.channels, 2);
  put_le(out, 44100, 4);
  put_le(out, 44100u * spec.channels * 2, 4);
  put_le(out, spec.channels * 2u, 2);
  put_le(out, spec.bits, 2);
  put_tag(out, "data");
  const uint32_t data_length = frames * spec.channels * 2;
  put_le(out, data_length, 4);
  const uint32_t riff_size = uint32_t(out.size()) - 8 + data_length;
  store_le32(out.data() + 4, riff_size);
  f.riff_length = out.size();
  f.stored = {true, spec.channels, spec.bits, data_length, uint16_t(spec.channels * 2), 1};

  put_tag(out, "trsl");
  put_le(out, spec.version == 1 ? 2 : 4, 4);  // header length less 8
  put_le(out, uint16_t(spec.version), 2);
  if (spec.version == 2) put_le(out, uint16_t(spec.hybrid_bits), 2);
  f.audio_offset = out.size();

  // The predictor works from what the decoder will hold, so a lossy stream's
  // errors do not add up: each residual is the change of the delta
  // (x - last - delta), and lossy values are clamped to the sample range.
  LegacyBitWriter w;
  LegacyWordWriter state[2];
  int32_t last[2] = {0, 0}, delta[2] = {0, 0};
  auto limit = [&](int32_t v) { return hybrid_bits == 0 ? v : v < low ? low : v > high ? high : v; };
  // Lossy words are kept codable; lossless ones of a 16-bit source always are.
  auto codable = [&](int32_t v) {
    const int32_t top = (1 << MAX_BITS) - 1;
    return hybrid_bits == 0 ? v : v < -top ? -top : v > top ? top : v;
  };
  for (uint32_t i = 0; i < frames; ++i) {
    if (mono) {
      const int32_t e = codable(samples[i] - last[0] - delta[0]);
      const int32_t q = put_legacy_word(w, state[0], e, hybrid_bits);
      delta[0] += q;
      last[0] = limit(last[0] + delta[0]);
    } else {
      const int32_t el = samples[2 * i] - last[0] - delta[0];
      const int32_t er = samples[2 * i + 1] - last[1] - delta[1];
      // Mid and side; the mid drops its low bit, which equals the side's.
      const int32_t q0 = put_legacy_word(w, state[0], codable((el + er) >> 1), hybrid_bits);
      const int32_t q1 = put_legacy_word(w, state[1], codable(el - er), hybrid_bits);
      const int32_t sum = 2 * q0 + (q1 & 1);  // el + er as the decoder gets it back
      delta[0] += (sum + q1) >> 1;
      delta[1] += (sum - q1) >> 1;
      last[0] = limit(last[0] + delta[0]);
      last[1] = limit(last[1] + delta[1]);
    }
    // A lossless stream restores the source itself.
    for (uint32_t c = 0; c < coded; ++c) {
      const int32_t v = hybrid_bits == 0 ? samples[size_t(i) * coded + c] : last[c];
      put_le(f.pcm, uint32_t(v) << shift, 2);
    }
  }
  w.finish();
  out.insert(out.end(), w.bytes.begin(), w.bytes.end());
  return f;
}
