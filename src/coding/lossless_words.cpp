#include "coding/lossless_words.h"

#include <cstring>

void lossless_words_reset(StreamContext& ctx) {
  std::memset(&ctx.words.lossless, 0, sizeof ctx.words.lossless);
}

void flush_word_lossless(StreamContext& ctx) {
  BlockWriter w = block_writer_open(ctx.main);
  flush_word_lossless(ctx.words.lossless, w);
  block_writer_close(w);
}
