#include "port/game/sound/service/pooled_containers.h"

#include <cstring>

#include "port/game/sound/service/memory_arena.h"

namespace {

PooledListNode& ListNode(u32 address) { return *Translate<PooledListNode>(address); }
u32 SlotAddress(const PooledArray& array, s32 index) { return array.data + static_cast<u32>(index) * 4; }

// More slots than 4·n bytes can count would wrap the allocation size.
constexpr s32 kMaxSlots = 0x3FFFFFFF;

}  // namespace

// guest 0x82148AD0
u32 PooledList::Init(u32 list_address) {
  PooledList& list = *Translate<PooledList>(list_address);
  u32 sentinel = AllocateFrameworkMemory(sizeof(PooledListNode));
  if (sentinel != 0) {
    ListNode(sentinel).value = 0;
    ListNode(sentinel).next = 0;
  }
  list.sentinel = sentinel;
  list.cursor = 0;
  list.count = 0;
  return list_address;
}
GUEST_FUNCTION(0x82148AD0, PooledList::Init);

void PooledList::PushBack(u32 list_address, u32 value) {
  PooledList& list = *Translate<PooledList>(list_address);
  if (list.sentinel == 0) {
    return;
  }
  u32 node = AllocateFrameworkMemory(sizeof(PooledListNode));
  if (node == 0) {
    return;
  }
  ListNode(node).value = Load<u32>(value);
  ListNode(node).next = 0;
  // The list keeps no tail: walk to the last node. The count bounds the walk
  // so that a chain broken into a loop cannot hold the game forever.
  u32 last = list.sentinel;
  for (s32 i = 0; ListNode(last).next != 0; ++i) {
    if (!GuestCheck(i < list.count)) {
      return;
    }
    last = ListNode(last).next;
  }
  ListNode(last).next = node;
  list.count = list.count + 1;
}

// guest 0x82147E20
u32 PooledList::SeekAt(u32 list_address, s32 index) {
  PooledList& list = *Translate<PooledList>(list_address);
  if (index >= list.count) {
    return 0;
  }
  list.previous = list.sentinel;
  list.cursor = list.sentinel;
  if (list.sentinel == 0) {
    return 0;
  }
  if (index < 0) {
    return ListNode(list.sentinel).value;
  }
  for (s32 i = 0; i <= index; ++i) {
    u32 at = list.cursor;
    list.previous = at;
    list.cursor = ListNode(at).next;
    if (list.cursor == 0) {
      return 0;  // the chain is shorter than the count says
    }
  }
  return ListNode(list.cursor).value;
}
GUEST_FUNCTION(0x82147E20, PooledList::SeekAt);

// guest 0x82147AE0
void PooledArray::Reserve(u32 array_address, s32 n) {
  PooledArray& array = *Translate<PooledArray>(array_address);
  if (array.data != 0) {
    return;
  }
  u32 data = 0;
  // A negative count or one past kMaxSlots reserves nothing: 4·n would wrap
  // to a small block that the zero fill below overruns.
  if (n != 0 && GuestCheck(n > 0 && n <= kMaxSlots)) {
    data = AllocateFrameworkMemory(static_cast<u32>(n) * 4);
    if (data != 0) {
      Store<u32>(data, 0);
    }
  }
  array.data = data;
  array.capacity = data != 0 ? n : 0;
  for (s32 i = 0; i < array.capacity; ++i) {
    Store<u32>(SlotAddress(array, i), 0);
  }
  array.size = 0;
}
GUEST_FUNCTION(0x82147AE0, PooledArray::Reserve);

// guest 0x821479C0
u32 PooledArray::InsertAt(u32 array_address, u32 value, s32 k) {
  PooledArray& array = *Translate<PooledArray>(array_address);
  s32 size = array.size;
  if (size >= array.capacity) {
    return 1;
  }
  // The one caller passes the place its binary search found; a place outside
  // 0..size would move slots outside the array.
  if (!GuestCheck(k >= 0 && k <= size)) {
    return 1;
  }
  u32 element = Load<u32>(value);
  if (!GuestCheck(element != 0)) {
    return 1;
  }
  // The later slots move up by one: in one move where the slots lie in one
  // piece of host memory.
  const u32 from = SlotAddress(array, k);
  const u32 bytes = static_cast<u32>(size - k) * 4;
  if (bytes != 0 && tol::memory::InOneHostRun(from, u64{bytes} + 4)) {
    std::memmove(Translate<u8>(from + 4), Translate<u8>(from), bytes);
  } else {
    for (s32 j = size; j > k; --j) {
      Store<u32>(SlotAddress(array, j), Load<u32>(SlotAddress(array, j - 1)));
    }
  }
  Store<u32>(SlotAddress(array, k), element);
  array.size = size + 1;
  return 0;
}
GUEST_FUNCTION(0x821479C0, PooledArray::InsertAt);

u32 PooledArray::AddToFreeSlot(u32 array_address, u32 value) {
  PooledArray& array = *Translate<PooledArray>(array_address);
  u32 element = Load<u32>(value);
  if (!GuestCheck(element != 0)) {
    return 1;
  }
  for (s32 i = 0; i < array.capacity; ++i) {
    u32 slot = SlotAddress(array, i);
    if (Load<u32>(slot) == 0) {
      Store<u32>(slot, element);
      array.size = array.size + 1;
      return 0;
    }
  }
  return 1;
}

// guest 0x82147998
u32 PooledArray::GetCurrent(u32 array_address) {
  const PooledArray& array = *Translate<PooledArray>(array_address);
  s32 cursor = array.cursor;
  if (cursor < 0) {
    return 0;
  }
  // Iterations keep the cursor below the size; past the slots nothing is read.
  if (!GuestCheck(cursor < array.capacity)) {
    return 0;
  }
  return Load<u32>(SlotAddress(array, cursor));
}
GUEST_FUNCTION(0x82147998, PooledArray::GetCurrent);

// guest 0x82147A60
void PooledArray::RemoveCurrent(u32 array_address) {
  PooledArray& array = *Translate<PooledArray>(array_address);
  s32 cursor = array.cursor;
  // Only an element under the cursor can be removed; any other cursor would
  // shift slots from outside the array.
  if (!GuestCheck(cursor >= 0 && cursor < array.size && array.size <= array.capacity)) {
    return;
  }
  s32 capacity = array.capacity;
  for (s32 j = cursor; j < capacity - 1; ++j) {
    Store<u32>(SlotAddress(array, j), Load<u32>(SlotAddress(array, j + 1)));
  }
  Store<u32>(SlotAddress(array, capacity - 1), 0);
  array.cursor = cursor - 1;
  array.size = array.size - 1;
}
GUEST_FUNCTION(0x82147A60, PooledArray::RemoveCurrent);
