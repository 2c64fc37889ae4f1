#include "coding/decorr_passes.h"

void install_passes(StreamContext& ctx, bool decoder) {
  (void)ctx;
  (void)decoder;
}

void pack_passes_lossless(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  (void)ctx, (void)values, (void)raw, (void)frames;
}

uint32_t unpack_passes_lossless(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  (void)ctx, (void)values, (void)raw, (void)frames;
  return 0;
}
