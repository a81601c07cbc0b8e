#pragma once

// The framework's chains of named objects: a pooled list of object
// addresses inside a larger framework record, walked to destroy the
// objects, find one by identifier, or reset or clear the two (position,
// limit) pairs each object keeps. Also the framework's default record and
// the start-up mark of its second random generator.

#include <cstddef>
#include <type_traits>

#include "port/game/core/random/random.h"
#include "port/game/sound/service/pooled_containers.h"
#include "port/generated/default/orvendrake_pch.h"

// A named chain of records, owned by the registry that keeps it: the fade
// set's layout (sound/objects/fade_set.h), whose constructor makes it.
struct RecordChain {
  be<u32> ownerWords[4];  // +0: the named-object header, then the owning registry
  PooledList list;        // +16: count, sentinel, cursor (next to visit), position (visited last)
  be<u32> resetValue;     // +32: the limit; what ResetCursors hands out, the caller stores it first
  u8 enabled;             // +36
  u8 padding[3];

  static constexpr u32 kSize = 40;

  // The object words the walks write (byte offsets in a NamedObject).
  static constexpr u32 kFirstPosition = 16;
  static constexpr u32 kFirstLimit = 20;
  static constexpr u32 kSecondPosition = 32;
  static constexpr u32 kSecondLimit = 36;

  // Every object's destroying operation (class slot 0, flags 0), each node
  // unlinked and the count lowered as it goes. The nodes are not freed.
  static void DestroyAll(u32 chain);
  // Both positions of every object become the reset value, and a limit
  // above it comes down to it.
  static void ResetCursors(u32 chain);
  // Both limits of every object become 0.
  static void ClearCursors(u32 chain);
  // The first object in list order with that identifier, or 0.
  static u32 FindById(u32 chain, u32 id);
};
static_assert(offsetof(RecordChain, list) == 16 && offsetof(RecordChain, resetValue) == 32);
static_assert(offsetof(RecordChain, enabled) == 36 && sizeof(RecordChain) == RecordChain::kSize);
static_assert(std::is_trivially_copyable_v<RecordChain>);

// The 148 bytes the framework copies into each record it allocates.
inline constexpr u32 kFrameworkDefaultRecord = 0x820B6CA8;
inline constexpr u32 kFrameworkDefaultRecordSize = 148;
u32 GetFrameworkDefaultRecord();

// The framework's own generator, of the engine generator's shape; nothing
// refers to it by address but its start-up initialiser.
inline constexpr u32 kSecondRandomAddress = 0x82531F50;
inline constexpr u32 kRandomUnseeded = 625;
RandomState& SecondRandom();
// Marks the second generator as never seeded.
void InitSecondRandomGenerator();
