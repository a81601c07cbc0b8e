#include "testing/debug_lines.h"

#include "port/game/core/containers/engine_lists.h"
#include "port/game/render/draw/debug_draw.h"

namespace orv::testing {

void PrepareDebugLines() {
  if (Load<u32>(kDebugWorldLines + 8) == 0) {
    DebugVertexList::Init(kDebugWorldLines);
  }
  DebugDraw::ResetSlot(Load<u32>(kDebugCurrentSlot));
}

DebugLines ReadDebugLines() { return ReadDebugLines(Load<u32>(kDebugCurrentSlot)); }

DebugLines ReadDebugLines(tol::u32 slot) {
  DebugLines out;
  const DebugVertexList& l = *Translate<DebugVertexList>(kDebugWorldLines);
  const u32 data = slot == 0 ? l.firstHalf.value() : l.secondHalf.value();
  if (slot > 1 || data == 0) {
    return out;
  }
  out.count = l.drawer[slot] / 2;
  for (u32 i = 0; i < out.count; ++i) {
    const DebugVertex* v = Translate<DebugVertex>(data + 32 * i);
    out.lines.push_back({{v[0].x, v[0].y, v[0].z}, {v[1].x, v[1].y, v[1].z}, v[0].colour, v[1].colour});
  }
  return out;
}

}  // namespace orv::testing
