#pragma once

// The state objects a state-machine component stacks, made by kind with
// CreateStateObject. Each kind's own operations come with the playfield
// states; until then every kind is the base record with one class table
// whose operations only record their names.

#include <cstddef>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct PlayfieldState {
  be<u32> classTable;  // +0
  be<u32> kind;        // +4: 1 to 31
  be<u32> next;        // +8: the state below on the stack
  be<u32> component;   // +12: the owning component
};
static_assert(sizeof(PlayfieldState) == 16);
static_assert(offsetof(PlayfieldState, kind) == 4);
static_assert(std::is_trivially_copyable_v<PlayfieldState>);

inline constexpr u32 kFirstStateKind = 1;
inline constexpr u32 kLastStateKind = 31;

// Byte offsets of a state's class-table operations.
namespace state_slot {
inline constexpr u32 kDeletingDestructor = 0;
inline constexpr u32 kUpdate = 4;
inline constexpr u32 kEnter = 8;
inline constexpr u32 kTick = 12;
inline constexpr u32 kEvent1 = 16;
inline constexpr u32 kEvent2 = 20;
inline constexpr u32 kEvent3 = 24;
inline constexpr u32 kEvent4 = 28;
inline constexpr u32 kLeave = 32;
inline constexpr u32 kResume = 36;
inline constexpr u32 kSuspend = 40;
inline constexpr u32 kCount = 11;
}  // namespace state_slot

// guest 0x82484B28: a state of the kind for the component, or 0 for a kind
// outside 1 to 31 or when memory runs out.
u32 CreateStateObject(u32 kind, u32 component);

// The class table every kind's state carries for now.
u32 PlayfieldStateClassTable();
