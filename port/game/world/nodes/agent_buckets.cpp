// The per-cell buckets roaming nodes register in every update, and the pair
// test over them that flags the node close behind another heading the same
// way.
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

TypeNodeVariant& Agent(u32 node) { return NodeAs<TypeNodeVariant>(node); }

u32 Next(u32 agent) { return Agent(agent).cellListNext; }

bool InBucket(u32 head, u32 agent) {
  for (u32 n = head; n != 0; n = Next(n)) {
    if (n == agent) {
      return true;
    }
  }
  return false;
}

}  // namespace

void TypeNodeSet::AddToBucket(u32 set, u32 agent, s32 cell, u32 plane) {
  TypeNodeSet& s = NodeSet(set);
  if (cell < 0 || cell >= s.grid.cellCount || plane >= kLayerCount) {
    return;
  }
  if (s.cellFlags == 0 || s.gridCells[plane] == 0) {
    return;  // no cells allocated
  }
  if ((Load<u8>(s.cellFlags + static_cast<u32>(cell)) & cell_flag::kLocked) != 0) {
    return;
  }
  const u32 slot = s.gridCells[plane] + static_cast<u32>(cell) * 4;
  const u32 head = Load<u32>(slot);
  // A node registered twice would close the bucket into a ring, and the
  // pair test would never end.
  if (InBucket(head, agent)) {
    return;
  }
  Agent(agent).cellListNext = head;
  Store<u32>(slot, agent);
  if (head == 0) {
    const s32 used = s.gridOccupiedCount[plane];
    // Each cell is listed once per emptying of the buckets.
    if (!GuestCheck(used >= 0 && used < s.grid.cellCount)) {
      return;
    }
    Store<s32>(s.gridOccupied[plane] + static_cast<u32>(used) * 4, cell);
    s.gridOccupiedCount[plane] = used + 1;
  }
}

void TypeNodeSet::FlagFollowers(u32 /*set*/, u32 first, u32 second) {
  if (!GuestCheck(first != 0)) {
    return;
  }
  // The follow distance is the first node's; a node without a record has
  // none to compare with.
  const u32 params = Agent(first).variantRecord;
  if (params == 0) {
    return;
  }
  const f32 reach = Load<f32>(params + 16);
  const f32 reach2 = reach * reach;
  const bool same = first == second;
  for (u32 a = first; a != 0; a = Next(a)) {
    TypeNodeVariant& na = Agent(a);
    for (u32 b = same ? Next(a) : second; b != 0; b = Next(b)) {
      TypeNodeVariant& nb = Agent(b);
      const f32 dot = nb.mid.root.angleSin * na.mid.root.angleSin + nb.mid.root.angleCos * na.mid.root.angleCos;
      if (dot <= FamilyZero) {
        continue;  // not heading the same way
      }
      const f32 dx = na.mid.root.posX - nb.mid.root.posX;
      const f32 dy = na.mid.root.posY - nb.mid.root.posY;
      if (dy * dy + dx * dx > reach2) {
        continue;
      }
      // Who is behind is judged along the heading of the node at the higher
      // address, so a pair gives one answer whichever bucket holds which.
      if (a < b) {
        const f32 p = dy * nb.mid.root.angleSin + dx * nb.mid.root.angleCos;
        (p < FamilyZero ? na : nb).stepMark = 1;
      } else {
        const f32 p = dy * na.mid.root.angleSin + dx * na.mid.root.angleCos;
        (p <= FamilyZero ? na : nb).stepMark = 1;
      }
    }
  }
}
