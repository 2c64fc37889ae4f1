#include "coding/hybrid_passes.h"

#include <cstring>

#include "coding/adaptive_weight.h"
#include "coding/decorr_passes.h"
#include "coding/fast_words.h"
#include "coding/hybrid_words.h"
#include "coding/joint_stereo.h"
#include "coding/sample_format.h"

namespace {

constexpr int32_t HYBRID_WEIGHT_MIN = -256;
constexpr int32_t HYBRID_WEIGHT_MAX = 256;

inline int32_t read_sample16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
inline int32_t read_sample24(const uint8_t* p) {
  return int32_t(uint32_t(int32_t(int16_t(uint16_t(p[1] | p[2] << 8)))) << 8 | p[0]);
}

template <bool Wide>
HYBRID_INLINE int32_t predict(int32_t w, int32_t h) {
  return predict_hybrid(w, h, Wide);
}

int pass_count(const DecorrPass* passes) {
  int n = 0;
  while (n < MAX_PASSES && passes[n].term != 0) ++n;
  return n;
}

// Error energy of one channel's reconstruction against the source sample.
HYBRID_INLINE double error_square(int32_t r, int shift, int32_t source) {
  const double err = double(wrap_sub(int32_t(uint32_t(r) << shift), source));
  return err * err;
}

template <bool Stereo, bool Joint, bool Correction, bool ThreeBytes, bool Wide>
void pack_loop(StreamContext& ctx, const uint8_t* pcm, uint32_t frames) {
  StreamHeader& h = *ctx.header;
  const bool shape = h.flags & FLAG_SHAPE_NOISE;
  const bool noise = h.flags & FLAG_CALC_NOISE;
  const int shift = ThreeBytes ? h.shift : 0;
  constexpr uint32_t sample_bytes = ThreeBytes ? 3 : 2;
  constexpr uint32_t frame_bytes = (Stereo ? 2 : 1) * sample_bytes;

  WordState::Hybrid ws = ctx.words.hybrid;
  BitPacker main = bit_packer_begin(ctx.main);
  BitPacker corr{};
  if constexpr (Correction) corr = bit_packer_begin(ctx.correction);
  DecorrPass* const passes = ctx.passes;
  const int count = pass_count(passes);
  int32_t pos = ctx.ring_pos;
  uint32_t crc = h.crc, source_crc = h.source_crc;
  int32_t error_a = ctx.shape_error[0], error_b = ctx.shape_error[1];
  double level = ctx.noise_level, peak = ctx.noise_peak, sum = 0.0;

  for (uint32_t f = 0; f < frames; ++f, pcm += frame_bytes) {
    const int32_t sa = ThreeBytes ? read_sample24(pcm) : read_sample16(pcm);
    const int32_t sb = !Stereo ? 0 : ThreeBytes ? read_sample24(pcm + 3) : read_sample16(pcm + 2);
    const int32_t xa = sa >> shift, xb = sb >> shift;
    source_crc = checksum_step(source_crc, xa);
    if constexpr (Stereo) source_crc = checksum_step(source_crc, xb);

    // The values aimed at, a, and the passes' residuals, e.
    int32_t aa = xa, ab = xb;
    if constexpr (Joint) joint_stereo_forward(xa, xb, aa, ab);
    if (shape) {
      aa = wrap_sub(aa, error_a);
      ab = wrap_sub(ab, error_b);
    }
    int32_t ea = aa, eb = ab;
    for (int k = 0; k < count; ++k) {
      DecorrPass& p = passes[k];
      p.pred_a = predict<Wide>(p.weight_a, p.hist_a[pos]);
      ea = wrap_sub(ea, p.pred_a);
      if constexpr (Stereo) {
        p.pred_b = predict<Wide>(p.weight_b, p.hist_b[pos]);
        eb = wrap_sub(eb, p.pred_b);
      }
    }

    int32_t ra = send_word_hybrid<Stereo, Joint, Correction>(ws, main, &corr, ea, 0);
    int32_t rb = 0;
    if constexpr (Stereo) rb = send_word_hybrid<Stereo, Joint, Correction>(ws, main, &corr, eb, 1);

    // Back through the passes on what the decoder will have.
    for (int k = count - 1; k >= 0; --k) {
      DecorrPass& p = passes[k];
      const int32_t store = (pos + p.term) & 7;
      p.weight_a = weight_step(p.weight_a, p.hist_a[pos], ra, HYBRID_WEIGHT_MIN, HYBRID_WEIGHT_MAX);
      ra = wrap_add(ra, p.pred_a);
      p.hist_a[store] = ra;
      if constexpr (Stereo) {
        p.weight_b = weight_step(p.weight_b, p.hist_b[pos], rb, HYBRID_WEIGHT_MIN, HYBRID_WEIGHT_MAX);
        rb = wrap_add(rb, p.pred_b);
        p.hist_b[store] = rb;
      }
    }
    pos = (pos + 1) & 7;

    if (shape) {
      error_a = wrap_sub(ra, aa);
      error_b = wrap_sub(rb, ab);
    }
    if constexpr (Joint) joint_stereo_inverse(ra, rb, ra, rb);
    crc = checksum_step(crc, ra);
    if constexpr (Stereo) crc = checksum_step(crc, rb);

    if (noise) {
      const double energy =
          Stereo ? (error_square(ra, shift, sa) + error_square(rb, shift, sb)) * 0.5 : error_square(ra, shift, sa);
      sum += energy;
      level = level * 0.99 + energy * 0.01;
      if (level > peak) peak = level;
    }
  }

  bit_packer_end(main);
  if constexpr (Correction) bit_packer_end(corr);
  ctx.words.hybrid = ws;
  ctx.ring_pos = pos;
  h.crc = crc;
  h.source_crc = source_crc;
  if (shape) {
    ctx.shape_error[0] = error_a;
    ctx.shape_error[1] = Stereo ? error_b : ctx.shape_error[1];
  }
  if (noise) {
    ctx.noise_level = level;
    ctx.noise_peak = peak;
    ctx.noise_total += sum;
  }
}

template <bool Stereo, bool Joint>
void pack_channels(StreamContext& ctx, const uint8_t* pcm, uint32_t frames) {
  const StreamHeader& h = *ctx.header;
  const bool corr = h.flags & FLAG_CORRECTION;
  if (!(h.flags & FLAG_3_BYTES)) {
    corr ? pack_loop<Stereo, Joint, true, false, false>(ctx, pcm, frames)
         : pack_loop<Stereo, Joint, false, false, false>(ctx, pcm, frames);
  } else if (hybrid_wide_products(h)) {
    corr ? pack_loop<Stereo, Joint, true, true, true>(ctx, pcm, frames)
         : pack_loop<Stereo, Joint, false, true, true>(ctx, pcm, frames);
  } else {
    corr ? pack_loop<Stereo, Joint, true, true, false>(ctx, pcm, frames)
         : pack_loop<Stereo, Joint, false, true, false>(ctx, pcm, frames);
  }
}

// NewCoding: words from the hybrid code (with corrections when Correction);
// otherwise from the fast code in its truncated form.
template <bool Stereo, bool Joint, bool NewCoding, bool Correction, bool Wide>
uint32_t unpack_loop(StreamContext& ctx, int32_t* values, uint32_t frames) {
  static_assert(NewCoding || !Correction);
  const StreamHeader& h = *ctx.header;
  const int32_t lo = decoder_weight_min(h);
  const bool shape = h.flags & FLAG_SHAPE_NOISE;
  const int32_t keep = h.hybrid_bits;

  WordState::Hybrid ws = ctx.words.hybrid;
  WordState::Fast fs = ctx.words.fast;
  BitUnpacker main = bit_unpacker_begin(ctx.main);
  BitUnpacker corr{};
  if constexpr (Correction) corr = bit_unpacker_begin(ctx.correction);
  DecorrPass* const passes = ctx.passes;
  const int count = pass_count(passes);
  int32_t pos = ctx.ring_pos;
  int32_t error_a = ctx.shape_error[0], error_b = ctx.shape_error[1];

  uint32_t f = 0;
  for (; f < frames; ++f) {
    int32_t ca = 0, cb = 0, qa, qb = 0;
    if constexpr (NewCoding) {
      qa = get_word_hybrid<Stereo, Joint, Correction>(ws, main, &corr, 0, &ca);
    } else {
      qa = get_word_fast(main, fs.fast_avg[0], keep);
    }
    if (qa == WORD_END) break;
    if constexpr (Stereo) {
      if constexpr (NewCoding) {
        qb = get_word_hybrid<Stereo, Joint, Correction>(ws, main, &corr, 1, &cb);
      } else {
        qb = get_word_fast(main, fs.fast_avg[1], keep);
      }
    }

    for (int k = 0; k < count; ++k) {
      DecorrPass& p = passes[k];
      const int32_t store = (pos + p.term) & 7;
      const int32_t ha = p.hist_a[pos];
      const int32_t xa = wrap_add(qa, predict<Wide>(p.weight_a, ha));
      p.weight_a = weight_step(p.weight_a, ha, qa, lo, HYBRID_WEIGHT_MAX);
      p.hist_a[store] = xa;
      qa = xa;
      if constexpr (Stereo) {
        const int32_t hb = p.hist_b[pos];
        const int32_t xb = wrap_add(qb, predict<Wide>(p.weight_b, hb));
        p.weight_b = weight_step(p.weight_b, hb, qb, lo, HYBRID_WEIGHT_MAX);
        p.hist_b[store] = xb;
        qb = xb;
      }
    }
    pos = (pos + 1) & 7;

    if constexpr (Correction) {
      // The compressor aimed at r + c; under shaping its aim was the source
      // value minus its previous error r - a, which is -c of that frame.
      qa = wrap_add(qa, ca);
      qb = wrap_add(qb, cb);
      if (shape) {
        qa = wrap_add(qa, error_a);
        qb = wrap_add(qb, error_b);
        error_a = int32_t(0u - uint32_t(ca));
        error_b = int32_t(0u - uint32_t(cb));
      }
    }
    if constexpr (Joint) joint_stereo_inverse(qa, qb, qa, qb);
    if constexpr (Stereo) {
      values[2 * f] = qa;
      values[2 * f + 1] = qb;
    } else {
      values[f] = qa;
    }
  }

  bit_unpacker_end(main);
  if constexpr (Correction) bit_unpacker_end(corr);
  ctx.words.hybrid = ws;
  ctx.words.fast = fs;
  ctx.ring_pos = pos;
  if (Correction && shape) {
    ctx.shape_error[0] = error_a;
    ctx.shape_error[1] = Stereo ? error_b : ctx.shape_error[1];
  }
  return f;
}

template <bool Stereo, bool Joint, bool NewCoding, bool Correction>
uint32_t unpack_width(StreamContext& ctx, int32_t* values, uint32_t frames) {
  if (hybrid_wide_products(*ctx.header)) return unpack_loop<Stereo, Joint, NewCoding, Correction, true>(ctx, values, frames);
  return unpack_loop<Stereo, Joint, NewCoding, Correction, false>(ctx, values, frames);
}

template <bool Stereo, bool Joint>
uint32_t unpack_channels(StreamContext& ctx, int32_t* values, uint32_t frames) {
  const uint32_t flags = ctx.header->flags;
  if (!(flags & FLAG_NEW_CODING)) return unpack_width<Stereo, Joint, false, false>(ctx, values, frames);
  if (flags & FLAG_CORRECTION) return unpack_width<Stereo, Joint, true, true>(ctx, values, frames);
  return unpack_width<Stereo, Joint, true, false>(ctx, values, frames);
}

}  // namespace

void pack_hybrid(StreamContext& ctx, const uint8_t* pcm, uint32_t frames) {
  const uint32_t flags = ctx.header->flags;
  if (flags & FLAG_MONO) {
    pack_channels<false, false>(ctx, pcm, frames);
  } else if (flags & FLAG_JOINT_STEREO) {
    pack_channels<true, true>(ctx, pcm, frames);
  } else {
    pack_channels<true, false>(ctx, pcm, frames);
  }
}

uint32_t unpack_hybrid(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  const uint32_t flags = ctx.header->flags;
  uint32_t done;
  if (flags & FLAG_MONO) {
    done = unpack_channels<false, false>(ctx, values, frames);
  } else if (flags & FLAG_JOINT_STEREO) {
    done = unpack_channels<true, true>(ctx, values, frames);
  } else {
    done = unpack_channels<true, false>(ctx, values, frames);
  }
  if (raw != nullptr) std::memset(raw, 0, done);
  return done;
}
