/*
 * Keeps a list of name identifiers in guest memory and answers one of them on request. Construct
 * sets up an empty list and the default selection, AddEntry appends allocated entries,
 * SetSelection changes how Pick chooses, and Pick reads the list. The used flag on each entry is
 * the state that carries from one random pick to the next. Operations are registered at guest
 * addresses and the class table holds those same addresses, so a virtual call on a container
 * arrives here.
 */
#include "port/game/sound/objects/random_container.h"

#include <array>

#include "kit/core/guest_globals.h"
#include "platform/crt/crt_random.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/runtime_routines.h"
#include "port/game/sound/objects/list_walk.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/generated/default/port_addresses.h"

namespace {

RandomContainer& C(u32 container) { return *Translate<RandomContainer>(container); }
RandomContainerEntry& E(u32 entry) { return *Translate<RandomContainerEntry>(entry); }

std::array<be<u32>, random_container_slot::kSlots> ClassSlots() {
  std::array<be<u32>, random_container_slot::kSlots> slots{};
  // Slots are byte offsets and entries are 4 bytes, so kPick at 36 lands in index 9, the last of
  // the ten. A position that gets no address here keeps its zero.
  auto put = [&slots](u32 slot, u32 address) { slots[slot / 4] = address; };
  put(framework_slot::kDestroy, orv::addr::kRandomContainerDestroy);
  put(framework_slot::kReverseByteOrder, orv::addr::kNamedObjectReverseByteOrder);
  put(framework_slot::kCopyIdentity, orv::addr::kNamedObjectCopyIdentity);
  put(framework_slot::kSetId, orv::addr::kNamedObjectSetId);
  put(framework_slot::kGetSharedText, orv::addr::kNamedObjectGetSharedText);
  put(random_container_slot::kAddEntry, orv::addr::kRandomContainerAddEntry);
  put(random_container_slot::kLink, orv::addr::kFrameworkDefaultOperationA);
  put(random_container_slot::kSetSelection, orv::addr::kRandomContainerSetSelection);
  put(random_container_slot::kPick, orv::addr::kRandomContainerPick);
  return slots;
}
const tol::GuestGlobal<std::array<be<u32>, random_container_slot::kSlots>> g_class_table("RandomContainer class table",
                                                                                         ClassSlots());

// The entry at a position as the indexed list answers it: null past the
// end, the sentinel's value (null) for a negative position.
u32 EntryAt(u32 container, s32 position) {
  return PooledArray::TakeAt(container + offsetof(RandomContainer, entries), position);
}

// Clears every used flag once all entries have been chosen.
void RewindWhenAllUsed(u32 container) {
  const u32 list = container + offsetof(RandomContainer, entries);
  // The callback answers true at the first unused entry, which becomes the answer of the walk.
  // Null pointers in the list are passed over here and in the clearing walk.
  const bool some_unused = WalkPooledList(list, [](u32 entry) { return entry != 0 && E(entry).used == 0; });
  if (some_unused) {
    return;
  }
  WalkPooledList(list, [](u32 entry) {
    if (entry != 0) {
      E(entry).used = 0;
    }
    return false;
  });
}

// Needs a count above zero, which Pick checks first, because the count is the divisor of the
// modulo below.
u32 PickAtRandom(u32 container) {
  RandomContainer& c = C(container);
  u32 draws = 1;
  // Just the value 1 turns repeats off; any other value, 2 for instance, gives a single draw that
  // takes whatever it hits.
  if (c.noRepeat == 1u) {
    // The rewind comes before the draws so that they have an unused entry to find. After it, the
    // ten draws can still all land on used ones.
    RewindWhenAllUsed(container);
    draws = RandomContainer::kNoRepeatDraws;
  }
  const u32 count = static_cast<u32>(s32{c.entries.count});
  while (draws > 0) {
    const u32 r = static_cast<u32>(crt::rand());
    const u32 entry = EntryAt(container, static_cast<s32>(r % count));
    if (entry == 0) {
      return 0;  // a chain shorter than its count: nothing to draw from
    }
    // Counting down before the test makes zero mean that this was the last draw allowed. With ten
    // draws, nine hits on used entries are passed over and the tenth is taken regardless; with one
    // draw the first hit is taken.
    --draws;
    if (E(entry).used == 0 || draws == 0) {
      // Marked even when repeats are allowed, so picks made that way count as used if no-repeat is
      // switched on later.
      E(entry).used = 1;
      return E(entry).value;
    }
  }
  return 0;
}

}  // namespace

