#include "coding/hybrid_passes.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "coding/adaptive_weight.h"
#include "coding/decorr_passes.h"
#include "coding/fast_words.h"
#include "coding/hybrid_words.h"
#include "coding/joint_stereo.h"
#include "coding/lane_pair.h"
#include "coding/sample_format.h"
#include "coding/simd_path.h"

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

// The pass lists of hybrid streams, known when compiling, so that the loops
// over them unroll: in the compressor's order the 7-term and 18-term tables
// without their cross-channel terms; the decoder installs them reversed,
// and the 4-term table of older streams. Any other list (a header that no
// compressor writes) is read from the context.
template <int... Terms>
struct FixedPasses {
  static constexpr int count = sizeof...(Terms);
  static constexpr int8_t term[count] = {int8_t(Terms)...};
};
using Passes7 = FixedPasses<1, 1, 1, 2, 1>;
using Passes7Reversed = FixedPasses<1, 2, 1, 1, 1>;
using Passes18 = FixedPasses<1, 1, 1, 2, 4, 1, 2, 3, 6, 8, 5, 7, 4, 1, 2, 3>;
using Passes18Reversed = FixedPasses<3, 2, 1, 4, 7, 5, 8, 6, 3, 2, 1, 4, 2, 1, 1, 1>;
using Passes4 = FixedPasses<1, 1, 1, 1>;
struct AnyPasses {
  static constexpr int count = 0;
};

template <class List>
HYBRID_INLINE int pass_total(const DecorrPass* passes) {
  if constexpr (List::count != 0) {
    return List::count;
  } else {
    return pass_count(passes);
  }
}

template <class List>
HYBRID_INLINE int32_t pass_term(const DecorrPass* passes, int k) {
  if constexpr (List::count != 0) {
    return List::term[k];
  } else {
    return passes[k].term;
  }
}

template <class List>
bool installed(const DecorrPass* passes) {
  if (pass_count(passes) != List::count) return false;
  for (int k = 0; k < List::count; ++k)
    if (passes[k].term != List::term[k]) return false;
  return true;
}

// Runs `run(list)` with the fixed list the context holds, else AnyPasses.
template <class First, class... Rest, class Run>
auto with_pass_list(const DecorrPass* passes, Run run) {
  if (installed<First>(passes)) return run(First{});
  if constexpr (sizeof...(Rest) == 0) {
    return run(AnyPasses{});
  } else {
    return with_pass_list<Rest...>(passes, run);
  }
}

// ---- the passes of one call ----------------------------------------------
//
// A bank runs the installed passes over one frame: forward (encoder: the
// predictions from the histories, kept, and the residuals), backward
// (encoder: the weights and histories on the reconstructed residuals) and
// inverse (decoder). The scalar bank works on the context's records.

template <bool Stereo, bool Wide, class List>
struct ScalarBank {
  DecorrPass* const passes;
  const int count;

  static constexpr uint32_t BUFFER = 1;
  ScalarBank(DecorrPass* p, int32_t, int32_t*) : passes(p), count(pass_total<List>(p)) {}
  void store() {}

  // The compressor's chain as in PairBank: the predictions summed from the
  // last pass to the first, each pass's value one addition to the word's.
  int32_t from_a[MAX_PASSES + 1], from_b[MAX_PASSES + 1];

  HYBRID_INLINE void forward(int32_t pos, int32_t& ea, int32_t& eb) {
    int32_t sum_a = 0, sum_b = 0;
    from_a[count] = 0, from_b[count] = 0;
#pragma GCC unroll 18
    for (int k = count - 1; k >= 0; --k) {
      DecorrPass& p = passes[k];
      p.pred_a = predict<Wide>(p.weight_a, p.hist_a[pos]);
      from_a[k] = sum_a = wrap_add(sum_a, p.pred_a);
      if constexpr (Stereo) {
        p.pred_b = predict<Wide>(p.weight_b, p.hist_b[pos]);
        from_b[k] = sum_b = wrap_add(sum_b, p.pred_b);
      }
    }
    ea = wrap_sub(ea, sum_a);
    if constexpr (Stereo) eb = wrap_sub(eb, sum_b);
  }

