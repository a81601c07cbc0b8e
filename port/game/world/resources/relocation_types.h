#pragma once

// The relocation type table: routines by the 32-bit type identifiers that
// tag the offsets inside loaded render resources. Sixteen 8-byte records
// {type identifier, routine} with the count word after them; records are
// appended and never removed, and routine 0 means the type has none. The
// chunk handlers register through it; the fix-up walk (resource_fixups.h)
// finds each entry's routine here.

#include <array>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct RelocationType {
  be<u32> type;     // +0
  be<u32> routine;  // +4: guest code, 0 for none
};
static_assert(sizeof(RelocationType) == 8);

struct RelocationTypeTable {
  static constexpr u32 kCapacity = 16;
  std::array<RelocationType, kCapacity> records;  // +0
  be<u32> count;                                  // +128
};
static_assert(sizeof(RelocationTypeTable) == 132 && offsetof(RelocationTypeTable, count) == 128);
static_assert(std::is_trivially_copyable_v<RelocationTypeTable>);

struct RelocationTypes {
  static u32 TableAddress();
  // The first record with the identifier, or 0.
  static u32 Find(u32 type);
  // Appends {type, routine} unless the type is present; a full table
  // refuses the record with a log line. 1 when the table holds the type.
  static u32 Register(u32 type, u32 routine);
};
