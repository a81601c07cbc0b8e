#pragma once

// The options' object-identifier slots and the global script table of listed
// identifiers they stand beside; the recorded identifiers of the options'
// save image (Options::CollectListedIds, Options::RestoreListedIds) are
// defined here too.

#include "port/generated/default/orvendrake_pch.h"

// The object-identifier slots and the global table of listed identifiers.
namespace ObjectIdSlots {
// The 10-character name of the global value that lists identifiers.
inline constexpr char kTableName[] = "ObjectIdsT";
static_assert(sizeof(kTableName) - 1 == 10);
u32 Check(u32 record, u32 id);
void Add(u32 record, u32 id);
}  // namespace ObjectIdSlots

// The second fixed 10-character global value name and the identifier that
// GlobalValue::MatchesFixedId compares it with.
inline constexpr char kFixedIdValueName[] = "ObjectIdsM";
static_assert(sizeof(kFixedIdValueName) - 1 == 10);
inline constexpr u32 kFixedIdValue = 0x56073121;