  HYBRID_INLINE void backward(int32_t pos, int32_t& ra, int32_t& rb) {
#pragma GCC unroll 18
    for (int k = count - 1; k >= 0; --k) {
      DecorrPass& p = passes[k];
      const int32_t store = (pos + pass_term<List>(passes, k)) & 7;
      p.weight_a = weight_step(p.weight_a, p.hist_a[pos], wrap_add(ra, from_a[k + 1]), HYBRID_WEIGHT_MIN,
                               HYBRID_WEIGHT_MAX);
      p.hist_a[store] = wrap_add(ra, from_a[k]);
      if constexpr (Stereo) {
        p.weight_b = weight_step(p.weight_b, p.hist_b[pos], wrap_add(rb, from_b[k + 1]), HYBRID_WEIGHT_MIN,
                                 HYBRID_WEIGHT_MAX);
        p.hist_b[store] = wrap_add(rb, from_b[k]);
      }
    }
    ra = wrap_add(ra, from_a[0]);
    if constexpr (Stereo) rb = wrap_add(rb, from_b[0]);
  }

  HYBRID_INLINE void inverse(int32_t pos, int32_t& qa, int32_t& qb, int32_t lo) {
#pragma GCC unroll 18
    for (int k = 0; k < count; ++k) {
      DecorrPass& p = passes[k];
      const int32_t store = (pos + pass_term<List>(passes, k)) & 7;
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
  }
};

#if defined(__SSE2__)
constexpr bool PAIR_BANK = true;

// Both channels of a stereo pass in one register, channel a in 32-bit lane
// 0 and channel b in lane 2: the lanes a 32 x 32-bit multiply reads, whose
// low 32 bits are the wrapped product. Lanes 1 and 3 hold whatever the
// operations leave there and are never read. The records are copied in at
// the start of a call and back at its end. (Not for wide products, which
// need the exact product.)
HYBRID_INLINE __m128i pair_of(int32_t a, int32_t b) { return _mm_set_epi32(0, b, 0, a); }
HYBRID_INLINE int32_t pair_a(__m128i v) { return _mm_cvtsi128_si32(v); }
HYBRID_INLINE int32_t pair_b(__m128i v) { return _mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v)); }

// (w x h + 128) >> 8 in 32 bits, per channel.
HYBRID_INLINE __m128i pair_predict(__m128i w, __m128i h) {
  return _mm_srai_epi32(_mm_add_epi32(_mm_mul_epu32(w, h), _mm_set1_epi32(128)), 8);
}

// The weight rule per channel: +1 when h and e have the same sign, -1 when
// opposite (h XOR e negative), 0 when either is 0; then within lo..hi. The
// weights stay within -257..257, so a 16-bit clamp of each half keeps the
// 32-bit lane right (its upper half is the sign extension either way).
HYBRID_INLINE __m128i pair_weight_step(__m128i w, __m128i h, __m128i e, __m128i lo, __m128i hi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i towards = _mm_or_si128(_mm_srai_epi32(_mm_xor_si128(h, e), 31), _mm_set1_epi32(1));
  const __m128i none = _mm_or_si128(_mm_cmpeq_epi32(h, zero), _mm_cmpeq_epi32(e, zero));
  w = _mm_add_epi32(w, _mm_andnot_si128(none, towards));
  return _mm_min_epi16(_mm_max_epi16(w, lo), hi);
}

template <class List>
struct PairBank {
  struct Pass {
    __m128i weight, pred, ring[8];
  };
  DecorrPass* const passes;
  const int count;
  Pass pass[MAX_PASSES];

  static constexpr uint32_t BUFFER = 1;
  PairBank(DecorrPass* p, int32_t, int32_t*) : passes(p), count(pass_total<List>(p)) {
    for (int k = 0; k < count; ++k) {
      pass[k].weight = pair_of(p[k].weight_a, p[k].weight_b);
      pass[k].pred = pair_of(p[k].pred_a, p[k].pred_b);
      for (int i = 0; i < 8; ++i) pass[k].ring[i] = pair_of(p[k].hist_a[i], p[k].hist_b[i]);
    }
  }

  void store() {
    for (int k = 0; k < count; ++k) {
      DecorrPass& p = passes[k];
      p.weight_a = pair_a(pass[k].weight), p.weight_b = pair_b(pass[k].weight);
      p.pred_a = pair_a(pass[k].pred), p.pred_b = pair_b(pass[k].pred);
      for (int i = 0; i < 8; ++i) p.hist_a[i] = pair_a(pass[k].ring[i]), p.hist_b[i] = pair_b(pass[k].ring[i]);
    }
  }

