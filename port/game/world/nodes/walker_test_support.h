#pragma once

// What the walkers' tests share: image constants and tuning words that fit
// the grid's geometry, a walker record, and a frame driver.

#include <functional>

#include "port/game/world/nodes/node_test_support.h"

namespace walker_test {

// The direction table of the grid: per direction the offset from a cell's
// centre to the middle of its side, then the unit vector towards the
// neighbour, headings in the family's convention (direction 0 up, each next
// one a sixth of a turn further).
void SetDirectionTable();
// The movement and state tuning words, the family's game data the image
// holds: slack, radius, turn speed and side offset by turn size, and the
// single words, all consistent with cells one unit apart.
void SetWalkerTuning();
// The route solve's two tables, as the solve requires them.
void SetRouteTables();
// All three.
void SetWalkerWorld();

// Writes both records of a roaming leaf class's table: base speed, spin rate
// and follow distance, then the record part (link range, area scale,
// radius) at +20.
void SetWalkerRecords(u8* table, u32 record_size, f32 speed, f32 follow, f32 radius);

// The heading of a direction 0..5.
f32 HeadingOf(u32 direction);

// Runs the set's frame `frames` times at `dt`; the set's update runs every
// walker through its class table. `after` sees each frame's index.
void RunFrames(u32 set, int frames, f32 dt, const std::function<void(int)>& after = {});

}  // namespace walker_test
