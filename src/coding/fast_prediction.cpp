/*
 * Turns sample frames into prediction residuals and back for the very fast and fast lossless
 * modes, with one packing and one unpacking loop per mode. The public functions read the stream
 * shape from the plan and run the loop instance built for it. A loop copies predictor state and
 * word averages into locals, works frame by frame and stores them back at the end, so successive
 * calls carry on one stream. Packing and unpacking must step this state identically and in the
 * same word order, or every later frame decodes wrongly.
 */
#include "coding/fast_prediction.h"

#include <cassert>

#include "coding/coding_mode.h"
#include "coding/fast_words.h"
#include "coding/loop_table.h"
#include "coding/raw_bits.h"

namespace {

// Residuals and histories wrap around in 32 bits (a damaged stream can
// drive them anywhere).
inline int32_t add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
// Signed overflow would be undefined, hence the unsigned detour; a wrapped subtraction is still
// undone exactly by the matching add.
inline int32_t sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

using FastChannel = PredictorState::Fast;

// ---- very fast ------------------------------------------------------------

template <bool Stereo, bool Raw>
[[gnu::flatten]] void pack_very_fast_loop(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  BitPacker bb = bit_packer_begin(ctx.main);
  int32_t last_l = ctx.pred_state.very_fast[0].last, delta_l = ctx.pred_state.very_fast[0].delta;
  int32_t last_r = ctx.pred_state.very_fast[1].last, delta_r = ctx.pred_state.very_fast[1].delta;
  int32_t avg0 = ctx.words.fast.fast_avg[0], avg1 = ctx.words.fast.fast_avg[1];
  for (uint32_t i = 0; i < frames; ++i) {
    if constexpr (Stereo) {
      // The residual is taken before the state moves. With last 100, delta 5 and sample 107, e is
      // 2; delta then becomes 7 and last 107, the sample itself.
      int32_t e_l = sub(sub(values[2 * i], delta_l), last_l);
      int32_t e_r = sub(sub(values[2 * i + 1], delta_r), last_r);
      // The shift drops the low bit of the sum, which is no loss: sum and difference have the same
      // parity, so the second word still carries it. Residuals 5 and 2 go out as 3 and 3.
      send_word_fast(bb, avg0, add(e_l, e_r) >> 1);
      send_word_fast(bb, avg1, sub(e_l, e_r));
      delta_l = add(delta_l, e_l);
      last_l = add(last_l, delta_l);
      delta_r = add(delta_r, e_r);
      last_r = add(last_r, delta_r);
      // One field per frame serves both channels. Without Raw this statement is discarded at
      // compile time, so a null pointer is never read.
      if constexpr (Raw) send_raw_plain(bb, raw[i], 8);
    } else {
      int32_t e = sub(sub(values[i], delta_l), last_l);
      send_word_fast(bb, avg0, e);
      delta_l = add(delta_l, e);
      last_l = add(last_l, delta_l);
      if constexpr (Raw) send_raw_plain(bb, raw[i], 4);
    }
  }
  bit_packer_end(bb);
  ctx.pred_state.very_fast[0] = {last_l, delta_l};
  // In a mono stream these locals were never changed, so the second channel's state goes back as
  // it came.
  ctx.pred_state.very_fast[1] = {last_r, delta_r};
  ctx.words.fast.fast_avg[0] = avg0, ctx.words.fast.fast_avg[1] = avg1;
}

// Mirrors the packing loop: each residual is added to delta, and delta to last, which is then the
// output sample. Returns the index of the frame it stopped at, which equals the frames completed.
template <bool Stereo, bool Raw>
[[gnu::flatten]] uint32_t unpack_very_fast_loop(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  BitUnpacker bb = bit_unpacker_begin(ctx.main);
  int32_t last_l = ctx.pred_state.very_fast[0].last, delta_l = ctx.pred_state.very_fast[0].delta;
  int32_t last_r = ctx.pred_state.very_fast[1].last, delta_r = ctx.pred_state.very_fast[1].delta;
  int32_t avg0 = ctx.words.fast.fast_avg[0], avg1 = ctx.words.fast.fast_avg[1];
  uint32_t i = 0;
  for (; i < frames; ++i) {
    int32_t w0 = get_word_fast(bb, avg0);
    // Leaving here, before delta and last are touched, keeps the predictor as the last completed
    // frame left it.
    if (w0 == WORD_END) break;
    if constexpr (Stereo) {
      int32_t d = get_word_fast(bb, avg1);
      // Puts back the bit lost in the mid word. Words 3 and 3 give sum 6 + 1 = 7, then residuals
      // (7 + 3) >> 1 = 5 and (7 - 3) >> 1 = 2.
      int32_t sum = add(int32_t(uint32_t(w0) << 1), d & 1);
      int32_t e_l = add(sum, d) >> 1;
      int32_t e_r = sub(sum, d) >> 1;
      // Delta must be updated first, since last advances by the new delta.
      delta_l = add(delta_l, e_l);
      last_l = add(last_l, delta_l);
      delta_r = add(delta_r, e_r);
      last_r = add(last_r, delta_r);
      values[2 * i] = last_l;
      values[2 * i + 1] = last_r;
      if constexpr (Raw) raw[i] = uint8_t(get_raw_plain(bb, 8));
    } else {
      delta_l = add(delta_l, w0);
      last_l = add(last_l, delta_l);
      values[i] = last_l;
      if constexpr (Raw) raw[i] = uint8_t(get_raw_plain(bb, 4));
    }
  }
  bit_unpacker_end(bb);
  ctx.pred_state.very_fast[0] = {last_l, delta_l};
  ctx.pred_state.very_fast[1] = {last_r, delta_r};
  ctx.words.fast.fast_avg[0] = avg0, ctx.words.fast.fast_avg[1] = avg1;
  return i;
}

// ---- fast -----------------------------------------------------------------

template <bool Stereo, bool Raw>
[[gnu::flatten]] void pack_fast_loop(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  BitPacker bb = bit_packer_begin(ctx.main);
  FastChannel left = ctx.pred_state.fast[0], right = ctx.pred_state.fast[1];
  int32_t avg0 = ctx.words.fast.fast_avg[0], avg1 = ctx.words.fast.fast_avg[1];
  int32_t avg_mid = ctx.averages.mid, avg_left = ctx.averages.left, avg_right = ctx.averages.right;
  int32_t raw_last = ctx.raw_last, raw_repeats = ctx.raw_repeats;
  for (uint32_t i = 0; i < frames; ++i) {
    if constexpr (Stereo) {
      int32_t x_l = values[2 * i], x_r = values[2 * i + 1];
      // Prediction must precede the update, which overwrites last and delta. With last 100, delta
      // 10 and weight 128 the prediction is 100 + (1408 >> 8) = 105; sample 107 leaves e = 2, and
      // the weight rises to 129.
      int32_t e_l = sub(x_l, fast_channel_predict(left));
      int32_t e_r = sub(x_r, fast_channel_predict(right));
      fast_channel_update(left, x_l, e_l);
      fast_channel_update(right, x_r, e_r);
      int32_t mid = add(e_l, e_r) >> 1;
      // Second word: mid, unless a plain channel's average has fallen below
      // mid's; then the plain channel with the smaller average (left on a tie).
      int32_t second = mid;
      // The averages cover only earlier frames, so the decoder can repeat the choice without a
      // flag. With mid 50, left 40 and right 60, mid exceeds left and e_l is sent.
      if (avg_mid > avg_right || avg_mid > avg_left) second = avg_left > avg_right ? e_r : e_l;
      send_word_fast(bb, avg0, sub(e_l, e_r));
      send_word_fast(bb, avg1, second);
      // All three averages move every frame, whichever word was sent, and only after the choice.
      avg_mid = pair_average_step(avg_mid, mid);
      avg_left = pair_average_step(avg_left, e_l);
      avg_right = pair_average_step(avg_right, e_r);
      if constexpr (Raw) send_raw_repeat(bb, raw[i], 8, raw_last, raw_repeats);
    } else {
      int32_t x = values[i];
      int32_t e = sub(x, fast_channel_predict(left));
      fast_channel_update(left, x, e);
      send_word_fast(bb, avg0, e);
      if constexpr (Raw) send_raw_repeat(bb, raw[i], 4, raw_last, raw_repeats);
    }
  }
  bit_packer_end(bb);
  ctx.pred_state.fast[0] = left;
  ctx.pred_state.fast[1] = right;
  ctx.words.fast.fast_avg[0] = avg0, ctx.words.fast.fast_avg[1] = avg1;
  ctx.averages.mid = avg_mid, ctx.averages.left = avg_left, ctx.averages.right = avg_right;
  ctx.raw_last = raw_last, ctx.raw_repeats = raw_repeats;
}

// Inverts the fast packing loop. Residuals have to be recovered first, because both the averages
// and the weight updates depend on them.
template <bool Stereo, bool Raw>
[[gnu::flatten]] uint32_t unpack_fast_loop(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  BitUnpacker bb = bit_unpacker_begin(ctx.main);
  FastChannel left = ctx.pred_state.fast[0], right = ctx.pred_state.fast[1];
  int32_t avg0 = ctx.words.fast.fast_avg[0], avg1 = ctx.words.fast.fast_avg[1];
  int32_t avg_mid = ctx.averages.mid, avg_left = ctx.averages.left, avg_right = ctx.averages.right;
  int32_t raw_last = ctx.raw_last, raw_repeats = ctx.raw_repeats;
  uint32_t i = 0;
  for (; i < frames; ++i) {
    int32_t w0 = get_word_fast(bb, avg0);
    if (w0 == WORD_END) break;
    if constexpr (Stereo) {
      int32_t side = w0;
      int32_t w1 = get_word_fast(bb, avg1);
      int32_t e_l, e_r;
      // Must select the same case as the encoder, ties included: equal left and right averages
      // mean the left residual.
      if (avg_right < avg_mid || avg_left < avg_mid) {
        if (avg_right < avg_left) {
          e_r = w1;
          // The first word is left minus right, so either residual yields the other: side 3 with
          // e_r 2 gives e_l 5.
          e_l = add(side, e_r);
        } else {
          e_l = w1;
          e_r = sub(e_l, side);
        }
      } else {
        // The second word is mid here, and side supplies its missing low bit.
        int32_t sum = add(int32_t(uint32_t(w1) << 1), side & 1);
        e_l = add(sum, side) >> 1;
        e_r = sub(sum, side) >> 1;
      }
      // Mid is recomputed even when it was not sent, to match the encoder's average.
      avg_mid = pair_average_step(avg_mid, add(e_l, e_r) >> 1);
      avg_left = pair_average_step(avg_left, e_l);
      avg_right = pair_average_step(avg_right, e_r);
      int32_t x_l = add(e_l, fast_channel_predict(left));
      int32_t x_r = add(e_r, fast_channel_predict(right));
      fast_channel_update(left, x_l, e_l);
      fast_channel_update(right, x_r, e_r);
      values[2 * i] = x_l;
      values[2 * i + 1] = x_r;
      if constexpr (Raw) raw[i] = uint8_t(get_raw_repeat(bb, 8, raw_last, raw_repeats));
    } else {
      int32_t x = add(w0, fast_channel_predict(left));
      // In mono the word is the residual itself, so it drives the weight step directly.
      fast_channel_update(left, x, w0);
      values[i] = x;
      if constexpr (Raw) raw[i] = uint8_t(get_raw_repeat(bb, 4, raw_last, raw_repeats));
    }
  }
  bit_unpacker_end(bb);
  ctx.pred_state.fast[0] = left;
  ctx.pred_state.fast[1] = right;
  ctx.words.fast.fast_avg[0] = avg0, ctx.words.fast.fast_avg[1] = avg1;
  ctx.averages.mid = avg_mid, ctx.averages.left = avg_left, ctx.averages.right = avg_right;
  ctx.raw_last = raw_last, ctx.raw_repeats = raw_repeats;
  return i;
}

// The loops by stream shape, for loop_table.h.
template <bool Stereo, bool Raw>
struct PackVeryFast {
  // A function template cannot be a template argument, so a class template holding the loop's
  // address stands in for it.
  static constexpr auto run = &pack_very_fast_loop<Stereo, Raw>;
};
template <bool Stereo, bool Raw>
struct UnpackVeryFast {
  static constexpr auto run = &unpack_very_fast_loop<Stereo, Raw>;
};
template <bool Stereo, bool Raw>
struct PackFast {
  static constexpr auto run = &pack_fast_loop<Stereo, Raw>;
};
template <bool Stereo, bool Raw>
struct UnpackFast {
  static constexpr auto run = &unpack_fast_loop<Stereo, Raw>;
};

}  // namespace

