#include "coding/cascade.h"

void pack_cascade(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  (void)ctx, (void)values, (void)raw, (void)frames;
}

uint32_t unpack_cascade(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  (void)ctx, (void)values, (void)raw, (void)frames;
  return 0;
}
