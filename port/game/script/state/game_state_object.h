#pragma once

// The game-state object as the frame loop and the system object's sign-out
// reset reach it, and the state operations they call.

#include "port/game/script/state/script_instance_pool.h"
#include "port/generated/default/orvendrake_pch.h"

struct GameStateObject {
  // The fields other code reads, by byte offset in the 1008-byte object.
  static constexpr u32 kSize = 1008;
  static constexpr u32 kStateMachineComponent = 856;  // embedded; its class table first
  static constexpr u32 kController = 944;             // one of the children, 0 when none
  static constexpr u32 kInputSuspended = 952;         // u8: the frame loop's pause byte
  static constexpr u32 kAuxiliaryWord = 956;          // u32: the frame loop's busy word
  static constexpr u32 kEntryMarksBlocked = 960;      // u8
  static constexpr u32 kPairOneId = 964;              // u32: 99 after start-up
  static constexpr u32 kUserByte = 972;               // u8, then the frame counter's two bytes
  static constexpr u32 kFrameCounter = 976;           // u32
  static constexpr u32 kDisabled = 1000;              // u8
  // The parts component the frame loop steps is the state-machine component.
  static constexpr u32 kPartsComponent = kStateMachineComponent;
  static constexpr u32 kPauseByte = kInputSuspended;
  static constexpr u32 kBusyWord = kAuxiliaryWord;

  static void Construct(u32 object);
  // The values start-up (and a restart) give the object after its children:
  // marks unblocked, pair 1's identifier 99, the user byte and the frame
  // counter cleared.
  static void SetStartValues(u32 object);
  static void CreateChildren(u32 object);
  static void ResetStateMachine(u32 object);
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