u32 RandomContainerTypeId() { return NameId(RandomContainer::kClassName); }
u32 RandomContainerClassTable() { return g_class_table.address(); }

u32 RandomContainer::Construct(u32 container, u32 name) {
  NamedObject::ConstructBase(container, name);
  RandomContainer& c = C(container);
  c.kindWords[0] = 0;
  c.kindWords[1] = 0;
  // Written after the base constructor has run, so that the container ends up with its own table
  // and not one set at the base level.
  c.base.classTable = RandomContainerClassTable();
  PooledList::Init(container + offsetof(RandomContainer, entries));
  c.selectionMode = kRandom;
  c.noRepeat = 1;
  c.base.typeNameId = RandomContainerTypeId();
  return container;
}

void RandomContainer::Destruct(u32 container) {
  // The definition object's destructor clears its first own word.
  C(container).kindWords[0] = 0;
  NamedObject::DestructBase(container);
}

// Bit 0 of the flags asks for the memory to be freed as well. The address is answered either way,
// but after a free it must not be read through.
u32 RandomContainer::Destroy(u32 container, u32 flags) {
  Destruct(container);
  if ((flags & 1) != 0) {
    FreeMemory(container);
  }
  return container;
}
GUEST_FUNCTION(orv::addr::kRandomContainerDestroy, RandomContainer::Destroy);

// Answers 0 whether or not the entry was added, so only the list's count tells. Values are not
// compared with those present: one added twice has two entries and two chances in a draw.
u32 RandomContainer::AddEntry(u32 container, u32 value) {
  const u32 entry = AllocateFrameworkMemory(sizeof(RandomContainerEntry));
  if (entry == 0) {
    return 0;
  }
  E(entry) = {be<u32>{value}, 0, 0, {}};
  // PushBack takes the address of the element, and the element is itself a pointer, so it is first
  // placed in guest memory on the stack.
  tol::cpu::GuestStackFrame frame(4);
  Store<u32>(frame.address(), entry);
  PooledList::PushBack(container + offsetof(RandomContainer, entries), frame.address());
  return 0;
}
GUEST_FUNCTION(orv::addr::kRandomContainerAddEntry, RandomContainer::AddEntry);

// Stores both words unchecked and leaves the used flags alone. A mode Pick does not know makes it
// answer 0.
u32 RandomContainer::SetSelection(u32 container, u32 mode, u32 no_repeat) {
  C(container).selectionMode = mode;
  C(container).noRepeat = no_repeat;
  return 0;
}
GUEST_FUNCTION(orv::addr::kRandomContainerSetSelection, RandomContainer::SetSelection);

u32 RandomContainer::Pick(u32 container, s32 argument) {
  RandomContainer& c = C(container);
  const s32 count = c.entries.count;
  if (count <= 0) {
    return 0;
  }
  switch (u32{c.selectionMode}) {
    case kByPosition: {
      const u32 entry = EntryAt(container, argument);
      return entry != 0 ? u32{E(entry).value} : 0u;
    }
    case kByPercentage: {
      const s32 percent = argument > 100 ? 100 : (argument < 0 ? 0 : argument);
      // Rounding to f32 matters: 0.01f lies slightly below 0.01, and the f32 product with 100
      // rounds back to exactly 1. Kept in f64, 100 percent of four would come to just under 4 and
      // be cut to 3.
      const f32 fraction = kPercentScale * static_cast<f32>(percent);
      const s64 n = static_cast<s64>(static_cast<f64>(fraction) * static_cast<f64>(count));
      // The share counts entries and positions start at 0, hence the minus one: 50 percent of four
      // is 2, position 1. A share below one entry is cut to 0 and wraps to -1, which finds no
      // entry.
      const s32 position = static_cast<s32>(static_cast<u32>(n) - 1u);
      const u32 entry = EntryAt(container, position);
      return entry != 0 ? u32{E(entry).value} : 0u;
    }
    case kRandom:
      return PickAtRandom(container);
    default:
      return 0;
  }
}
GUEST_FUNCTION(orv::addr::kRandomContainerPick, RandomContainer::Pick);
