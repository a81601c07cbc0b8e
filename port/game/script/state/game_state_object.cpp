#include "port/game/script/state/game_state_object.h"

#include <array>

#include "kit/host/logging.h"

#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/components/playfield_state.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/sound/service/sound_control_services.h"
#include "port/game/sound/service/sound_framework.h"

namespace {

GameStateObject& O(u32 object) { return *Translate<GameStateObject>(object); }
u32 ComponentOf(u32 object) { return object + GameStateObject::kStateMachineComponent; }

InputManager* Manager() {
  const u32 system = SystemServicesInstance();
  return system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
}

u32 ChildSlot(u32 table, u32 index) { return table + index * 4; }

// What the shutdown passes the clock and the action system while the
// command queue drains.
constexpr u32 kDrainTicks = 20;

// Unlinks the node after the first while the count lasts: the walk starts
// at the first node and stays there, since each step takes its successor
// away. The header's cursor and current words are not read. A count larger
// than the list stops at the list's end (the game read the link of a
// missing node there).
void EmptyObjectIdList() {
  const u32 header = Load<u32>(kObjectIdListPointer);
  if (header == 0) {
    return;
  }
  ObjectIdListHeader& h = *Translate<ObjectIdListHeader>(header);
  const u32 node = h.first;
  if (node == 0) {
    return;
  }
  while (h.count != 0u) {
    const u32 next = Load<u32>(node + kObjectIdNodeLink);
    if (next == 0) {
      break;
    }
    Store<u32>(node + kObjectIdNodeLink, Load<u32>(next + kObjectIdNodeLink));
    h.count = h.count - 1;
  }
}

// The entries of a user record (the achievements of its profile task).
constexpr u32 kUserEntryCount = 50;

// Entry k of the active pad's user record: its byte and its word.
void MarkUserEntry(u32 k, u32 mark) {
  // The record holds 50 entries; any other index would write past them.
  if (k < 1 || k > kUserEntryCount) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Achievement index {} is outside 1 to {}: ignored", k, kUserEntryCount);
    return;
  }
  const InputManager* manager = Manager();
  if (manager == nullptr) {
    return;
  }
  // The game indexed the four-entry table with any pad number; other pads
  // have no record.
  const u32 pad = static_cast<u32>(manager->primaryController.value());
  if (pad >= kUserEntryRecordCount) {
    return;
  }
  const u32 record = Load<u32>(kUserEntryRecordTable + pad * 4);
  if (record == 0) {
    return;
  }
  Store<u8>(record + k - 1, 1);
  Store<u32>(record + 96 + 4 * k, mark);
}

struct EntryKey {
  u32 value;
  u32 entry;
};
constexpr EntryKey kChildEntries[] = {{kChildAId, 11}, {kChildCId, 7}, {kChildBId, 9}};
constexpr EntryKey kEventEntries[] = {{0x75219F08, 1}, {0xC1134DED, 2},  {0x12E53519, 3},
                                      {0xA74DF71D, 4}, {0x04812571, 5},  {0x7C3C3DB6, 6},
                                      {0x44F143DF, 8}, {0x4BCBE0AD, 10}, {0xAB35D48F, 12}};
template <size_t N>
u32 EntryFor(const EntryKey (&keys)[N], u32 value) {
  for (const EntryKey& key : keys) {
    if (key.value == value) {
      return key.entry;
    }
  }
  return 0;
}

// The controller the forwarders reach: none while the object is disabled.
u32 ForwardTarget(u32 object) {
  const GameStateObject& o = O(object);
  return o.controller != 0u && o.disabled == 0 ? o.controller.value() : 0u;
}

// Forwards the whole call, its remaining arguments as the caller left them,
// to the controller's slot.
template <u32 kSlot>
void ForwardToController(PPCContext& ctx, u8* base) {
  const u32 controller = ForwardTarget(ctx.r[3].u32);
  if (controller == 0) {
    return;
  }
  ctx.r[3].u64 = controller;
  const u32 target = Load<u32>(Load<u32>(controller) + kSlot);
  PPCFunc* function = tol::runtime::LookupFunction(target);
  if (function == nullptr) [[unlikely]] {
    tol::abi::ReportUnresolvedCall(static_cast<u32>(ctx.lr), target);
  }
  function(ctx, base);
}

