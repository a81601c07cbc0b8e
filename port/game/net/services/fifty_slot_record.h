#pragma once

// A record of 50 numbered slots, each with a presence byte and a 32-bit
// value, with a kind and a flag byte. Slot numbers of 50 or more are
// refused: nothing is written.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct FiftySlotRecord {
  static constexpr u32 kSlots = 50;
  u8 present[kSlots];      // +0: 1 once the slot was set
  u8 spare[kSlots];        // +50
  be<u32> values[kSlots];  // +100
  be<u32> kind;            // +300: its first byte is the kind number
  u8 flags;                // +304

  static void Init(u32 record);
  static void MarkPresent(u32 record, u32 slot);
  static void SetValue(u32 record, u32 slot, u32 value);
  static void SetKind3(u32 record);
  static void MarkFlag(u32 record);
};
static_assert(offsetof(FiftySlotRecord, values) == 100 && offsetof(FiftySlotRecord, kind) == 300);
static_assert(offsetof(FiftySlotRecord, flags) == 304);
static_assert(std::is_trivially_copyable_v<FiftySlotRecord>);
