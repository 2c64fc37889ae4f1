/*
 * Resets the hybrid state and turns the plan's stereo, joint and correction flags into template
 * arguments for the word coder. Each coded word changes the shared state, so both sides must visit
 * channels in the same order.
 */
#include "coding/hybrid_words.h"

void hybrid_words_reset(StreamContext& ctx) {
  ctx.words.hybrid = WordState::Hybrid{};
  const StreamHeader& h = *ctx.header;
  const int32_t bits = h.hybrid_bits;
  // At a steady level a word's credit grows by this value, so only the target above 768 buys
  // refinement: stereo bits of 2048 give 1024 - 768 = 256, one bit per word.
  ctx.words.hybrid.hybrid_bitrate = (ctx.plan.stereo ? bits / 2 : bits) - 768;
}

namespace {

template <bool Stereo, bool Joint>
int32_t send_context(StreamContext& ctx, int32_t value, uint32_t ch) {
  BitPacker main = bit_packer_begin(ctx.main);
  int32_t r;
  if (ctx.plan.correction) {
    BitPacker corr = bit_packer_begin(ctx.correction);
    r = send_word_hybrid<Stereo, Joint, true>(ctx.words.hybrid, main, &corr, value, ch);
    bit_packer_end(corr);
  } else {
    r = send_word_hybrid<Stereo, Joint, false>(ctx.words.hybrid, main, nullptr, value, ch);
  }
  bit_packer_end(main);
  return r;
}

template <bool Stereo, bool Joint>
int32_t get_context(StreamContext& ctx, uint32_t ch, int32_t* correction) {
  if (ctx.plan.correction)
    return get_word_hybrid<Stereo, Joint, true>(ctx.words.hybrid, ctx.main, &ctx.correction, ch, correction);
  // Reader is deduced from this pointer too, so nullptr would not compile here.
  return get_word_hybrid<Stereo, Joint, false>(ctx.words.hybrid, ctx.main, &ctx.correction, ch, correction);
}

}  // namespace

int32_t send_word_hybrid(StreamContext& ctx, int32_t value, uint32_t ch) {
  // Mono is tested first, so joint has no effect there.
  if (!ctx.plan.stereo) return send_context<false, false>(ctx, value, ch);
  if (ctx.plan.joint) return send_context<true, true>(ctx, value, ch);
  return send_context<true, false>(ctx, value, ch);
}

int32_t get_word_hybrid(StreamContext& ctx, uint32_t ch, int32_t* correction) {
  if (!ctx.plan.stereo) return get_context<false, false>(ctx, ch, correction);
  if (ctx.plan.joint) return get_context<true, true>(ctx, ch, correction);
  return get_context<true, false>(ctx, ch, correction);
}
