#pragma once

// The debug drawer's world lines as tests read them: one slot's vertex
// pairs with their colours.

#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

struct DebugLineRecord {
  tol::f32 start[3];
  tol::f32 end[3];
  tol::u32 startColor;
  tol::u32 endColor;
};

struct DebugLines {
  tol::u32 count = 0;  // lines, not vertices
  std::vector<DebugLineRecord> lines;
};

// Gives the world line list its storage when start-up has not (the rest of
// the drawer stays as it is) and empties the current slot.
void PrepareDebugLines();
// The lines of the current slot.
DebugLines ReadDebugLines();
// The lines of one slot.
DebugLines ReadDebugLines(tol::u32 slot);

}  // namespace orv::testing
