#include "port/game/core/util/keyed_registry.h"

namespace {
const GuestGlobal<be<u32>> g_keyed_registry_root("KeyedRegistryRoot");
}  // namespace

be<u32>& KeyedRegistryRoot() { return g_keyed_registry_root.get(); }

// guest 0x8242C1B0
u32 KeyedRegistry::Find(u32 key) {
  u32 node = KeyedRegistryRoot();
  // Data-built trees can be broken; a walk deeper than any sound tree stops.
  for (u32 depth = 0; node != 0 && depth < kMaxKeyedTreeDepth; ++depth) {
    const auto& n = *Translate<KeyedRegistryNode>(node);
    const u32 k = n.key;
    if (k == key) {
      return node - kKeyedRegistryNodeOffset;
    }
    node = k > key ? u32{n.left} : u32{n.right};
  }
  return 0;
}
GUEST_FUNCTION(0x8242C1B0, KeyedRegistry::Find);

// guest 0x8242B9C0
u32 BinarySearchTableChain(u32 head, u32 key) {
  u32 table = head != 0 ? Load<u32>(head) : 0u;
  for (u32 visited = 0; table != 0 && visited < kMaxTableChainLength; ++visited) {
    const s32 count = Load<s32>(table + 8);
    s32 low = 0;
    s32 high = count > 0 ? count - 1 : -1;  // a table without records is skipped
    while (high >= low) {
      const s32 mid = low + (high - low) / 2;
      const u32 pair = table + 12 + static_cast<u32>(mid) * 8;
      const u32 k = Load<u32>(pair);
      if (k < key) {
        low = mid + 1;
      } else if (k > key) {
        high = mid - 1;
      } else {
        return Load<u32>(pair + 4);
      }
    }
    table = Load<u32>(table);
  }
  return 0;
}
GUEST_FUNCTION(0x8242B9C0, BinarySearchTableChain);