constexpr u32 kForwardSlot128 = 0x824A0390;
constexpr u32 kForwardSlot116 = 0x824A03C0;
constexpr u32 kForwardSlot108 = 0x824A0458;
void ForwardControllerSlot128Entry(PPCContext& ctx, u8* base) {
  ForwardToController<child_slot::kFrameDraw>(ctx, base);
}
void ForwardControllerSlot116Entry(PPCContext& ctx, u8* base) {
  ForwardToController<child_slot::kSceneDraw>(ctx, base);
}
void ForwardControllerSlot108Entry(PPCContext& ctx, u8* base) {
  ForwardToController<child_slot::kUpdateWithVector>(ctx, base);
}
GUEST_RAW_FUNCTION(kForwardSlot128, ForwardControllerSlot128Entry);
GUEST_RAW_FUNCTION(kForwardSlot116, ForwardControllerSlot116Entry);
GUEST_RAW_FUNCTION(kForwardSlot108, ForwardControllerSlot108Entry);

// The object's class table. The image brings its own at 0x820E625C, where
// the port's could not lie: the script folder's texts follow four bytes on.
// The port's lays the operations out in their address order, except that
// the three forwarders and UpdateParts sit at the controller-interface slots
// they forward to.
constexpr u32 kClassSlotCount = 35;
constexpr std::array<GuestClassEntry, kClassSlotCount> ClassEntries() {
  std::array<GuestClassEntry, kClassSlotCount> e{};
  e[0] = GUEST_CLASS_ENTRY(GameStateObject::DeletingDestructor);
  e[child_slot::kUpdateWithVector / 4] = GUEST_CLASS_ADDRESS(kForwardSlot108, "ForwardControllerSlot108");
  e[child_slot::kUpdate / 4] = GUEST_CLASS_ADDRESS(0x824A03F0, "GameStateObject::UpdateParts");
  e[child_slot::kSceneDraw / 4] = GUEST_CLASS_ADDRESS(kForwardSlot116, "ForwardControllerSlot116");
  e[child_slot::kFrameDraw / 4] = GUEST_CLASS_ADDRESS(kForwardSlot128, "ForwardControllerSlot128");
  const GuestClassEntry rest[] = {
      GUEST_CLASS_ADDRESS(0x824A0BC0, "GameStateObject::Step"),
      GUEST_CLASS_ADDRESS(0x824A0488, "GameStateObject::DestroyComponentChildren"),
      GUEST_CLASS_ADDRESS(0x824A0490, "GameStateObject::EmptyOperationA"),
      GUEST_CLASS_ADDRESS(0x824A0498, "GameStateObject::ResetFrameCounter"),
      GUEST_CLASS_ADDRESS(0x824A04B0, "GameStateObject::GetFrameCounter"),
      GUEST_CLASS_ADDRESS(0x824A04B8, "GameStateObject::StopFrameCounter"),
      GUEST_CLASS_ADDRESS(0x824A04C8, "GameStateObject::CountFrame"),
      GUEST_CLASS_ADDRESS(0x824A04F0, "GameStateObject::StartFrameCounter"),
      GUEST_CLASS_ADDRESS(0x824A0508, "GameStateObject::SetUserByte"),
      GUEST_CLASS_ADDRESS(0x824A0510, "GameStateObject::GetUserByte"),
      GUEST_CLASS_ADDRESS(0x824A0518, "GameStateObject::SetUserIndex"),
      GUEST_CLASS_ADDRESS(0x824A0520, "GameStateObject::GetPairValueById"),
      GUEST_CLASS_ADDRESS(0x824A0558, "GameStateObject::GetPairValue"),
      GUEST_CLASS_ADDRESS(0x824A0580, "GameStateObject::SetPairValue"),
      GUEST_CLASS_ADDRESS(0x824A05A0, "GameStateObject::GetPairId0"),
      GUEST_CLASS_ADDRESS(0x824A05A8, "GameStateObject::SetPairId0"),
      GUEST_CLASS_ADDRESS(0x824A05B0, "GameStateObject::GetPairId1"),
      GUEST_CLASS_ADDRESS(0x824A05B8, "GameStateObject::SetPairId1"),
      GUEST_CLASS_ADDRESS(0x824A05C0, "GameStateObject::GetMarksBlocked"),
      GUEST_CLASS_ADDRESS(0x824A05C8, "GameStateObject::SetMarksBlocked"),
      GUEST_CLASS_ADDRESS(0x824A05D0, "GameStateObject::GetAuxWord"),
      GUEST_CLASS_ADDRESS(0x824A05D8, "GameStateObject::SetAuxWord"),
      GUEST_CLASS_ADDRESS(0x824A05E0, "GameStateObject::IsInputSuspended"),
      GUEST_CLASS_ADDRESS(0x824A0668, "GameStateObject::GetController"),
      GUEST_CLASS_ADDRESS(0x824A06E0, "GameStateObject::EmptyOperationB"),
      GUEST_CLASS_ADDRESS(0x824A06E8, "GameStateObject::AlwaysTrue"),
      GUEST_CLASS_ADDRESS(0x824A08C0, "GameStateObject::GetActivePad"),
      GUEST_CLASS_ADDRESS(0x824A08E8, "GameStateObject::ResumeInput"),
      GUEST_CLASS_ADDRESS(0x824A0908, "GameStateObject::SuspendInput"),
      GUEST_CLASS_ADDRESS(0x824A0C00, "GameStateObject::ResetVibration"),
  };
  u32 next = 1;
  for (const GuestClassEntry& entry : rest) {
    while (e[next].name != nullptr) {
      ++next;
    }
    e[next++] = entry;
  }
  return e;
}
const GuestClassTable<kClassSlotCount> g_class_table("GameStateObject class table", ClassEntries());

}  // namespace

