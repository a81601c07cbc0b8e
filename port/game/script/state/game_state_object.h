#pragma once

// The game-state object as the system object's sign-out reset reaches it,
// and the state operations the reset calls.

#include "port/generated/default/orvendrake_pch.h"

namespace game_state_object {
inline constexpr u32 kStateMachineComponent = 856;  // the embedded component
inline constexpr u32 kInputSuspended = 952;         // u8
}  // namespace game_state_object

struct GameStateObject {
  // guest 0x824A0C10
  static void DetachController(u32 object, u8 notify);
  // guest 0x824A0E70
  static void SelectStateRecord(u32 object, u32 record);
};

// Stops the game's state handles.
void StopStateHandles(u32 flag);

struct ScriptInstancePool {
  // Finishes every instance of the 48 slots and empties them.
  static void ReleaseAll();
  // Starts an instance that runs the named function.
  static void SpawnByName(u32 name, u32 flag);

  // The 48 slot pointers; each slot opens with its instance key.
  static constexpr u32 kSlotPointers = 0x8267CD58;
  static constexpr u32 kSlotCount = 48;
  // guest 0x8249C0B8: 1 when a slot holds either of two fixed keys (the
  // first is looked for through every slot before the second).
  static u32 HasEitherFixedKey();
};

// Start-up of the online state objects and the notification listener.
void InitOnlineState();
// The 59,976-byte online service object, kept in a global.
void CreateOnlineServiceObject();
GuestGlobal<be<u32>>& OnlineServiceObject();
inline constexpr u32 kOnlineServiceObjectSize = 59976;
