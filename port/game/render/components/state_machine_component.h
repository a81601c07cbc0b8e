#pragma once

#include "port/generated/default/orvendrake_pch.h"

namespace StateMachineComponent {
// The global list of live components: its head word, and the link word of
// each component to the next.
inline constexpr u32 kListHead = 0x8267CF44;
inline constexpr u32 kListLinkOffset = 72;

// Destroys the component's child state machines.
void DestroyChildren(u32 component);
// Links a new component at the head of the global list.
void Link(u32 component);
// Restores the component's base table, destroys its children and unlinks
// it from the global list.
void Destroy(u32 component);
// The table Destroy restores (the port's until the components' own).
u32 BaseTable();
}  // namespace StateMachineComponent
