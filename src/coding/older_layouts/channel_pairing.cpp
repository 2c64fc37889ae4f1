/*
 * Turns the two words of an older stereo frame into the pair the inverse prediction expects. The
 * pair is picked from the averages before either word is read, then undone to left and right, from
 * which all four averages move. Frames must therefore be read in stream order with the same
 * PairAverages.
 */
#include "coding/older_layouts/channel_pairing.h"

#include "coding/adaptive_weight.h"
#include "coding/joint_stereo.h"
#include "coding/older_layouts/older_words.h"

ChannelPair older_channel_pair(const PairAverages& avg, bool adaptive) {
  const int32_t al = avg.left, ar = avg.right, am = avg.mid, as = avg.side;
  if (!adaptive) {
    // w0 is side here, so only w1's partner is chosen: the smallest average, ties going to mid,
    // then left.
    if (am <= ar && am <= al) return ChannelPair::side_mid;
    return al <= ar ? ChannelPair::side_left : ChannelPair::side_right;
  }
  const bool plain_smaller = wrap_add(al, ar) < wrap_add(am, as);
  // With left 10, right 20, mid 12 and side 15, the sum 30 is not below 27 and mid is not below
  // 10, giving side_left.
  if (ar > al) {
    if (plain_smaller && ar < as) return ChannelPair::right_left;
    return am < al ? ChannelPair::side_mid : ChannelPair::side_left;
  }
  if (plain_smaller && al < as) return ChannelPair::left_right;
  return am < ar ? ChannelPair::side_mid : ChannelPair::side_right;
}

bool get_older_pair(WordState::Lossless& ws, BitBuffer& bb, PairAverages& avg, bool adaptive, bool zero_runs,
                    bool joint, int32_t& a, int32_t& b) {
  const ChannelPair pair = older_channel_pair(avg, adaptive);
  const int32_t w0 = get_older_word(ws, bb, 0, adaptive, zero_runs);
  if (w0 == WORD_END) return false;
  const int32_t w1 = get_older_word(ws, bb, 1, adaptive, zero_runs);

  int32_t left = 0, right = 0;
  switch (pair) {
    case ChannelPair::left_right: left = w0, right = w1; break;
    case ChannelPair::right_left: right = w0, left = w1; break;
    case ChannelPair::side_mid: joint_stereo_inverse(w0, w1, left, right); break;
    // Side is left - right: side 3 with left 10 gives right 7.
    case ChannelPair::side_left: left = w1, right = wrap_sub(w1, w0); break;
    case ChannelPair::side_right: right = w1, left = wrap_add(w1, w0); break;
  }
  const int32_t side = wrap_sub(left, right);
  const int32_t half_sum = wrap_add(left, right) >> 1;
  avg.mid = pair_average_step(avg.mid, half_sum);
  avg.left = pair_average_step(avg.left, left);
  avg.right = pair_average_step(avg.right, right);
  avg.side = pair_average_step(avg.side, side);
  if (joint) {
    a = side, b = half_sum;
  } else {
    a = left, b = right;
  }
  return true;
}

bool get_older_stereo_words(WordState::Lossless& ws, BitBuffer& bb, PairAverages& avg, bool adaptive,
                            bool zero_runs, bool plain_words, bool joint, int32_t& a, int32_t& b) {
  if (!plain_words) return get_older_pair(ws, bb, avg, adaptive, zero_runs, joint, a, b);
  // Plain words leave the averages untouched and ignore `joint`.
  a = get_older_word(ws, bb, 0, adaptive, zero_runs);
  if (a == WORD_END) return false;
  b = get_older_word(ws, bb, 1, adaptive, zero_runs);
  return true;
}
