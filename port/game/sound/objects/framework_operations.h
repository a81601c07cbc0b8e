#pragma once

// Small operations the framework's class tables share: the command record
// that forwards to its target in an object list and the entries that answer
// a constant. The run-word operations are FrameworkObject's
// (sound/objects/framework_destructors.h).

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

// A definition component that addresses an object of the service's
// class-9 list by identifier, on the command record's layout: it may
// overwrite the target's selection (value, -1 = none) and then calls the
// target's selection operation (1 for mode 2).
struct IdentifierComponent {
  static constexpr u8 kSelectAll = 2;
  // Answers 1; the context is not read.
  static u32 Apply(u32 component, u32 context, u32 service);
};

// The class-9 objects an identifier component addresses (least form until
// their class is built): a record chain whose reset value is the selection
// word, and the selection operation (u8) in the command's slot.
struct SelectionObject {
  static constexpr u32 kSelectionWord = 32;  // the chain's reset value
  static constexpr u32 kSelectSlot = kTriggerCommandApplySlot;
};

// A record whose second word is a limit and whose fourth a position.
struct CountedCursor {
  static constexpr u32 kLimit = 4;
  static constexpr u32 kPosition = 12;
  // position += n (modulo 2^32): 1 once it reaches the limit (unsigned).
  static u32 Advance(u32 cursor, u32 n);
};

// An object whose first own word (+12) is another object it updates.
struct ForwardingObject {
  static constexpr u32 kTarget = 12;
  // The target's Update (argument) when there is one. Answers 0.
  static u32 Update(u32 object, u32 argument);
};

// The voice base's table entries that answer a constant.
namespace SourcedObject {
u32 AlwaysTrue();
u32 AlwaysFalse();
}  // namespace SourcedObject

// The mix definition reader's events it has no use for.
namespace MixDefinitionReader {
u32 IgnoredEvent();
}  // namespace MixDefinitionReader
