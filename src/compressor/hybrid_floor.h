// The lowest rate a hybrid stream reaches for a source. Every main-stream
// word carries its quotient in unary and its sign whatever the budget, and
// the budget pays for refinement bits only beyond that: the hybrid word
// coder starts from the per-channel target less a fixed allowance of 3 bits
// a word, and its credit, settled every frame, is held at 0 from below. The
// step that its averages keep, about a third of the recent mean magnitude,
// makes the quotient and the sign cost about those 3 bits. A target under 3
// bits per sample per channel therefore leaves no refinement bits at a
// steady level, and the stream comes out at the floor whatever was asked:
// about 265 kbit/s for CD stereo (44100 Hz), 576 kbit/s for 96 kHz stereo.
// Pure functions; the front end says when a -b rate is below the floor.
#pragma once

#include <cstdint>

// The allowance that the hybrid word coder takes from every word's target,
// in 1/256 bit per sample per channel (768: 3 bits), as its reset sets it.
int32_t hybrid_floor_bits();

// Whether a stream's target (its header's hybrid_bits, a whole frame's in
// 1/256 bit) is below the floor, as the coder splits it over `channels`.
bool hybrid_target_below_floor(int16_t hybrid_bits, uint16_t channels);

// The floor in kbit/s for `channels` at `sample_rate`.
double hybrid_floor_kbps(uint16_t channels, uint32_t sample_rate);
