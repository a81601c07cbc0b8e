#include "port/game/script/state/game_state_object.h"

#include "kit/system/call_log.h"
#include "port/game/core/memory/global_allocator.h"

// Least forms of the object's own operations: the object is kept as zeroed
// memory with the fields the frame loop reads, and its controller and parts
// component are called through their class tables when present.

namespace {

void Note(const char* name) { tol::system::CallLog::Record(name); }

// Slots of the controller's class table that the object forwards the frame's
// calls to (which draw call is which of the last two is inferred), and of
// the parts component's.
constexpr u32 kControllerUpdateWithVector = 108;
constexpr u32 kControllerUpdate = 112;
constexpr u32 kControllerOnSceneDraw = 116;
constexpr u32 kControllerOnFrameDraw = 128;
constexpr u32 kPartsStep = 0x04;
constexpr u32 kPartsUpdate = 0x0C;

bool HasTable(u32 object) { return object != 0 && Load<u32>(object) != 0; }

}  // namespace

void GameStateObject::Construct(u32 object) {
  Note("GameStateObject::Construct");
  tol::memory::Fill(object, 0, kSize);
}
void GameStateObject::CreateChildren(u32) { Note("GameStateObject::CreateChildren"); }

void GameStateObject::SetStartValues(u32 object) {
  Store<u8>(object + kEntryMarksBlocked, 0);
  Store<u32>(object + kPairOneId, 99);
  Store<u8>(object + kUserByte, 0);
  Store<u8>(object + kUserByte + 1, 0);
  Store<u8>(object + kUserByte + 2, 0);
  Store<u32>(object + kFrameCounter, 0);
}
void GameStateObject::ResetStateMachine(u32) { Note("GameStateObject::ResetStateMachine"); }

void GameStateObject::UpdateParts(u32 object) {
  if (object == 0 || Load<u8>(object + kDisabled) != 0) {
    return;
  }
  PartsComponent::Update(object + kPartsComponent);
  const u32 controller = Load<u32>(object + kController);
  if (controller != 0) {
    GameStateController::Update(controller);
  }
}

u32 GameStateObject::DeletingDestructor(u32 object, u32 flags) {
  Note("GameStateObject::DeletingDestructor");
  if (object != 0 && (flags & 1) != 0) {
    AllocatorA().Free(object);
  }
  return object;
}

void GameState::Step() { Note("GameState::Step"); }

void GameStateController::UpdateWithVector(u32 controller, u32 vector) {
  if (HasTable(controller)) {
    GuestVirtualCall<void>(controller, kControllerUpdateWithVector, vector);
  }
}
void GameStateController::Update(u32 controller) {
  if (HasTable(controller)) {
    GuestVirtualCall<void>(controller, kControllerUpdate);
  }
}
void GameStateController::OnSceneDraw(u32 controller) {
  if (HasTable(controller)) {
    GuestVirtualCall<void>(controller, kControllerOnSceneDraw);
  }
}
void GameStateController::OnFrameDraw(u32 controller) {
  if (HasTable(controller)) {
    GuestVirtualCall<void>(controller, kControllerOnFrameDraw);
  }
}
void PartsComponent::Step(u32 component) {
  Note("PartsComponent::Step");
  if (HasTable(component)) {
    GuestVirtualCall<void>(component, kPartsStep);
  }
}
void PartsComponent::Update(u32 component) {
  if (HasTable(component)) {
    GuestVirtualCall<void>(component, kPartsUpdate);
  }
}


// The game state, its handles and the online objects
// come with their own subsystems; until then these entries stand in their
// places and change nothing.

void GameStateObject::DetachController(u32, u8) {}
GUEST_FUNCTION(0x824A0C10, GameStateObject::DetachController);

void GameStateObject::SelectStateRecord(u32, u32) {}
GUEST_FUNCTION(0x824A0E70, GameStateObject::SelectStateRecord);

void StopStateHandles(u32) {}

void InitOnlineState() {}

namespace {
GuestGlobal<be<u32>> g_online_service_object("OnlineServiceObject");
}  // namespace

GuestGlobal<be<u32>>& OnlineServiceObject() { return g_online_service_object; }

void CreateOnlineServiceObject() { *g_online_service_object = AllocatorA().Allocate(kOnlineServiceObjectSize, 0); }
