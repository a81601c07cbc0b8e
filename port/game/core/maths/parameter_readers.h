#pragma once

// Readers of loaded parameter data: a float parameter of an object's current
// parameter record, and a 16-bit value moving between two bounds.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// A loaded parameter record, as far as the float reader reads it.
struct ParameterRecord {
  static constexpr u32 kSlotsOffset = 20;        // u32 per parameter: the float-table slot
  static constexpr u32 kFlagsOffset = 212;       // u8 per parameter: bit 0 = set by this record
  static constexpr u32 kFloatTableOffset = 444;  // u32: address of the float table
};

// The holder keeps a table of record addresses from its fourth word and the
// index of its current record in a later word, whose place its class fixes.
inline constexpr u32 kParameterHolderTableOffset = 12;
f32 GetCurrentParamFloatAt(u32 holder, u32 index_offset, u32 parameter);

// Parameter `parameter` of the holder's current record: its value in the
// record's float table when the record sets it, else the default (the game
// image's zero constant). A missing record gives the default too.
template <u32 CurrentIndexOffset>
f32 GetCurrentParamFloat(u32 holder, u32 parameter) {
  return GetCurrentParamFloatAt(holder, CurrentIndexOffset, parameter);
}

struct Range16 {
  be<s16> first;      // +0
  be<s16> second;     // +2
  be<u32> divisor;    // +4
  be<u32> numerator;  // +8: the progress is numerator / divisor
};
static_assert(sizeof(Range16) == 12);
static_assert(std::is_trivially_copyable_v<Range16>);

// Direction 0 moves from the first bound to the second as the progress
// grows, any other direction from the second to the first; a divisor of 0
// stands for a finished movement. The low 16 bits of the truncated value.
u16 InterpolateRange16(u32 range, u8 direction);
// guest 0x82148810
// The same, zero-extended: the current value of a numeric field (a ramp
// between two 16-bit bounds). The framework's callers pass direction 0.
u32 ReadNumericField(u32 field, u8 direction);
