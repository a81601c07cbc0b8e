/*
 * Finds live objects by a 32-bit key and acts on what it finds. Tree work goes to AvlTree with the
 * address of the one root slot, and Find turns the node it gets back into its object. The calls by
 * identifier and the two native helpers start with Find and answer 0 on a miss. Definition lookups
 * use a separate chain of sorted tables, which SearchKeyedTableChain searches one table at a time.
 */
#include "port/game/core/registry/keyed_registry.h"

#include "port/game/core/classes/guest_code_call.h"

// Refers to the live word in guest memory, so writing through it replaces the tree's root.
be<u32>& KeyedRegistryRoot() { return *Translate<be<u32>>(KeyedRegistry::kRootSlot); }

// guest 0x821360D0
u32 KeyedRegistry::Insert(u32 node) { return static_cast<u32>(AvlTree::Insert(kRootSlot, node)); }
GUEST_FUNCTION(0x821360D0, KeyedRegistry::Insert);

// guest 0x821361A0
u32 KeyedRegistry::Remove(u32 node) { return static_cast<u32>(AvlTree::Remove(kRootSlot, node)); }
GUEST_FUNCTION(0x821361A0, KeyedRegistry::Remove);

// Passes the root slot's address rather than the root, because a rotation at the top changes which
// node is the root.
void KeyedRegistry::Rebalance(u32 node) { AvlTree::Rebalance(kRootSlot, node); }

// guest 0x8242C1B0
u32 KeyedRegistry::Find(u32 key) {
  u32 node = AvlTree::Find(kRootSlot, key);
  // The test for 0 is needed because a miss minus 4 would become 0xFFFFFFFC.
  return node != 0 ? node - kNodeOffset : 0;
}
GUEST_FUNCTION(0x8242C1B0, KeyedRegistry::Find);

// guest 0x8242C5D0
u32 KeyedRegistry::DestroyByKey(u32 key) {
  if (u32 object = Find(key); object != 0) {
    // The operation at byte 12 runs before the one at byte 0. The object's memory must stay
    // readable after both, as its node may still be in the tree for the Remove below.
    CallClassSlotIfKnown(object, 12);
    CallClassSlotIfKnown(object, 0, 0u);
  }
  // Searched again: the two operations may already have unregistered it.
  return Remove(AvlTree::Find(kRootSlot, key));
}
GUEST_FUNCTION(0x8242C5D0, KeyedRegistry::DestroyByKey);

u32 SearchKeyedTableChain(u32 head, u32 key, u32 record_size) {
  // head is the address of the word that holds the first table, so a head of 0 and a word of 0
  // both mean no tables.
  u32 table = head != 0 ? Load<u32>(head) : 0u;
  for (u32 visited = 0; table != 0 && visited < kMaxTableChainLength; ++visited) {
    const s32 count = Load<s32>(table + kKeyedTableCount);
    s32 low = 0;
    s32 high = count > 0 ? count - 1 : -1;  // a table without records is skipped
    while (high >= low) {
      const s32 mid = low + (high - low) / 2;
      // With five 32-byte records the first probe is index 2, at table + 12 + 64.
      const u32 record = table + kKeyedRecordTableRecords + static_cast<u32>(mid) * record_size;
      const u32 k = Load<u32>(record);
      // Keys compare as unsigned, so the records must be sorted that way: 0x80000000 comes after
      // 0x7FFFFFFF.
      if (k < key) {
        low = mid + 1;
      } else if (k > key) {
        high = mid - 1;
      } else {
        return record;
      }
    }
    // Reached only when this table lacks the key, so a record in an earlier table of the chain
    // hides one in a later table.
    table = Load<u32>(table + kKeyedTableNext);
  }
  return 0;
}

// guest 0x8242B9C0
u32 BinarySearchTableChain(u32 head, u32 key) {
  const u32 pair = SearchKeyedTableChain(head, key, 8);
  // A stored value of 0 looks the same to the caller as a missing key.
  return pair != 0 ? Load<u32>(pair + 4) : 0u;
}
GUEST_FUNCTION(0x8242B9C0, BinarySearchTableChain);

// guest 0x8242A968
u32 KeyedRegistry::FindResource(u32 key) {
  // Answers the address of the record inside its table, not a value read from it.
  return SearchKeyedTableChain(kKeyedTableChainHead, key, kKeyedResourceRecordSize);
}
GUEST_FUNCTION(0x8242A968, KeyedRegistry::FindResource);

