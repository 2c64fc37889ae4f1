/*
 * Zeroed averages start each level's k at 0, with no run pending.
 */
#include "coding/lossless_words.h"

#include <cstring>

void lossless_words_reset(StreamContext& ctx) {
  std::memset(&ctx.words.lossless, 0, sizeof ctx.words.lossless);
}
