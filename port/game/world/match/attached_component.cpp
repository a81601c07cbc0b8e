#include "port/game/world/match/attached_component.h"

#include "port/game/world/match/match_node_set.h"

namespace {

GuestGlobal<be<u32>> g_created("AttachedComponentCreatedCount");

}  // namespace

void AttachedComponent::Create(u32 owner, u8 /*variant*/) {
  Store<s32>(owner + match_unit::kOccupancy, Load<s32>(owner + match_unit::kOccupancy) + 1);
  CreatedCount() = CreatedCount() + 1;
}

be<u32>& AttachedComponent::CreatedCount() { return g_created.get(); }
