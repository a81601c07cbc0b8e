#include "port/game/render/components/state_machine_component.h"

#include <array>

namespace {
// The base class's operations come with the game-object components.
const GuestGlobal<std::array<be<u32>, 4>> g_base_table("StateMachineComponent base table");
// Longest chain the unlink follows before it calls the list broken.
constexpr u32 kMaxListLength = 1u << 16;
}  // namespace

// Child state machines come with the game-object components; until then a
// component has none.
void StateMachineComponent::DestroyChildren(u32) {}

u32 StateMachineComponent::BaseTable() { return g_base_table.address(); }

void StateMachineComponent::Link(u32 component) {
  Store<u32>(component + kListLinkOffset, Load<u32>(kListHead));
  Store<u32>(kListHead, component);
}

void StateMachineComponent::Destroy(u32 component) {
  Store<u32>(component, BaseTable());
  DestroyChildren(component);
  u32 link = kListHead;
  for (u32 steps = 0; steps < kMaxListLength; ++steps) {
    const u32 current = Load<u32>(link);
    if (current == 0) {
      return;
    }
    if (current == component) {
      Store<u32>(link, Load<u32>(component + kListLinkOffset));
      Store<u32>(component + kListLinkOffset, 0);
      return;
    }
    link = current + kListLinkOffset;
  }
  GuestCheck(false);
}
