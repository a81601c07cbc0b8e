#pragma once

#include "port/generated/default/orvendrake_pch.h"

namespace StateMachineComponent {
// Destroys the component's child state machines.
void DestroyChildren(u32 component);
}  // namespace StateMachineComponent
