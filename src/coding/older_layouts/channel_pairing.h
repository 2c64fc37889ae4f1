// Channel words of older stereo streams (decoder only).
//
// Streams written without cross-channel prediction (no FLAG_CROSS_DECORR)
// carry each stereo frame as two words w0, w1 that hold one of several
// channel pairs: left/right, right/left, side/mid, side/left or side/right.
// The pair is chosen per frame from running magnitude averages of the
// residual left, right, mid and side values of earlier frames, so both
// sides know it before the words arrive. With FLAG_NEW_CODING (adaptive
// words) the choice prefers the smallest of several sums; with block Rice
// words w0 is always side.
//
// Contract
// - The averages (the context's PairAverages)
//   start at 0 and move after every frame as A + |x| - (A >> 8); they work
//   on residuals, before any inverse prediction.
// - The pair handed on is (side, mid) under FLAG_JOINT_STEREO, else
//   (left, right), ready for the inverse prediction stages.
// - Returns false when the channel 0 word is WORD_END (the channel 1 word is
//   not tested); the averages are then left as they were.
#pragma once

#include <cstdint>

#include "coding/stream_context.h"

enum class ChannelPair { left_right, right_left, side_mid, side_left, side_right };

// The pair that the next frame's words hold.
ChannelPair older_channel_pair(const PairAverages& avg, bool adaptive);

// Reads one frame's two words (adaptive or block Rice, see older_words.h)
// and hands on the pair for the inverse prediction.
bool get_older_pair(WordState::Lossless& ws, BitBuffer& bb, PairAverages& avg, bool adaptive, bool zero_runs,
                    bool joint, int32_t& a, int32_t& b);

// The two words of a stereo frame of an older stream: plain channel words
// when `plain_words` (FLAG_CROSS_DECORR), else the older pairs. False when
// the channel 0 word is WORD_END.
bool get_older_stereo_words(WordState::Lossless& ws, BitBuffer& bb, PairAverages& avg, bool adaptive,
                            bool zero_runs, bool plain_words, bool joint, int32_t& a, int32_t& b);
