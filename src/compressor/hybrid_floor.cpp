#include "compressor/hybrid_floor.h"

#include "coding/hybrid_words.h"

namespace {

// The per-channel budget the hybrid word coder starts from, in 1/256 bit
// beyond its allowance: what its own reset makes of the header's target.
int32_t coder_bitrate(int16_t hybrid_bits, bool stereo) {
  StreamHeader header = new_stream_header();
  header.hybrid_bits = hybrid_bits;
  StreamContext ctx{};
  ctx.header = &header;
  ctx.plan.stereo = stereo;
  hybrid_words_reset(ctx);
  return ctx.words.hybrid.hybrid_bitrate;
}

}  // namespace

int32_t hybrid_floor_bits() { return -coder_bitrate(0, false); }

bool hybrid_target_below_floor(int16_t hybrid_bits, uint16_t channels) {
  return coder_bitrate(hybrid_bits, channels == 2) < 0;
}

double hybrid_floor_kbps(uint16_t channels, uint32_t sample_rate) {
  return double(hybrid_floor_bits()) / 256.0 * channels * sample_rate / 1000.0;
}
