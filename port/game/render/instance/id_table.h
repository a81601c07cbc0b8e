#pragma once

// Identifier tables of loaded render resources: a record whose fifth word
// is the entry count and whose sixth refers to an array of 12-byte entries,
// the identifier first. A group entry holds its member count at +4 and the
// address of its u32 members at +8.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct IdTableEntry {
  be<u32> identifier;  // +0
  be<u32> count;       // +4
  be<u32> items;       // +8: count u32 items
};
static_assert(sizeof(IdTableEntry) == 12);
static_assert(std::is_trivially_copyable_v<IdTableEntry>);

struct IdTable {
  static constexpr u32 kCountOffset = 16;
  static constexpr u32 kEntriesOffset = 20;

  // The first entry in array order whose identifier is `identifier`
  // (unsigned equality), or 0; 0 for a count of 0 or a table of 0.
  static u32 FindEntry(u32 table, u32 identifier);
  // The address of the index-th entry, or 0 when the index is not below
  // the count (unsigned) or for a table of 0.
  static u32 GetEntry(u32 table, u32 index);
};