  // The compressor's frame is one chain: the residual waits on the last
  // pass's history, the word on the residual, and the next frame on what
  // the passes store from the word. Sums wrap, so their order is free: the
  // forward step sums the predictions from the last pass to the first
  // (the first pass's history, the full reconstruction of the frame
  // before, is ready last) and keeps the partial sums, from which the
  // backward step forms each pass's value with one addition to the word's
  // instead of a chain through the passes.
  __m128i from[MAX_PASSES + 1];  // from[k]: the predictions of passes k..count-1

  HYBRID_INLINE void forward(int32_t pos, int32_t& ea, int32_t& eb) {
    __m128i sum = _mm_setzero_si128();
    from[count] = sum;
#pragma GCC unroll 18
    for (int k = count - 1; k >= 0; --k) {
      pass[k].pred = pair_predict(pass[k].weight, pass[k].ring[pos]);
      sum = _mm_add_epi32(sum, pass[k].pred);
      from[k] = sum;
    }
    const __m128i e = _mm_sub_epi32(pair_of(ea, eb), sum);
    ea = pair_a(e), eb = pair_b(e);
  }

  HYBRID_INLINE void backward(int32_t pos, int32_t& ra, int32_t& rb) {
    const __m128i lo = _mm_set1_epi32(HYBRID_WEIGHT_MIN), hi = _mm_set1_epi32(HYBRID_WEIGHT_MAX);
    const __m128i r = pair_of(ra, rb);
#pragma GCC unroll 18
    for (int k = count - 1; k >= 0; --k) {
      Pass& p = pass[k];
      p.weight = pair_weight_step(p.weight, p.ring[pos], _mm_add_epi32(r, from[k + 1]), lo, hi);
      p.ring[(pos + pass_term<List>(passes, k)) & 7] = _mm_add_epi32(r, from[k]);
    }
    const __m128i out = _mm_add_epi32(r, from[0]);
    ra = pair_a(out), rb = pair_b(out);
  }

  HYBRID_INLINE void inverse(int32_t pos, int32_t& qa, int32_t& qb, int32_t lowest) {
    const __m128i lo = _mm_set1_epi32(lowest), hi = _mm_set1_epi32(HYBRID_WEIGHT_MAX);
    __m128i q = pair_of(qa, qb);
#pragma GCC unroll 18
    for (int k = 0; k < count; ++k) {
      Pass& p = pass[k];
      const __m128i h = p.ring[pos];
      const __m128i x = _mm_add_epi32(q, pair_predict(p.weight, h));
      p.weight = pair_weight_step(p.weight, h, q, lo, hi);
      p.ring[(pos + pass_term<List>(passes, k)) & 7] = x;
      q = x;
    }
    qa = pair_a(q), qb = pair_b(q);
  }
};
#else
constexpr bool PAIR_BANK = false;
template <class List>
using PairBank = void;
#endif

// Stereo streams of 32-bit products run both channels of a pass at once
// where the target allows it.
template <bool Stereo, bool Wide, class List>
using PassBank = std::conditional_t<Stereo && !Wide && PAIR_BANK, PairBank<List>, ScalarBank<Stereo, Wide, List>>;

#if TARSEL_HAVE_SSE41_PATH
// Mono passes of a known list, four to a register on the SSE4.1 path, in
// StageRows (lane_pair.h): a row per frame holds what each pass stores in
// its ring. Row i (0..7) is the frame 8 - i before the first of the call,
// whose ring position was pos + i - 8; a ring stores a pass's value of that
// frame at pos + i - 8 + term.
template <class List, class Rows>
struct VectorBankOf;
template <class List, int... I>
struct VectorBankOf<List, std::integer_sequence<int, I...>> {
  using type = StageRows<8, List::term[I]...>;
};

template <class List>
struct VectorBank {
  static constexpr int count = List::count;
  static_assert(count != 0);
  using Rows = typename VectorBankOf<List, std::make_integer_sequence<int, count>>::type;

  static constexpr uint32_t BUFFER = Rows::BUFFER;
  DecorrPass* const passes;
  const int32_t pos;
  Rows rows;

  SSE41_LANE VectorBank(DecorrPass* p, int32_t ring_pos, int32_t* buffer) : passes(p), pos(ring_pos), rows(buffer) {
    int32_t w[count], pred[count];
    for (int i = 0; i < 8; ++i) {
      int32_t* r = rows.row(i);
      for (int k = 0; k < Rows::LANES; ++k) r[k] = k < count ? p[k].hist_a[(ring_pos + i + List::term[k]) & 7] : 0;
    }
    for (int k = 0; k < count; ++k) w[k] = p[k].weight_a, pred[k] = p[k].pred_a;
    rows.begin(w, pred);
  }

