#pragma once

// The game-state object as the system object's sign-out reset reaches it,
// and the state operations the reset calls.

#include "port/game/script/state/script_instance_pool.h"
#include "port/generated/default/orvendrake_pch.h"

namespace game_state_object {
inline constexpr u32 kStateMachineComponent = 856;  // the embedded component
inline constexpr u32 kInputSuspended = 952;         // u8
}  // namespace game_state_object

struct GameStateObject {
  // What the frame loop calls (their least forms are the frame loop's).
  static constexpr u32 kSize = 0x400;
  static constexpr u32 kPartsComponent = 0x10;  // embedded; its class table first
  static constexpr u32 kPauseByte = 952;        // u8
  static constexpr u32 kBusyWord = 956;         // u32
  static constexpr u32 kController = 960;       // GameStateController*, 0 when none
  static constexpr u32 kDisabled = 964;         // u8
  static constexpr u32 kInitFields = 968;       // a byte, a word, three bytes, a word
  static void Construct(u32 object);
  static void CreateComponents(u32 object);
  static void Reset(u32 object);
  static void UpdateParts(u32 object);
  static u32 DeletingDestructor(u32 object, u32 flags);
  // guest 0x824A0C10
  static void DetachController(u32 object, u8 notify);
  // guest 0x824A0E70
  static void SelectStateRecord(u32 object, u32 record);
};

namespace GameState {
// The per-step game-state step.
void Step();
}  // namespace GameState

// The game-state object's optional controller and its parts component.
namespace GameStateController {
void UpdateWithVector(u32 controller, u32 vector);
void Update(u32 controller);
void OnSceneDraw(u32 controller);
void OnFrameDraw(u32 controller);
}  // namespace GameStateController
namespace PartsComponent {
void Step(u32 component);
void Update(u32 component);
}  // namespace PartsComponent

// Stops the game's state handles.
void StopStateHandles(u32 flag);


// Start-up of the online state objects and the notification listener.
void InitOnlineState();
// The 59,976-byte online service object, kept in a global.
void CreateOnlineServiceObject();
GuestGlobal<be<u32>>& OnlineServiceObject();
inline constexpr u32 kOnlineServiceObjectSize = 59976;
