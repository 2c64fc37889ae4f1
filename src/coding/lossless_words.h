// Lossless word codes of the default and high modes: the adaptive code with
// optional zero runs (both directions) and the block Rice code (decoder only).
#pragma once

#include "coding/stream_context.h"

void lossless_words_reset(StreamContext& ctx);
void flush_word_lossless(StreamContext& ctx);
