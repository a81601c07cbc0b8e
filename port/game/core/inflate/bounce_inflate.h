#pragma once

// zlib's inflation into guest memory, as the loaders of compressed data
// share it. Destinations that the graphics side owns (allocator B's memory)
// are written only by copies out of a host bounce buffer, so the inflater
// never reads back from them: round after round fills the bounce buffer and
// copies what it produced on, for as long as a round fills the whole
// buffer (zlib then may hold more output), never past the destination's end.

#include <zlib.h>

#include <span>

#include "port/generated/default/orvendrake_pch.h"

struct InflateProgress {
  bool ended = false;   // zlib reported the stream's end
  bool failed = false;  // damaged data, or more output than the destination holds
};

// Inflates the input the stream holds into its own output until the input
// is used up, the output is full, the stream ends, the data is damaged or
// no more progress is made.
void InflateHeld(z_stream& stream, InflateProgress& progress);

// Inflates the input the stream holds through `bounce` into guest memory at
// `cursor` (advanced by what was copied), never past `end`.
void InflateThroughBounce(z_stream& stream, std::span<u8> bounce, u32& cursor, u32 end, InflateProgress& progress);