// ---------------------------------------------------------------------------
// Construction and teardown

// guest 0x824A06F0
u32 GameStateObject::Construct(u32 object) {
  // The game's constructor leaves some words to the object's creator; a
  // reused block would hand them over with its old bytes (the busy word
  // among them), so they start at 0.
  tol::memory::Fill(object, 0, kSize);
  GameStateObject& o = O(object);
  o.classTable = g_class_table.address();
  o.component.classTable = StateMachineComponent::BaseTable();
  StateMachineComponent::Link(ComponentOf(object));
  o.pairValues[0] = 0;
  o.pairValues[1] = 1;
  o.constructorWord = 0xFFFFFFFF;
  o.userIndex = 0xFFFFFFFF;
  return object;
}
GUEST_FUNCTION(0x824A06F0, GameStateObject::Construct);

// guest 0x824A0E30: the destructor's body; the memory stays.
void GameStateObject::Destroy(u32 object) {
  O(object).classTable = g_class_table.address();
  Shutdown(object);
  StateMachineComponent::Destroy(ComponentOf(object));
}
GUEST_FUNCTION(0x824A0E30, GameStateObject::Destroy);

u32 GameStateObject::DeletingDestructor(u32 object, u32 flags) {
  Destroy(object);
  return FinishDeletingDestructor(object, flags);
}

u32 GameStateObject::ClassTable() { return g_class_table.address(); }

// guest 0x824A0C98
void GameStateObject::Shutdown(u32 object) {
  GameStateObject& o = O(object);
  o.stateRecordTable = 0;
  o.stateRecord = 0;
  o.stateRecordWord = 0;
  if (const u32 table = o.childTable; table != 0) {
    for (u32 i = 0; i < kChildCount; ++i) {
      if (const u32 child = Load<u32>(ChildSlot(table, i)); child != 0) {
        GuestVirtualCall<u32>(child, child_slot::kDeletingDestructor, 1u);
      }
      Store<u32>(ChildSlot(table, i), 0);
    }
    AllocatorA().Free(table);
  }
  // The game kept the freed table's address and the controller: a second
  // shutdown freed the table again, and the forwarders reached a deleted
  // child.
  o.childTable = 0;
  o.controller = 0;
  ObjectSystem::StopAllObjects();
  EmptyObjectIdList();
  ObjectSystem::ResetLookupCaches();
  // A queue that never empties would hold the game here for ever.
  u32 rounds = 0;
  while (CommandQueue::IsEmpty() == 0) {
    if (++rounds > ObjectSystem::kMaxDrainRounds) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "Game state shutdown: the sound command queue does not drain");
      break;
    }
    Clock::Update(kDrainTicks);
    ActionSystem::Run(kDrainTicks);
  }
  if (const u32 list = ObjectSystem::ThirdList(); list != 0) {
    const u8 state = Translate<Sequencer>(list)->runState;
    if (state == 0 || state == 2) {
      ObjectSystem::ActivateThirdList();
    }
  }
}
GUEST_FUNCTION(0x824A0C98, GameStateObject::Shutdown);

