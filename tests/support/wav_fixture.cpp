/*
 * Builds PCM test input in memory and wraps it in a RIFF/WAVE header whose fields can deliberately
 * disagree with the bytes around them. Samples come from the shared signal generator, are packed
 * into their containers first, and are then copied behind the header, so the data length is known
 * when it is written. The RIFF length is filled in last, once everything has been appended.
 */
#include "support/wav_fixture.h"

#include "../../tools/sample_signal.h"
#include "format/little_endian.h"

void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  uint8_t b[4];
  store_le32(b, v);
  out.insert(out.end(), b, b + bytes);
}

namespace {

void put_tag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
}

int container_bytes(int bits) { return bits > 16 ? 3 : 2; }

// make_pcm casts between the two enums by value, so their enumerators must keep the same order.
static_assert(int(WavSpec::Signal::ramp) == int(SignalKind::ramp) &&
              int(WavSpec::Signal::full_scale) == int(SignalKind::full_scale));

}  // namespace

std::vector<uint8_t> make_pcm(const WavSpec& spec) {
  const int bytes = container_bytes(spec.bits);
  const int up = bytes * 8 - spec.bits;
  const SignalKind kind = static_cast<SignalKind>(spec.signal);
  std::vector<uint8_t> out;
  out.reserve(size_t(spec.frames) * spec.channels * bytes);
  for (uint32_t f = 0; f < spec.frames; ++f)
    for (int c = 0; c < spec.channels; ++c) {
      int32_t v = signal_sample(kind, spec.seed, f, c, spec.bits, spec.rate);
      // Shifting as unsigned keeps negative samples well defined. A 20-bit -1 shifted by 4 becomes
      // 0xFFFFFFF0, stored as F0 FF FF.
      put_le(out, uint32_t(v) << up, bytes);
    }
  return out;
}

std::vector<uint8_t> make_wav(const WavSpec& spec) {
  const std::vector<uint8_t> pcm = make_pcm(spec);
  // An override changes only the header's block align and byte rate; the sample layout stays the
  // same.
  const int align = spec.block_align ? spec.block_align : spec.channels * container_bytes(spec.bits);
  std::vector<uint8_t> out;
  put_tag(out, "RIFF");
  put_le(out, 0, 4);  // patched below
  put_tag(out, "WAVE");
  const bool extensible = spec.sub_format != WavSpec::SubFormat::none;
  const int fmt_size = extensible ? 40 : spec.fmt_size;
  put_tag(out, "fmt ");
  put_le(out, uint32_t(fmt_size), 4);
  size_t fmt_start = out.size();
  put_le(out, extensible ? 0xFFFEu : uint16_t(spec.format_tag), 2);
  put_le(out, uint32_t(spec.channels), 2);
  put_le(out, spec.rate, 4);
  put_le(out, spec.rate * uint32_t(align), 4);
  put_le(out, uint32_t(align), 2);
  put_le(out, uint32_t(spec.bits), 2);
  if (extensible) {
    put_le(out, 22, 2);
    put_le(out, uint32_t(spec.bits), 2);
    put_le(out, spec.channels == 2 ? 3 : 4, 4);  // front left and right, or front centre
    // The SubFormat GUID: the format tag it stands for, then the fixed part.
    static const uint8_t guid_rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    put_le(out, spec.sub_format == WavSpec::SubFormat::integer_pcm ? 1 : 3, 2);
    out.insert(out.end(), guid_rest, guid_rest + 14);
  }
  // A size of 18 adds two zero bytes to the 16 written. The extensible form has already written
  // exactly 40, so nothing changes.
  out.resize(fmt_start + size_t(fmt_size), 0);  // extra fmt bytes are zero (or a short fmt is cut)
  // The pad byte is not counted in the chunk's length field.
  if (fmt_size & 1) out.push_back(0);
  out.insert(out.end(), spec.chunk_before_data.begin(), spec.chunk_before_data.end());
  put_tag(out, "data");
  put_le(out, spec.data_size_override >= 0 ? uint32_t(spec.data_size_override) : uint32_t(pcm.size()), 4);
  out.insert(out.end(), pcm.begin(), pcm.end());
  out.insert(out.end(), spec.trailing.begin(), spec.trailing.end());
  // The RIFF length leaves out its own tag and length field, 8 bytes, but includes the trailing
  // bytes.
  uint32_t riff = spec.riff_size_override >= 0 ? uint32_t(spec.riff_size_override) : uint32_t(out.size() - 8);
  store_le32(out.data() + 4, riff);
  return out;
}

std::vector<uint8_t> riff_chunk(const char* id, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> c(id, id + 4);
  const uint32_t n = uint32_t(body.size());
  put_le(c, n, 4);
  c.insert(c.end(), body.begin(), body.end());
  // A 3-byte body gives 12 bytes in all, with 3 in the length field.
  if (n & 1) c.push_back(0);
  return c;
}
