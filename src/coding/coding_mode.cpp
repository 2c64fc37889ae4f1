/*
 * Narrows a header down by version, then hybrid_bits, then flags; the first match returns, so each
 * test relies on what earlier ones ruled out.
 */
#include "coding/coding_mode.h"

CodingMode coding_mode(const StreamHeader& header) {
  if (header.version == 1 || header.version == 2) return CodingMode::legacy;
  if (header.version != 3) return CodingMode::none;
  const uint32_t flags = header.flags;
  if (header.hybrid_bits != 0) {
    if (flags & FLAG_FAST) return CodingMode::hybrid_very_fast;
    if (flags & (FLAG_PASSES | FLAG_NEW_CODING)) return CodingMode::hybrid_passes;
    return CodingMode::hybrid_fast;
  }
  if (flags & FLAG_FAST) return CodingMode::very_fast;
  if (!(flags & FLAG_PASSES)) return CodingMode::fast;
  // Mono has no other channel to predict from, so it needs no FLAG_CROSS_DECORR: FLAG_PASSES,
  // FLAG_NEW_CODING and FLAG_TERMS_7 alone give older_cascade in stereo, cascade with FLAG_MONO.
  const bool current =
      (flags & FLAG_NEW_CODING) && (flags & FLAG_TERMS_7) && ((flags & FLAG_MONO) || (flags & FLAG_CROSS_DECORR));
  if (flags & FLAG_TERMS_18) return current ? CodingMode::passes : CodingMode::older_passes;
  return current ? CodingMode::cascade : CodingMode::older_cascade;
}