void GameStateObject::SetStartValues(u32 object) {
  GameStateObject& o = O(object);
  o.entryMarksBlocked = 0;
  o.pairOneId = 99;
  o.userByte = 0;
  o.frameCounterRunning = 0;
  o.frameCounterPaused = 0;
  o.frameCounter = 0;
}

// ---------------------------------------------------------------------------
// The frame's calls

// guest 0x824A0BC0
void GameStateObject::Step(u32 object) {
  GameState::Step();
  GuestVirtualCall<void>(ComponentOf(object), component_slot::kUpdate);
}
GUEST_FUNCTION(0x824A0BC0, GameStateObject::Step);

// guest 0x824A03F0
void GameStateObject::UpdateParts(u32 object) {
  const GameStateObject& o = O(object);
  if (o.disabled != 0) {
    return;
  }
  GuestVirtualCall<void>(ComponentOf(object), component_slot::kTick);
  if (const u32 controller = o.controller; controller != 0) {
    GuestVirtualCall<void>(controller, child_slot::kUpdate);
  }
}
GUEST_FUNCTION(0x824A03F0, GameStateObject::UpdateParts);

void GameStateObject::ForwardControllerSlot108(u32 object, u32 vector) {
  GuestCall<void>(kForwardSlot108, object, vector);
}
void GameStateObject::ForwardControllerSlot116(u32 object) { GuestCall<void>(kForwardSlot116, object); }
void GameStateObject::ForwardControllerSlot128(u32 object) { GuestCall<void>(kForwardSlot128, object); }

// ---------------------------------------------------------------------------
// Children and the controller