  SSE41_LANE void store() {
    rows.finish();
    const int32_t end = int32_t((uint32_t(pos) + rows.frames) & 7);
    int32_t w[count], pred[count];
    rows.end(w, pred);
    for (int k = 0; k < count; ++k) {
      DecorrPass& p = passes[k];
      p.weight_a = w[k];
      p.pred_a = pred[k];
      for (int i = 0; i < 8; ++i) p.hist_a[(end + i + List::term[k]) & 7] = rows.row(i)[k];
    }
  }

  SSE41_LANE void inverse(int32_t, int32_t& qa, int32_t&, int32_t lowest) {
    qa = rows.restore(qa, _mm_set1_epi32(lowest), _mm_set1_epi32(HYBRID_WEIGHT_MAX));
  }
  SSE41_LANE void forward(int32_t, int32_t& ea, int32_t&) { ea = rows.forward(ea); }
  SSE41_LANE void backward(int32_t, int32_t& ra, int32_t&) {
    ra = rows.backward(ra, _mm_set1_epi32(HYBRID_WEIGHT_MIN), _mm_set1_epi32(HYBRID_WEIGHT_MAX));
  }
};
#endif

// Error energy of one channel's reconstruction against the source sample.
HYBRID_INLINE double error_square(int32_t r, int shift, int32_t source) {
  const double err = double(wrap_sub(int32_t(uint32_t(r) << shift), source));
  return err * err;
}

// Vector: the mono passes of a known list four to a register (VectorBank,
// SSE4.1 path), else the bank of the shape.
template <bool Stereo, bool Wide, class List, bool Vector>
struct BankFor {
  using type = PassBank<Stereo, Wide, List>;
};
#if TARSEL_HAVE_SSE41_PATH
template <bool Stereo, bool Wide, class List>
struct BankFor<Stereo, Wide, List, true> {
  using type = VectorBank<List>;
};
#endif

