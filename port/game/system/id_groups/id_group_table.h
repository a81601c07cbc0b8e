#pragma once

// Identifier groups: under a 32-bit key, up to 32 member identifiers.
// MarkMembers flags, for every group carrying a key, the positions of an
// object's member list that hold one of the group's identifiers.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct IdGroup {
  be<u32> key;          // +0
  be<u32> memberCount;  // +4: the first this many identifiers are used
  be<u32> word8;        // +8
  be<u32> members[32];  // +12
};
static_assert(sizeof(IdGroup) == 140);
static_assert(std::is_trivially_copyable_v<IdGroup>);

struct IdGroupTable {
  be<u32> word0;      // +0
  be<u32> groups;     // +4: the group array
  be<u32> countWord;  // +8: the address of the u32 group count

  // guest 0x824D77D8: for every group whose key matches, the u16 flag of
  // the first list position (the list of `object` +36) holding each member
  // identifier becomes 1. Flags of other positions keep their values.
  static void MarkMembers(u32 table, u32 object, u32 key, u32 unused, u32 flags);
};

// The member list an object keeps at +36: {+8 entry count, +12 the array
// of entry addresses}; an entry's identifier is its word +8.
inline constexpr u32 kMemberListOffset = 36;