namespace {

// Class-table byte offsets of the operations the calls by identifier reach.
constexpr u32 kSixth = 20;
// Slots are 4 bytes wide, so position n lies at (n - 1) * 4: the seventh at 24, the thirty-second
// at 124.
constexpr u32 kSeventh = 24;
constexpr u32 kEighth = 28;
constexpr u32 kNinth = 32;
constexpr u32 kTwentieth = 76;
constexpr u32 kTwentySecond = 84;
constexpr u32 kTwentyThird = 88;
constexpr u32 kThirtySecond = 124;

// Filled by position in the calls below, so the field order must match the argument order.
struct PassedOn {
  u32 a, b, c, d, e, f, g;
  f64 x, y, z, w;
};

// The operation's answer, or 0 without a widget.
u32 CallById(u32 id, u32 slot, const PassedOn& p) {
  const u32 widget = KeyedRegistry::Find(id);
  if (widget == 0) {
    return 0;
  }
  // The widget takes the identifier's place as first argument, so the others keep their positions.
  return GuestVirtualCall<u32>(widget, slot, p.a, p.b, p.c, p.d, p.e, p.f, p.g, p.x, p.y, p.z, p.w);
}

// 1 once the operation ran, 0 without a widget.
u32 CallByIdAnswerOne(u32 id, u32 slot, const PassedOn& p) {
  const u32 widget = KeyedRegistry::Find(id);
  if (widget == 0) {
    return 0;
  }
  // The operation is called as void; the 1 below tells only that a widget was found.
  GuestVirtualCall<void>(widget, slot, p.a, p.b, p.c, p.d, p.e, p.f, p.g, p.x, p.y, p.z, p.w);
  return 1;
}

}  // namespace

u32 KeyedRegistry::CallSixthById(u32 id, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z, f64 w) {
  return CallById(id, kSixth, {a, b, c, d, e, f, g, x, y, z, w});
}

u32 KeyedRegistry::CallSixthByIdNextIndex(u32 id, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z,
                                          f64 w) {
  // 0 becomes 1 and 4 becomes 5, while 0xFFFFFFFF stays as it is instead of wrapping to 0.
  const u32 index = e != 0xFFFFFFFF ? e + 1 : e;
  return CallById(id, kSixth, {a, b, c, d, index, f, g, x, y, z, w});
}

u32 KeyedRegistry::CallSeventhById(u32 id, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z,
                                   f64 w) {
  return CallById(id, kSeventh, {a, b, c, d, e, f, g, x, y, z, w});
}

u32 KeyedRegistry::CallEighthById(u32 id, u32 a, u32 b, u32 c, u32, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z, f64 w) {
  return CallById(id, kEighth, {a, b, c, 1, e, f, g, x, y, z, w});
}

u32 KeyedRegistry::CallNinthById(u32 id, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z, f64 w) {
  return CallById(id, kNinth, {a, b, c, d, e, f, g, x, y, z, w});
}

// guest 0x8242FFA0
u32 KeyedRegistry::CallTwentiethById(u32 id, u32, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z,
                                     f64 w) {
  // The 1 stands in the position of the unnamed argument, so b to g are not shifted.
  return CallByIdAnswerOne(id, kTwentieth, {1, b, c, d, e, f, g, x, y, z, w});
}
GUEST_FUNCTION(0x8242FFA0, KeyedRegistry::CallTwentiethById);

// guest 0x8242FF48
u32 KeyedRegistry::CallTwentySecondById(u32 id, u32, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z,
                                        f64 w) {
  return CallByIdAnswerOne(id, kTwentySecond, {1, b, c, d, e, f, g, x, y, z, w});
}
GUEST_FUNCTION(0x8242FF48, KeyedRegistry::CallTwentySecondById);

u32 KeyedRegistry::CallTwentyThirdById(u32 id, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z,
                                       f64 w) {
  return CallById(id, kTwentyThird, {a, b, c, d, e, f, g, x, y, z, w});
}

u32 KeyedRegistry::CallThirtySecondById(u32 id, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z,
                                        f64 w) {
  return CallByIdAnswerOne(id, kThirtySecond, {a, b, c, d, e, f, g, x, y, z, w});
}

u32 KeyedRegistry::IsVisibleById(u32 id) {
  const u32 widget = Find(id);
  // Passes the byte on as stored, so callers should test for non-zero rather than for 1.
  return widget != 0 ? Load<u8>(widget + kWidgetVisibleByte) : 0u;
}

// guest 0x8242FE98
u32 FindObjectForNative(u32 id) {
  const u32 object = KeyedRegistry::Find(id);
  if (object == 0) {
    return 0;
  }
  // Set before the call, so the operation already finds the widget marked as changed.
  Store<u8>(object + kWidgetChangedByte, 1);
  GuestVirtualCall<void>(object, kWidgetAddToCanvasSlot, 0u);
  // Points into the widget itself, so the address is good only while the widget lives.
  return object + kWidgetElementRecord;
}
GUEST_FUNCTION(0x8242FE98, FindObjectForNative);

// guest 0x824303F8
u32 FindRegisteredObjectById(u32 key, u32 a, u32 b, u32 c, u32 flag) {
  const u32 object = KeyedRegistry::Find(key);
  if (object == 0) {
    return 0;
  }
  // Byte 20 is the same slot CallSixthById reaches. b goes in twice, as the second and third
  // argument after the object.
  return GuestVirtualCall<u32>(object, kWidgetActionSlot, a, b, b, c, 1u, flag);
}
GUEST_FUNCTION(0x824303F8, FindRegisteredObjectById);
