#pragma once

// The fix-up table of a loaded resource: places inside the loaded data that
// hold offsets from the resource's base, each tagged with a type identifier
// whose routine (world/resources/relocation_types.h) finishes the object
// found there.
//
// Table (loaded data, used in place): u32 count n, then n 12-byte entries
// {u32 not read, u32 type identifier, u32 target offset}; the walk turns each
// offset into the target's address.

#include <string>
#include <type_traits>

#include "port/game/core/memory/loaded_block.h"
#include "port/generated/default/orvendrake_pch.h"

struct ResourceFixupEntry {
  be<u32> word0;   // +0: not read by the walk
  be<u32> type;    // +4: selects the routine
  be<u32> target;  // +8: offset from the base in the file, the target's address after the walk
};
static_assert(sizeof(ResourceFixupEntry) == 12 && offsetof(ResourceFixupEntry, target) == 8);
static_assert(std::is_trivially_copyable_v<ResourceFixupEntry>);

struct ResourceFixups {
  static constexpr u32 kCountSize = 4;

  // Relocates every entry in order (target := target + base, wrapping at 32
  // bits) and calls the routine of the first registered record of its type,
  // when it has one, with (target, base, context); the registry is read
  // again for every entry, so a routine that registers a type serves the
  // entries after it. Answers the table.
  //
  // The table comes from disk: before anything is written it must lie in
  // the allocation that holds it and every target (a word, on its
  // boundary) in the allocation that holds the base. A table that does not
  // is refused whole with a log line, the memory left as it was, and the
  // answer is 0, so the caller fails the load.
  static u32 Apply(u32 table, u32 base, u32 context);

  // The same walk against bounds the caller already has (guarded inputs
  // are no allocation): the table must lie in `table_block`, every target
  // in `block`.
  static u32 ApplyWithin(u32 table, u32 base, u32 context, const HoldingAllocation& table_block,
                         const HoldingAllocation& block);
  // What the walk would refuse the table for, empty for nothing; reads
  // only. A loader that holds the table among other records asks this
  // before it writes a word of any.
  static std::string StoredFault(u32 table, u32 base, const HoldingAllocation& table_block,
                                 const HoldingAllocation& block);
  // The bytes of a stored table that StoredFault accepted.
  static u32 StoredSize(u32 table) { return kCountSize + Load<u32>(table) * u32{sizeof(ResourceFixupEntry)}; }
};
