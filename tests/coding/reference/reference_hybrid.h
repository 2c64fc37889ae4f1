// A deliberately plain reference encoder of hybrid streams, kept apart from
// the optimised hybrid path so that a misreading of the format shared by the
// production encoder and decoder shows up as a byte difference. Bits go out
// one at a time into ReferenceBits; values are int64_t brought back to 32
// bits wherever the format wraps around.
//
// Word code: a bit credit per channel (settled for both channels before the
// channel-0 word), a step from the fast magnitude average, the word's
// quotient in unary (24 and more with an escape), a sign bit unless the
// reconstruction r is 0, then refinement bits that halve the interval
// around r as long as the credit's integer part allows and the interval
// holds more than one value. The correction stream gets the word's offset
// in the final interval, counted from the end nearer to zero, in n - 1 or n
// bits.
//
// Sample path: source values -> source checksum; optional side/mid; the
// aim, minus the previous frame's error under noise shaping; passes of
// 8-bit weights that predict from reconstructed histories; each channel's
// residual through the word code; the passes backwards on what the word
// code returns, giving the reconstruction r -> checksum and noise energy.
//
// Also two forms only older encoders wrote, which the decoder still reads:
// the 4-pass table (four passes of term 1 with weights never below 0), and
// the fast word code in its truncated form in place of the hybrid code.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "coding/reference/reference_bits.h"
#include "coding/reference/reference_predictors.h"
#include "coding/reference/reference_words.h"
#include "format/stream_header.h"

// --- word code ---

// 256 x bit_length(x') plus the 8 bits that follow the leading 1-bit of
// x' = x + (x >> 9), 0 for 0.
inline int64_t ref_log2_fixed(uint32_t x) {
  const uint32_t y = ref_wrap_u(uint64_t(x) + (x >> 9));
  const int n = int(ref_bit_length(y));
  int64_t fraction = 0;
  for (int i = 1; i <= 8; ++i) {
    const int bit_pos = n - 1 - i;
    const int64_t bit = bit_pos >= 0 ? (y >> bit_pos) & 1 : 0;
    fraction = fraction * 2 + bit;
  }
  return 256 * int64_t(n) + fraction;
}

struct RefHybridWords {
  bool stereo = false;
  bool joint = false;
  bool correction = false;
  int64_t bitrate = 0;
  uint32_t avg[2] = {0, 0};
  uint32_t slow[2] = {0, 0};
  int64_t credit[2] = {0, 0};
};

inline RefHybridWords ref_hybrid_words(uint32_t flags, int hybrid_bits, bool correction) {
  RefHybridWords w;
  w.stereo = !(flags & FLAG_MONO);
  w.joint = w.stereo && (flags & FLAG_JOINT_STEREO);
  w.correction = correction;
  // Rounding toward zero, as C's division does.
  const int half = hybrid_bits >= 0 ? hybrid_bits / 2 : -((-hybrid_bits) / 2);
  w.bitrate = (w.stereo ? half : hybrid_bits) - 768;
  return w;
}

inline void ref_hybrid_credit(RefHybridWords& w) {
  if (!w.stereo) {
    w.credit[0] += w.bitrate + ref_log2_fixed(w.avg[0]) - ref_log2_fixed(w.slow[0]) + 768;
    if (w.credit[0] < 0) w.credit[0] = 0;
    return;
  }
  const int64_t l0 = ref_log2_fixed(w.slow[0]), l1 = ref_log2_fixed(w.slow[1]);
  const int64_t d = l1 - l0;
  // Floor division by 2 is the arithmetic shift.
  const int64_t h = int64_t(std::floor(double(d + (w.joint ? 257 : 1)) / 2.0));
  w.credit[0] += ref_log2_fixed(w.avg[0]) + (w.bitrate - h) - l0 + 768;
  w.credit[1] += ref_log2_fixed(w.avg[1]) + (w.bitrate + h) - l1 + 768;
  const int64_t t = w.credit[0] + w.credit[1];
  if (t < 0) {
    w.credit[0] = 0;
    w.credit[1] = 0;
  } else if (w.credit[0] < 0) {
    w.credit[0] = 0;
    w.credit[1] = t;
  } else if (w.credit[1] < 0) {
    w.credit[1] = 0;
    w.credit[0] = t;
  }
}

