#pragma once

// Small operations the framework's class tables share: the command record
// that forwards to its target in an object list and the entries that answer
// a constant. The run-word operations are FrameworkObject's
// (core/containers/framework_destructors.h).

#include <cstddef>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// A queued action on a target of an object list.
struct TriggerCommand {
  be<u32> classTable;  // +0
  be<s32> startValue;  // +4: -1 none
  u8 mode;             // +8
  u8 unused9[3];
  be<u32> target;  // +12: the target's identifier

  // The target found in the list (by its identifier) gets its operation
  // without arguments; its answer, or 0 when the list holds no target.
  static u32 ApplyToTarget(u32 record, u32 list);
};
static_assert(offsetof(TriggerCommand, target) == 12 && sizeof(TriggerCommand) == 16);
static_assert(std::is_trivially_copyable_v<TriggerCommand>);

// The target's operation the command calls: its table's tenth entry.
inline constexpr u32 kTriggerCommandApplySlot = 36;

// The voice base's table entries that answer a constant.
namespace SourcedObject {
u32 AlwaysTrue();
u32 AlwaysFalse();
}  // namespace SourcedObject

// The mix definition reader's events it has no use for.
namespace MixDefinitionReader {
u32 IgnoredEvent();
}  // namespace MixDefinitionReader
