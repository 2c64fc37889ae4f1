// What the library's own tests may set on a decoder beyond the public
// interface; not exported from the shared library.
#pragma once

#include <cstdint>

#include "tarsel/tarsel.h"

// Takes snapshots every `interval` frames from now on (the public default is
// TARSEL_SNAPSHOT_INTERVAL): so that small test streams pass many of them.
// Only right after the open, while the decoder stands at frame 0.
void tarsel_decoder_set_snapshot_interval(TarselDecoder* decoder, uint64_t interval);
// Snapshots held now.
size_t tarsel_decoder_snapshot_count(const TarselDecoder* decoder);