// Signed 32-bit value halved, rounding toward minus infinity.
inline int64_t ref_half_down(int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

inline int32_t ref_send_hybrid(RefHybridWords& w, ReferenceBits& main, ReferenceBits& corr, int32_t value_in,
                               int ch) {
  const int64_t value = value_in;
  if (ch == 0) ref_hybrid_credit(w);
  const uint64_t step = (uint64_t(w.avg[ch]) + 48) % (uint64_t(1) << 32) / 96;
  int64_t refinements = w.credit[ch] / 256;  // the credit is never negative here
  w.credit[ch] = w.credit[ch] % 256;

  uint64_t q;
  int64_t r, lo, hi;
  if (step == 0) {
    q = uint64_t(value < 0 ? -value : value);
    r = lo = hi = value;
  } else {
    const int64_t two_step = int64_t(2 * step);
    if (value >= 0) {
      q = uint64_t(value / two_step);
      r = ref_wrap(int64_t(2 * q + 1) * int64_t(step));
    } else {
      q = uint64_t((-value - 1) / two_step);
      r = ref_wrap(-(int64_t(2 * q + 1) * int64_t(step)));
    }
    lo = ref_wrap(r - int64_t(step));
    hi = ref_wrap(r + int64_t(step) - 1);
  }

  if (q < 24) {
    ref_put_unary(main, q);
  } else {
    ref_put_unary(main, 24);
    const uint64_t g = q - 24;
    const uint32_t u = ref_bit_length(g);
    ref_put_unary(main, u);
    if (u > 1) ref_put_field(main, g - (uint64_t(1) << (u - 1)), int(u - 1));
  }
  if (r != 0) ref_put_bit(main, value < 0);

  while (refinements > 0 && lo != hi) {
    if (r <= value) {
      ref_put_bit(main, true);
      lo = r;
      r = ref_wrap(r + hi + 1);
      r = ref_half_down(r);
    } else {
      ref_put_bit(main, false);
      hi = ref_wrap(r - 1);
      r = ref_wrap(hi + lo + 1);
      r = ref_half_down(r);
    }
    --refinements;
  }

  const uint64_t mag = uint64_t(r < 0 ? -r : r);
  w.avg[ch] = ref_wrap_u(uint64_t(w.avg[ch]) - (ref_wrap_u(uint64_t(w.avg[ch]) + 16) >> 5) + mag);
  w.slow[ch] = ref_wrap_u(uint64_t(w.slow[ch]) - (ref_wrap_u(uint64_t(w.slow[ch]) + 128) >> 8) + mag);

  if (w.correction) {
    const uint64_t span = ref_wrap_u(uint64_t(hi - lo));
    const uint64_t offset = ref_wrap_u(uint64_t(r >= 0 ? value - lo : hi - value));
    const uint32_t n = ref_bit_length(span);
    if (n != 0) {
      const uint64_t short_count = (uint64_t(1) << n) - span - 1;
      const uint64_t field_max = (uint64_t(1) << (n - 1)) - 1;
      if (offset < short_count) {
        ref_put_field(corr, offset, int(n - 1));
      } else {
        // A word outside its interval (words that wrapped around 32 bits)
        // keeps the widths: the low n - 1 bits of t >> 1.
        const uint64_t t = offset + short_count;
        ref_put_field(corr, (t >> 1) & field_max, int(n - 1));
        ref_put_bit(corr, (t & 1) != 0);
      }
    }
  }
  return int32_t(r);
}

// Fast word code in its truncated form: the bit length b, then all b
// mantissa bits when keep is 0 or at least b, else only the top keep bits
// of the magnitude (the implied top bit and keep - 1 below it, the sign in
// the top bit's place). Returns the value the decoder reads.
inline int32_t ref_send_fast_truncated(ReferenceWords& w, ReferenceBits& s, int32_t value, int ch, int keep) {
  const uint64_t m = ref_magnitude(value);
  const int b = int(ref_bit_length(m));
  if (keep <= 0 || keep >= b) {
    ref_send_fast(w, s, value, ch);
    return value;
  }
  // The difference code of b, from a word with the same bit length and no
  // mantissa bits after it: sent by ref_send_fast on a scratch stream.
  ReferenceBits scratch;
  ref_send_fast(w, scratch, value, ch);
  const size_t code_bits = scratch.bits.size() - size_t(b);
  for (size_t i = 0; i < code_bits; ++i) ref_put_bit(s, scratch.bits[i]);
  const uint64_t top = m >> (b - keep);
  ref_put_field(s, value < 0 ? top : top - (uint64_t(1) << (keep - 1)), keep);
  const int64_t kept = int64_t(top << (b - keep));
  return int32_t(value < 0 ? -kept : kept);
}

// --- passes ---

struct RefHybridPass {
  int term = 0;
  int64_t wa = 0, wb = 0;
  int64_t ha[8] = {}, hb[8] = {};
  int64_t pa = 0, pb = 0;  // this frame's predictions
};

// (w x h + 128) >> 8 in 32 bits; in 3-byte streams with shift below 4 a
// history outside the 24-bit range goes through a double product instead.
inline int64_t ref_hybrid_pred(int64_t w, int64_t h, bool wide) {
  if (wide && (h < -8388608 || h > 8388607)) {
    const double p = std::floor((double(h) * double(w) + 128.0) * 0.00390625);
    return ref_wrap(int64_t(p));
  }
  return ref_wrap(ref_wrap(w * h) + 128) >> 8;
}

// --- sample path ---

struct RefHybridOptions {
  uint32_t flags = 0;  // the header's flags
  bool correction = false;     // a correction stream is written
  bool measure_noise = false;  // the noise statistics are kept
  int shift = 0;
  int hybrid_bits = 0;
  uint32_t block_frames = 0;  // frames per call, for the per-call noise sums
  // The older forms, which this compressor never writes.
  bool four_passes = false;  // four passes of term 1, weights not below 0
  bool fast_words = false;   // the truncated fast code instead of the hybrid code
};

struct RefHybridStream {
  std::vector<uint8_t> main, correction;
  uint32_t crc = 0, source_crc = 0;
  double noise_total = 0, noise_level = 0, noise_peak = 0;
  std::vector<int32_t> reconstructed;  // the values the main stream decodes to
  std::vector<size_t> frame_bit;       // first main-stream bit of each frame
};

inline int64_t ref_read_hybrid_sample(const uint8_t* p, bool three_bytes) {
  if (!three_bytes) return int64_t(int16_t(uint16_t(p[0] | (p[1] << 8))));
  int64_t v = int64_t(p[0]) | (int64_t(p[1]) << 8) | (int64_t(p[2]) << 16);
  return v >= 0x800000 ? v - 0x1000000 : v;
}

inline RefHybridStream reference_hybrid_encode(const RefHybridOptions& o, const std::vector<uint8_t>& pcm) {
  const uint32_t flags = o.flags;
  const bool mono = (flags & FLAG_MONO) != 0;
  const bool three = (flags & FLAG_3_BYTES) != 0;
  const bool joint = !mono && (flags & FLAG_JOINT_STEREO) != 0;
  const bool shape = (flags & FLAG_SHAPE_NOISE) != 0;
  const bool noise = o.measure_noise;
  const bool wide = three && o.shift < 4;
  const int channels = mono ? 1 : 2;
  const int sample_bytes = three ? 3 : 2;
  const size_t frame_bytes = size_t(channels * sample_bytes);

  std::vector<RefHybridPass> passes;
  if (o.four_passes) {
    passes.resize(4);
    for (RefHybridPass& p : passes) p.term = 1;
  } else {
    // Hybrid streams have no cross-channel terms.
    const int* table = (flags & FLAG_TERMS_18) ? REF_TERMS_18 : REF_TERMS_7;
    const int n = (flags & FLAG_TERMS_18) ? 18 : 7;
    for (int i = 0; i < n; ++i) {
      if (table[i] < 0) continue;
      RefHybridPass p;
      p.term = table[i];
      passes.push_back(p);
    }
  }
  const int64_t weight_min = o.four_passes ? 0 : -256, weight_max = 256;

  RefHybridWords words = ref_hybrid_words(flags, o.hybrid_bits, o.correction);
  ReferenceWords fast_words;
  ReferenceBits main, corr;
  RefHybridStream out;
  uint64_t crc = 0, source_crc = 0;
  int ring = 0;
  int64_t shape_error[2] = {0, 0};
  double call_sum = 0;
  uint32_t frames_in_call = 0;

  for (size_t at = 0; at + frame_bytes <= pcm.size(); at += frame_bytes) {
    out.frame_bit.push_back(main.bits.size());
    int64_t source[2] = {0, 0}, x[2] = {0, 0};
    for (int c = 0; c < channels; ++c) {
      source[c] = ref_read_hybrid_sample(&pcm[at + size_t(c * sample_bytes)], three);
      x[c] = three ? (source[c] >> o.shift) : source[c];
      source_crc = ref_wrap_u(source_crc * 3 + uint64_t(x[c]));
    }
    int64_t a[2] = {x[0], x[1]};
    if (joint) {
      a[0] = ref_wrap(x[0] - x[1]);
      a[1] = ref_wrap(x[0] + x[1]) >> 1;
    }
    if (shape)
      for (int c = 0; c < channels; ++c) a[c] = ref_wrap(a[c] - shape_error[c]);

    // Predictions from the histories, residuals.
    int64_t e[2] = {a[0], a[1]};
    for (RefHybridPass& p : passes) {
      p.pa = ref_hybrid_pred(p.wa, p.ha[ring], wide);
      e[0] = ref_wrap(e[0] - p.pa);
      if (!mono) {
        p.pb = ref_hybrid_pred(p.wb, p.hb[ring], wide);
        e[1] = ref_wrap(e[1] - p.pb);
      }
    }
    int64_t q[2] = {0, 0};
    for (int c = 0; c < channels; ++c) {
      q[c] = o.fast_words ? ref_send_fast_truncated(fast_words, main, int32_t(e[c]), c, o.hybrid_bits)
                          : ref_send_hybrid(words, main, corr, int32_t(e[c]), c);
    }
    // Backwards through the passes, on the reconstructed residuals.
    for (size_t k = passes.size(); k-- > 0;) {
      RefHybridPass& p = passes[k];
      const int store = ((ring + p.term) % 8 + 8) % 8;
      ref_adapt(p.wa, p.ha[ring], q[0], weight_min, weight_max);
      q[0] = ref_wrap(q[0] + p.pa);
      p.ha[store] = q[0];
      if (!mono) {
        ref_adapt(p.wb, p.hb[ring], q[1], weight_min, weight_max);
        q[1] = ref_wrap(q[1] + p.pb);
        p.hb[store] = q[1];
      }
    }
    ring = (ring + 1) % 8;

    if (shape)
      for (int c = 0; c < channels; ++c) shape_error[c] = ref_wrap(q[c] - a[c]);
    int64_t r[2] = {q[0], q[1]};
    if (joint) {
      const int64_t sum = ref_wrap(q[1] * 2 + (q[0] & 1));
      r[0] = ref_wrap(sum + q[0]) >> 1;
      r[1] = ref_wrap(sum - q[0]) >> 1;
    }
    for (int c = 0; c < channels; ++c) {
      crc = ref_wrap_u(crc * 3 + uint64_t(r[c]));
      out.reconstructed.push_back(int32_t(r[c]));
    }

    if (noise) {
      const int noise_shift = three ? o.shift : 0;
      double energy;
      const double e0 = double(ref_wrap(r[0] * (int64_t(1) << noise_shift) - source[0]));
      if (mono) {
        energy = e0 * e0;
      } else {
        const double e1 = double(ref_wrap(r[1] * (int64_t(1) << noise_shift) - source[1]));
        energy = (e0 * e0 + e1 * e1) * 0.5;
      }
      call_sum += energy;
      out.noise_level = out.noise_level * 0.99 + energy * 0.01;
      if (out.noise_level > out.noise_peak) out.noise_peak = out.noise_level;
    }
    if (++frames_in_call == o.block_frames) {
      out.noise_total += call_sum;
      call_sum = 0;
      frames_in_call = 0;
    }
  }
  if (frames_in_call != 0) out.noise_total += call_sum;

  out.main = ref_bytes(main);
  out.correction = ref_bytes(corr);
  out.crc = uint32_t(crc);
  out.source_crc = uint32_t(source_crc);
  return out;
}
