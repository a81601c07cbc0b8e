/*
 * Appends elements to a guest-memory array and moves its storage to a larger block when full.
 * PushBack calls GrowForOne, which picks the new capacity and leaves allocation, copying and
 * freeing to Reserve. Any growth can move the storage, so earlier element addresses become stale.
 */
#include "port/game/core/lists/growable_array.h"

#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/maps/ordered_map.h"
#include "port/game/core/memory/allocation_wrappers.h"

template <u32 E>
u32 GrowableArrayOf<E>::Size(u32 array) {
  const GrowableArray& a = *Translate<GrowableArray>(array);
  return (a.last - a.first) / E;
}

template <u32 E>
u32 GrowableArrayOf<E>::Capacity(u32 array) {
  const GrowableArray& a = *Translate<GrowableArray>(array);
  return (a.end - a.first) / E;
}

template <u32 E>
void GrowableArrayOf<E>::PushBack(u32 array, u32 element) {
  GrowableArray& a = *Translate<GrowableArray>(array);
  u32 source = element;
  if (a.first <= element && element < a.last) {
    // The index is taken before growing moves the storage.
    u32 index = (element - a.first) / E;
    if (a.last == a.end) {
      GrowForOne(array);
    }
    source = a.first + index * E;
  } else if (a.last == a.end) {
    GrowForOne(array);
  }
  tol::memory::Copy(a.last, source, E);
  a.last = a.last + E;
}

template <u32 E>
void GrowableArrayOf<E>::GrowForOne(u32 array) {
  u32 size = Size(array);
  if (size > kMaxCount - 1) {
    ThrowLengthError(kVectorTooLongMessage);
  }
  u32 needed = size + 1;
  u32 capacity = Capacity(array);
  if (capacity >= needed) {
    return;
  }
  // Capacity 4 grows to 6. Capacity 1 gives 1 + 0, too few, so needed (2) is used; a sum past
  // kMaxCount becomes 0 and also falls back to needed.
  u32 grown = capacity <= kMaxCount - capacity / 2 ? capacity + capacity / 2 : 0;
  if (grown < needed) {
    grown = needed;
  }
  Reserve(array, grown);
}

template <u32 E>
void GrowableArrayOf<E>::Reserve(u32 array, u32 n) {
  if (n > kMaxCount) {
    ThrowLengthError(kVectorTooLongMessage);
  }
  if (Capacity(array) >= n) {
    return;
  }
  // The check against kMaxCount above keeps n * E from wrapping around 32 bits.
  u32 block = AllocateMemory(n * E);
  if (block == 0) {
    RaiseOutOfMemoryError();
  }
  GrowableArray& a = *Translate<GrowableArray>(array);
  u32 size = Size(array);
  if constexpr (E == 4) {
    if (size != 0) {
      tol::memory::Copy(block, a.first, size * E);
    }
  } else {
    // Copies 8-byte elements only, so another element size needs its own branch as well as an
    // instantiation below.
    for (u32 i = 0; i < size; ++i) {
      Store<u32>(block + i * 8, Load<u32>(a.first + i * 8));
      Store<u32>(block + i * 8 + 4, Load<u32>(a.first + i * 8 + 4));
    }
  }
  if (a.first != 0) {
    DeallocateStorage(a.first);
  }
  a.first = block;
  a.last = block + size * E;
  a.end = block + n * E;
}

template struct GrowableArrayOf<4>;
template struct GrowableArrayOf<8>;
