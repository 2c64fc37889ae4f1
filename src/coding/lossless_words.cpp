#include "coding/lossless_words.h"

#include <cstring>

void lossless_words_reset(StreamContext& ctx) {
  std::memset(&ctx.words.lossless, 0, sizeof ctx.words.lossless);
}

void flush_word_lossless(StreamContext& ctx) {
  BitPacker w = bit_packer_begin(ctx.main);
  flush_word_lossless(ctx.words.lossless, w);
  bit_packer_end(w);
}