template <bool Stereo, bool Joint, bool Correction, bool ThreeBytes, bool Wide, class List, bool Vector>
void pack_loop(StreamContext& ctx, const uint8_t* pcm, uint32_t frames) {
  StreamHeader& h = *ctx.header;
  const bool shape = ctx.plan.shape_noise;
  const bool noise = ctx.plan.measure_noise;
  const int shift = ThreeBytes ? ctx.plan.shift : 0;
  constexpr uint32_t sample_bytes = ThreeBytes ? 3 : 2;
  constexpr uint32_t frame_bytes = (Stereo ? 2 : 1) * sample_bytes;

  WordState::Hybrid ws = ctx.words.hybrid;
  BitPacker main = bit_packer_begin(ctx.main);
  BitPacker corr{};
  if constexpr (Correction) corr = bit_packer_begin(ctx.correction);
  using Bank = typename BankFor<Stereo, Wide, List, Vector>::type;
  alignas(16) int32_t bank_rows[Bank::BUFFER];
  Bank bank(ctx.passes, ctx.ring_pos, bank_rows);
  int32_t pos = ctx.ring_pos;
  uint32_t crc = h.crc, source_crc = h.source_crc;
  int32_t error_a = ctx.shape_error[0], error_b = ctx.shape_error[1];
  double level = ctx.noise_level, peak = ctx.noise_peak, sum = 0.0;

  // One frame. Clear: in a stretch (below), with the word code inline and
  // untested puts; otherwise its words go out of line.
  auto frame = [&](auto clear) __attribute__((always_inline)) {
    constexpr bool Clear = decltype(clear)::value;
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
    bank.forward(pos, ea, eb);

    int32_t ra, rb = 0;
    if constexpr (Clear) {
      ra = send_word_hybrid<Stereo, Joint, Correction, true>(ws, main, &corr, ea, 0);
      if constexpr (Stereo) rb = send_word_hybrid<Stereo, Joint, Correction, true>(ws, main, &corr, eb, 1);
    } else {
      // Out of line, through the context forms, with the writers and the
      // word state handed back and taken over again around them.
      ctx.words.hybrid = ws;
      bit_packer_end(main);
      if constexpr (Correction) bit_packer_end(corr);
      ra = send_word_hybrid(ctx, ea, 0);
      if constexpr (Stereo) rb = send_word_hybrid(ctx, eb, 1);
      ws = ctx.words.hybrid;
      main = bit_packer_begin(ctx.main);
      if constexpr (Correction) corr = bit_packer_begin(ctx.correction);
    }

    // Back through the passes on what the decoder will have.
    bank.backward(pos, ra, rb);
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
    pcm += frame_bytes;
  };

  // The frames go in stretches that cannot take either writer within 8
  // bytes of its buffer's end, with puts that test nothing: a put may carry
  // 7 bits in, so a frame's words have room enough in the most they can put
  // and 2 bytes a word. Words take far less than the most, so the next
  // stretch is measured from where one ends; only when a buffer has no room
  // for one frame more does a frame go the tested way, over a flush.
  constexpr uint32_t channels = Stereo ? 2 : 1;
  const uint64_t word_bits = hybrid_word_max_bits(ws.hybrid_bitrate, Stereo);
  const size_t main_frame = channels * (word_bits / 8 + 2);
  constexpr size_t corr_frame = channels * (HYBRID_OFFSET_MAX_BITS / 8 + 2);
  uint32_t f = 0;
  while (f < frames) {
    size_t room = bit_packer_clear_bytes(main) / main_frame;
    if constexpr (Correction) room = std::min(room, bit_packer_clear_bytes(corr) / corr_frame);
    if (room == 0) {
      frame(std::false_type{});
      ++f;
      continue;
    }
    const uint32_t end = f + uint32_t(std::min<size_t>(frames - f, room));
    for (; f != end; ++f) frame(std::true_type{});
  }

  bit_packer_end(main);
  if constexpr (Correction) bit_packer_end(corr);
  bank.store();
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

// Mono loops of a known pass list and 32-bit products take the vector bank
// on the SSE4.1 path, compiled for it through their entry point.
template <bool Stereo, bool Wide, class List>
bool use_vector_bank() {
#if TARSEL_HAVE_SSE41_PATH
  if constexpr (!Stereo && !Wide && List::count != 0) return simd_path() == SimdPath::sse41;
#endif
  return false;
}

#if TARSEL_HAVE_BMI2_PATH
// The entry points of a loop on the BMI2 word path (simd_path.h): the loop
// and everything it calls inlined into one function compiled for BMI1, BMI2
// and LZCNT, with SSE4.1 as well where the vector bank runs. The word code
// takes a bit length at every log2_fixed (four a stereo frame in the budget
// alone), which there is an lzcnt instead of a bsr, and its unary prefixes
// a tzcnt without a test for zero.
template <auto Fn>
struct Bmi2Entry;
template <class R, class... A, R (*Fn)(A...)>
struct Bmi2Entry<Fn> {
  [[gnu::target("bmi,bmi2,lzcnt"), gnu::flatten]] static R run(A... a) { return Fn(a...); }
};
template <auto Fn>
struct Sse41Bmi2Entry;
template <class R, class... A, R (*Fn)(A...)>
struct Sse41Bmi2Entry<Fn> {
  [[gnu::target("sse4.1,bmi,bmi2,lzcnt"), gnu::flatten]] static R run(A... a) { return Fn(a...); }
};
#endif

// Runs loop Fn (a scalar or pair bank) on the word path selected, or, with
// HasVector (the list has a vector bank) and when `vector`, VectorFn (the
// vector bank), which only the SSE4.1 path asks for.
template <bool HasVector, auto Fn, auto VectorFn, class... A>
HYBRID_INLINE auto run_loop(bool vector, A&... a) {
#if TARSEL_HAVE_BMI2_PATH
  const bool bmi2 = word_path() == WordPath::bmi2;
  if constexpr (HasVector) {
    if (vector) return bmi2 ? Sse41Bmi2Entry<VectorFn>::run(a...) : Sse41Entry<VectorFn>::run(a...);
  }
  if (bmi2) return Bmi2Entry<Fn>::run(a...);
#endif
  (void)vector;
  return Fn(a...);
}

template <bool Stereo, bool Joint, bool Correction, bool ThreeBytes, bool Wide, class List>
void pack_path(StreamContext& ctx, const uint8_t* pcm, uint32_t frames) {
  constexpr bool vector_list = !Stereo && !Wide && List::count != 0;
  run_loop<vector_list, &pack_loop<Stereo, Joint, Correction, ThreeBytes, Wide, List, false>,
           &pack_loop<Stereo, Joint, Correction, ThreeBytes, Wide, List, vector_list>>(
      use_vector_bank<Stereo, Wide, List>(), ctx, pcm, frames);
}

template <bool Stereo, bool Joint, class List>
void pack_channels(StreamContext& ctx, const uint8_t* pcm, uint32_t frames) {
  const CodingPlan& plan = ctx.plan;
  const bool corr = plan.correction;
  if (!plan.three_bytes) {
    corr ? pack_path<Stereo, Joint, true, false, false, List>(ctx, pcm, frames)
         : pack_path<Stereo, Joint, false, false, false, List>(ctx, pcm, frames);
  } else if (plan.wide_products) {
    corr ? pack_path<Stereo, Joint, true, true, true, List>(ctx, pcm, frames)
         : pack_path<Stereo, Joint, false, true, true, List>(ctx, pcm, frames);
  } else {
    corr ? pack_path<Stereo, Joint, true, true, false, List>(ctx, pcm, frames)
         : pack_path<Stereo, Joint, false, true, false, List>(ctx, pcm, frames);
  }
}

template <bool Stereo, bool Joint>
void pack_lists(StreamContext& ctx, const uint8_t* pcm, uint32_t frames) {
  with_pass_list<Passes7, Passes18>(ctx.passes, [&](auto list) {
    pack_channels<Stereo, Joint, decltype(list)>(ctx, pcm, frames);
  });
}

// NewCoding: words from the hybrid code (with corrections when Correction);
// otherwise from the fast code in its truncated form.
template <bool Stereo, bool Joint, bool NewCoding, bool Correction, bool Wide, class List, bool Vector>
uint32_t unpack_loop(StreamContext& ctx, int32_t* values, uint32_t frames) {
  static_assert(NewCoding || !Correction);
  const int32_t lo = ctx.plan.weight_min;
  const bool shape = ctx.plan.shape_noise;
  const int32_t keep = ctx.header->hybrid_bits;

  WordState::Hybrid ws = ctx.words.hybrid;
  WordState::Fast fs = ctx.words.fast;
  BitUnpacker main = bit_unpacker_begin(ctx.main);
  BitUnpacker corr{};
  if constexpr (Correction) corr = bit_unpacker_begin(ctx.correction);
  using Bank = typename BankFor<Stereo, Wide, List, Vector>::type;
  alignas(16) int32_t bank_rows[Bank::BUFFER];
  Bank bank(ctx.passes, ctx.ring_pos, bank_rows);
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

    bank.inverse(pos, qa, qb, lo);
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
  bank.store();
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
  return with_pass_list<Passes7Reversed, Passes18Reversed, Passes4>(ctx.passes, [&](auto list) {
    using List = decltype(list);
    if (ctx.plan.wide_products)
      return run_loop<false, &unpack_loop<Stereo, Joint, NewCoding, Correction, true, List, false>,
                      &unpack_loop<Stereo, Joint, NewCoding, Correction, true, List, false>>(false, ctx, values,
                                                                                              frames);
    constexpr bool vector_list = !Stereo && List::count != 0;
    return run_loop<vector_list, &unpack_loop<Stereo, Joint, NewCoding, Correction, false, List, false>,
                    &unpack_loop<Stereo, Joint, NewCoding, Correction, false, List, vector_list>>(
        use_vector_bank<Stereo, false, List>(), ctx, values, frames);
  });
}

template <bool Stereo, bool Joint>
uint32_t unpack_channels(StreamContext& ctx, int32_t* values, uint32_t frames) {
  if (ctx.plan.words != WordCode::hybrid) return unpack_width<Stereo, Joint, false, false>(ctx, values, frames);
  if (ctx.plan.correction) return unpack_width<Stereo, Joint, true, true>(ctx, values, frames);
  return unpack_width<Stereo, Joint, true, false>(ctx, values, frames);
}

}  // namespace

void pack_hybrid(StreamContext& ctx, const uint8_t* pcm, uint32_t frames) {
  if (!ctx.plan.stereo) {
    pack_lists<false, false>(ctx, pcm, frames);
  } else if (ctx.plan.joint) {
    pack_lists<true, true>(ctx, pcm, frames);
  } else {
    pack_lists<true, false>(ctx, pcm, frames);
  }
}

uint32_t unpack_hybrid(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  uint32_t done;
  if (!ctx.plan.stereo) {
    done = unpack_channels<false, false>(ctx, values, frames);
  } else if (ctx.plan.joint) {
    done = unpack_channels<true, true>(ctx, values, frames);
  } else {
    done = unpack_channels<true, false>(ctx, values, frames);
  }
  if (raw != nullptr) std::memset(raw, 0, done);
  return done;
}
