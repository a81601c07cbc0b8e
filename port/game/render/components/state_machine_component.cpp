#include "port/game/render/components/state_machine_component.h"

// Child state machines come with the game-object components; until then a
// component has none.
void StateMachineComponent::DestroyChildren(u32) {}
