/*
 * Zero bytes suffice as start state: legacy_next_bits counts direction 0 as down.
 */
#include "coding/legacy/legacy_words.h"

#include <cstring>

void legacy_words_reset(StreamContext& ctx) {
  std::memset(&ctx.words.legacy, 0, sizeof ctx.words.legacy);
}
