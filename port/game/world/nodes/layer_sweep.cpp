// The contact sweep over the per-layer cell lists the roaming nodes linked
// themselves into this frame.
#include "port/game/world/nodes/type_node_set.h"

void TypeNodeSet::SweepLayers(u32 set) { SweepLayersWith(set, &FlagFollowers); }

void TypeNodeSet::SweepLayersWith(u32 set, ContactTest test) {
  TypeNodeSet& s = NodeSet(set);
  const s32 cells = s.grid.cellCount;
  for (u32 layer = 0; layer < kLayerCount; ++layer) {
    const s32 listed = s.gridOccupiedCount[layer];
    s.gridOccupiedCount[layer] = 0;
    const u32 heads = s.gridCells[layer];
    const u32 occupied = s.gridOccupied[layer];
    if (heads == 0 || occupied == 0) {
      continue;
    }
    // The occupied list holds each cell once per frame at most.
    const s32 n = listed < cells ? listed : cells;
    for (s32 u = 0; u < n; ++u) {
      const s32 c = Load<s32>(occupied + static_cast<u32>(u) * 4);
      if (c < 0 || c >= cells) {
        continue;
      }
      const u32 slot = heads + static_cast<u32>(c) * 4;
      const u32 head = Load<u32>(slot);
      // Cleared before the neighbours are looked at, so that a pair of
      // occupied neighbours meets once, from whichever is listed first.
      Store<u32>(slot, 0);
      if (head == 0) {
        continue;
      }
      test(set, head, head);
      for (u32 d = 0; d < 6; ++d) {
        const s32 c2 = s.grid.neighbourOffsets[d] + c;
        if (c2 < 0 || c2 >= cells) {
          continue;
        }
        const u32 other = Load<u32>(heads + static_cast<u32>(c2) * 4);
        if (other != 0) {
          test(set, head, other);
        }
      }
    }
  }
}