void pack_very_fast(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  const CodingPlan& s = ctx.plan;
  assert(!s.raw_bits || raw != nullptr);
  // Shape is settled once per call, leaving no stereo or raw test inside the loop.
  loop_for<PackVeryFast>(s.stereo, s.raw_bits)(ctx, values, raw, frames);
}

uint32_t unpack_very_fast(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  const CodingPlan& s = ctx.plan;
  assert(!s.raw_bits || raw != nullptr);
  // On an early stop, only the frames counted in the result have been written to the output.
  return loop_for<UnpackVeryFast>(s.stereo, s.raw_bits)(ctx, values, raw, frames);
}

void pack_fast(StreamContext& ctx, const int32_t* values, const uint8_t* raw, uint32_t frames) {
  const CodingPlan& s = ctx.plan;
  assert(!s.raw_bits || raw != nullptr);
  loop_for<PackFast>(s.stereo, s.raw_bits)(ctx, values, raw, frames);
}

uint32_t unpack_fast(StreamContext& ctx, int32_t* values, uint8_t* raw, uint32_t frames) {
  const CodingPlan& s = ctx.plan;
  assert(!s.raw_bits || raw != nullptr);
  return loop_for<UnpackFast>(s.stereo, s.raw_bits)(ctx, values, raw, frames);
}
