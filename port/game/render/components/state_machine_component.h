#pragma once

// The state-machine component a game object embeds: a stack of state
// objects driven by request bits. The owner posts a request (push, replace,
// pop, unwind) in the flags word; the component carries it out the next
// time its flags are processed. Every live component is on one global list.

#include <cstddef>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct StateMachineComponent {
  be<u32> classTable;     // +0
  char name[32];          // +4: at most 31 characters, terminated
  be<u32> owner;          // +36
  be<u32> top;            // +40: the current state, 0 when the stack is empty
  be<u32> depth;          // +44
  be<u32> flags;          // +48: request and status bits
  u8 reserved;            // +52
  u8 padding[3];          // +53
  be<u32> pending;        // +56: the state a push or replace request brings
  be<u32> targetKind;     // +60
  be<u32> targetDepth;    // +64
  be<u32> stamp;          // +68: the frame counter at the last tick
  be<u32> nextComponent;  // +72: link of the global list

  // The global list of live components: its head word, and the link word of
  // each component to the next.
  static constexpr u32 kListHead = 0x8267CF44;
  static constexpr u32 kListLinkOffset = 72;

  // Request and status bits of the flags word.
  static constexpr u32 kBusy = 0x80000000;
  static constexpr u32 kPopRequest = 0x40000000;
  static constexpr u32 kReplaceRequest = 0x20000000;
  static constexpr u32 kPushRequest = 0x10000000;
  static constexpr u32 kFinishRequest = 0x08000000;
  static constexpr u32 kFinishToDepth = 0x04000000;
  static constexpr u32 kFinishCount = 0x02000000;

  // Clears the fields and links the component at the head of the global
  // list.
  static void Construct(u32 component);
  // At most 31 characters of the text, terminated (a null text: empty).
  static void SetName(u32 component, u32 text);
  // Links the pending state on top without calling any of its operations;
  // the pending word keeps it.
  static void PushPending(u32 component);
  // Carries out every posted request, finish first, then pop, replace and
  // push, one a pass, until no request bit is left.
  static void ProcessFlags(u32 component);
  // Pushes a new state of the kind over the current one; on an empty stack
  // the request is a replace. Answers the new pending state (0 when none
  // was made).
  static u32 EnterState(u32 component, u32 kind);
  // Posts a replace of the current state by a new one of the kind, after
  // processing the flags; answers the new pending state (0 when none was
  // made, and the replace then only clears its bit).
  static u32 ReplaceState(u32 component, u32 kind);
  // Posts a pop of the current state, after processing the flags; answers
  // the state below the current one (0 for an empty stack).
  static u32 RequestPop(u32 component);
  // Leaves and deletes every state, and the pending one.
  static void DestroyChildren(u32 component);
  // Restores the base class table, destroys the states and unlinks the
  // component from the global list.
  static void Destroy(u32 component);
  // Links a new component at the head of the global list.
  static void Link(u32 component);
  static u32 BaseTable();

  // The class-table operations that forward to the current state.
  static void Update(u32 component);
  static void Tick(u32 component);
  static void ForwardEvent1(u32 component);
  static void ForwardEvent2(u32 component);
  static void ForwardEvent3(u32 component);
  static void ForwardEvent4(u32 component);
};
static_assert(sizeof(StateMachineComponent) == 76);
static_assert(offsetof(StateMachineComponent, owner) == 36);
static_assert(offsetof(StateMachineComponent, top) == 40);
static_assert(offsetof(StateMachineComponent, flags) == 48);
static_assert(offsetof(StateMachineComponent, pending) == 56);
static_assert(offsetof(StateMachineComponent, stamp) == 68);
static_assert(offsetof(StateMachineComponent, nextComponent) == StateMachineComponent::kListLinkOffset);
static_assert(std::is_trivially_copyable_v<StateMachineComponent>);

// The component's deleting destructor: Destroy, then the engine's
// convention (the base table's first slot).
u32 StateMachineComponentDeletingDestructor(u32 object, u32 flags);

// Byte offsets of the component's class-table operations.
namespace component_slot {
inline constexpr u32 kDeletingDestructor = 0;
inline constexpr u32 kUpdate = 4;  // the per-frame step
inline constexpr u32 kVector = 8;  // (16-byte vector): does nothing
inline constexpr u32 kTick = 12;   // the draw-time call
inline constexpr u32 kEvent1 = 16;
inline constexpr u32 kCount = 8;
}  // namespace component_slot
