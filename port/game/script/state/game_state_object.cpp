#include "port/game/script/state/game_state_object.h"

#include "port/game/core/memory/global_allocator.h"

// The game state, its handles, the script instances and the online objects
// come with their own subsystems; until then these entries stand in their
// places and change nothing.

void GameStateObject::DetachController(u32, u8) {}
GUEST_FUNCTION(0x824A0C10, GameStateObject::DetachController);

void GameStateObject::SelectStateRecord(u32, u32) {}
GUEST_FUNCTION(0x824A0E70, GameStateObject::SelectStateRecord);

void StopStateHandles(u32) {}

void ScriptInstancePool::ReleaseAll() {}

void ScriptInstancePool::SpawnByName(u32 name, u32 flag) {
  TOL_LOG_DEBUG(GetCoreLogCategory(), "Script instance for {} (flag {}) waits for the script machine",
                Translate<char>(name), flag);
}

void InitOnlineState() {}

namespace {
GuestGlobal<be<u32>> g_online_service_object("OnlineServiceObject");
}  // namespace

GuestGlobal<be<u32>>& OnlineServiceObject() { return g_online_service_object; }

void CreateOnlineServiceObject() { *g_online_service_object = AllocatorA().Allocate(kOnlineServiceObjectSize, 0); }