// guest 0x824A0670
u32 GameStateObject::FindChildById(u32 object, u32 identifier) {
  const u32 table = O(object).childTable;
  if (table == 0) {
    return 0;
  }
  for (u32 i = 0; i < kChildCount; ++i) {
    const u32 child = Load<u32>(ChildSlot(table, i));
    if (child != 0 && GuestVirtualCall<u32>(child, child_slot::kIdentifier) == identifier) {
      return child;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x824A0670, GameStateObject::FindChildById);

// guest 0x824A0B70
void GameStateObject::AttachControllerById(u32 object, u32 identifier) {
  GameStateObject& o = O(object);
  if (o.controller != 0u) {
    return;
  }
  if (const u32 child = FindChildById(object, identifier); child != 0) {
    o.controller = child;
    GuestVirtualCall<void>(child, child_slot::kAttached);
  }
}
GUEST_FUNCTION(0x824A0B70, GameStateObject::AttachControllerById);

// guest 0x824A0C10
void GameStateObject::DetachController(u32 object, u8 notify) {
  if (InputManager* manager = Manager()) {
    manager->ResetAllVibration();
  }
  GameStateObject& o = O(object);
  if (const u32 controller = o.controller; controller != 0) {
    if (notify != 0) {
      GuestVirtualCall<void>(controller, child_slot::kDetachNotice);
    }
    GuestVirtualCall<void>(controller, child_slot::kDetached);
    o.controller = 0;
  }
}
GUEST_FUNCTION(0x824A0C10, GameStateObject::DetachController);

// guest 0x824A05E8
u32 GameStateObject::IsControllerIdle(u32 object) {
  const u32 controller = O(object).controller;
  if (controller == 0) {
    return 0;
  }
  GuestVirtualCall<void>(controller, child_slot::kIdlePrepare);
  return GuestVirtualCall<u32>(controller, child_slot::kIdleQuery) == 0 ? 1 : 0;
}
GUEST_FUNCTION(0x824A05E8, GameStateObject::IsControllerIdle);

// guest 0x824A0668
u32 GameStateObject::GetController(u32 object) { return O(object).controller; }
GUEST_FUNCTION(0x824A0668, GameStateObject::GetController);

// guest 0x824A0880: the component's pending work, then a pop request.
void GameStateObject::ProcessComponentFlags(u32 object) {
  StateMachineComponent::ProcessFlags(ComponentOf(object));
  StateMachineComponent& c = O(object).component;
  c.flags = c.flags | StateMachineComponent::kPopRequest;
}
GUEST_FUNCTION(0x824A0880, GameStateObject::ProcessComponentFlags);

// guest 0x824A0488
void GameStateObject::DestroyComponentChildren(u32 object) {
  StateMachineComponent::DestroyChildren(ComponentOf(object));
}
GUEST_FUNCTION(0x824A0488, GameStateObject::DestroyComponentChildren);

// guest 0x824A0928
void GameStateObject::MarkUserEntryForChild(u32 object, u32 identifier) {
  if (O(object).entryMarksBlocked != 0) {
    return;
  }
  if (const u32 k = EntryFor(kChildEntries, identifier); k != 0) {
    MarkUserEntry(k, kChildEntryMark);
  }
}
GUEST_FUNCTION(0x824A0928, GameStateObject::MarkUserEntryForChild);

void MarkUserEntryForEvent(u32 hash) {
  if (const u32 k = EntryFor(kEventEntries, hash); k != 0) {
    MarkUserEntry(k, kEventEntryMark);
  }
}
GUEST_FUNCTION(0x824A0A00, MarkUserEntryForEvent);

// ---------------------------------------------------------------------------
// Small operations of the class table

// guest 0x824A0490
void GameStateObject::EmptyOperationA(u32) {}
GUEST_FUNCTION(0x824A0490, GameStateObject::EmptyOperationA);
// guest 0x824A06E0
void GameStateObject::EmptyOperationB(u32) {}
GUEST_FUNCTION(0x824A06E0, GameStateObject::EmptyOperationB);
// guest 0x824A06E8
u32 GameStateObject::AlwaysTrue(u32) { return 1; }
GUEST_FUNCTION(0x824A06E8, GameStateObject::AlwaysTrue);

// guest 0x824A0498
void GameStateObject::ResetFrameCounter(u32 object) {
  GameStateObject& o = O(object);
  o.frameCounterRunning = 0;
  o.frameCounterPaused = 0;
  o.frameCounter = 0;
}
GUEST_FUNCTION(0x824A0498, GameStateObject::ResetFrameCounter);

// guest 0x824A04F0
void GameStateObject::StartFrameCounter(u32 object) {
  O(object).frameCounterRunning = 1;
  O(object).frameCounterPaused = 0;
}
GUEST_FUNCTION(0x824A04F0, GameStateObject::StartFrameCounter);

// guest 0x824A04B8
void GameStateObject::StopFrameCounter(u32 object) { O(object).frameCounterRunning = 0; }
GUEST_FUNCTION(0x824A04B8, GameStateObject::StopFrameCounter);

// guest 0x824A04C8
void GameStateObject::CountFrame(u32 object) {
  GameStateObject& o = O(object);
  if (o.frameCounterRunning != 0 && o.frameCounterPaused == 0) {
    o.frameCounter = o.frameCounter + 1;
  }
}
GUEST_FUNCTION(0x824A04C8, GameStateObject::CountFrame);

// guest 0x824A04B0
u32 GameStateObject::GetFrameCounter(u32 object) { return O(object).frameCounter; }
GUEST_FUNCTION(0x824A04B0, GameStateObject::GetFrameCounter);

// guest 0x824A0508
void GameStateObject::SetUserByte(u32 object, u8 value) { O(object).userByte = value; }
GUEST_FUNCTION(0x824A0508, GameStateObject::SetUserByte);
// guest 0x824A0510
u32 GameStateObject::GetUserByte(u32 object) { return O(object).userByte; }
GUEST_FUNCTION(0x824A0510, GameStateObject::GetUserByte);
// guest 0x824A0518
void GameStateObject::SetUserIndex(u32 object, u32 index) { O(object).userIndex = index; }
GUEST_FUNCTION(0x824A0518, GameStateObject::SetUserIndex);

// guest 0x824A0520: pair 0 is asked first, so an identifier both pairs hold
// answers pair 0's value.
s32 GameStateObject::GetPairValueById(u32 object, s32 identifier) {
  const GameStateObject& o = O(object);
  if (identifier < 0) {
    return -1;
  }
  if (static_cast<u32>(identifier) == o.pairZeroId) {
    return static_cast<s32>(o.pairValues[0].value());
  }
  if (static_cast<u32>(identifier) == o.pairOneId) {
    return static_cast<s32>(o.pairValues[1].value());
  }
  return -1;
}
GUEST_FUNCTION(0x824A0520, GameStateObject::GetPairValueById);

// guest 0x824A0558
s32 GameStateObject::GetPairValue(u32 object, u32 index) {
  return index < 2 ? static_cast<s32>(O(object).pairValues[index].value()) : -1;
}
GUEST_FUNCTION(0x824A0558, GameStateObject::GetPairValue);

// guest 0x824A0580
void GameStateObject::SetPairValue(u32 object, u32 index, u32 value) {
  if (index < 2) {
    O(object).pairValues[index] = value;
  }
}
GUEST_FUNCTION(0x824A0580, GameStateObject::SetPairValue);

// guest 0x824A05A0 and 0x824A05A8
u32 GameStateObject::GetPairId0(u32 object) { return O(object).pairZeroId; }
GUEST_FUNCTION(0x824A05A0, GameStateObject::GetPairId0);
void GameStateObject::SetPairId0(u32 object, u32 identifier) { O(object).pairZeroId = identifier; }
GUEST_FUNCTION(0x824A05A8, GameStateObject::SetPairId0);
// guest 0x824A05B0 and 0x824A05B8
u32 GameStateObject::GetPairId1(u32 object) { return O(object).pairOneId; }
GUEST_FUNCTION(0x824A05B0, GameStateObject::GetPairId1);
void GameStateObject::SetPairId1(u32 object, u32 identifier) { O(object).pairOneId = identifier; }
GUEST_FUNCTION(0x824A05B8, GameStateObject::SetPairId1);
// guest 0x824A05C0 and 0x824A05C8
u32 GameStateObject::GetMarksBlocked(u32 object) { return O(object).entryMarksBlocked; }
GUEST_FUNCTION(0x824A05C0, GameStateObject::GetMarksBlocked);
void GameStateObject::SetMarksBlocked(u32 object, u8 value) { O(object).entryMarksBlocked = value; }
GUEST_FUNCTION(0x824A05C8, GameStateObject::SetMarksBlocked);
// guest 0x824A05D0 and 0x824A05D8
u32 GameStateObject::GetAuxWord(u32 object) { return O(object).auxiliaryWord; }
GUEST_FUNCTION(0x824A05D0, GameStateObject::GetAuxWord);
void GameStateObject::SetAuxWord(u32 object, u32 value) { O(object).auxiliaryWord = value; }
GUEST_FUNCTION(0x824A05D8, GameStateObject::SetAuxWord);
// guest 0x824A05E0
u32 GameStateObject::IsInputSuspended(u32 object) { return O(object).inputSuspended; }
GUEST_FUNCTION(0x824A05E0, GameStateObject::IsInputSuspended);

// guest 0x824A08E8
void GameStateObject::ResumeInput(u32 object) {
  O(object).inputSuspended = 0;
  if (InputManager* manager = Manager()) {
    manager->SetSuspended(0);
  }
}
GUEST_FUNCTION(0x824A08E8, GameStateObject::ResumeInput);

// guest 0x824A0908
void GameStateObject::SuspendInput(u32 object) {
  O(object).inputSuspended = 1;
  if (InputManager* manager = Manager()) {
    manager->SetSuspended(1);
  }
}
GUEST_FUNCTION(0x824A0908, GameStateObject::SuspendInput);

// guest 0x824A08C0
u32 GameStateObject::GetActivePad(u32) {
  const InputManager* manager = Manager();
  return manager != nullptr && manager->hasPrimary != 0 ? static_cast<u32>(manager->primaryController.value()) : 0u;
}
GUEST_FUNCTION(0x824A08C0, GameStateObject::GetActivePad);

// guest 0x824A0C00
void GameStateObject::ResetVibration(u32) {
  if (InputManager* manager = Manager()) {
    manager->ResetAllVibration();
  }
}
GUEST_FUNCTION(0x824A0C00, GameStateObject::ResetVibration);
