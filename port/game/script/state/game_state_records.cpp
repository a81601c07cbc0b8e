// The game-state object's state records, its children and its restart.

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/render/components/playfield_state.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/match/play_component.h"
#include "port/game/world/scene_mode/scene_game_mode.h"

namespace {

GameStateObject& O(u32 object) { return *Translate<GameStateObject>(object); }
u32 ComponentOf(u32 object) { return object + GameStateObject::kStateMachineComponent; }

u32 FindRecord(u32 table, u32 kind) {
  if (table == 0) {
    return 0;
  }
  for (u32 i = 0; i < kStateRecordCount; ++i) {
    const u32 record = table + kStateRecordsOffset + i * sizeof(StateRecord);
    if (Translate<StateRecord>(record)->kind == kind) {
      return record;
    }
  }
  return 0;
}

// A child of a known identifier in a block of its size, or 0 when the
// block cannot be had.
u32 MakeChild(u32 identifier) {
  switch (identifier) {
    case kChildAId:
      if (const u32 block = AllocatorA().Allocate(kChildASize, 0); block != 0) {
        return PlayfieldMode::Construct(block);
      }
      return 0;
    case kChildBId:
      if (const u32 block = AllocatorA().Allocate(kChildBSize, 0); block != 0) {
        MatchMode::Construct(block);
        return block;
      }
      return 0;
    case kChildCId:
      if (const u32 block = AllocateMemory(kChildCSize); block != 0) {
        return SceneGameMode::Construct(block);
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace

// guest 0x824A0E70
void GameStateObject::SelectStateRecord(u32 object, u32 kind) {
  GameStateObject& o = O(object);
  const u32 record = FindRecord(o.stateRecordTable, kind);
  o.stateRecord = record;
  StateMachineComponent::ProcessFlags(ComponentOf(object));
  o.component.flags = o.component.flags | StateMachineComponent::kReplaceRequest;
  // The game read the kind of the missing record from address 4; without a
  // record no state is made, so the request replaces the top state with
  // none.
  if (record == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Game state: no state record of kind {} in the table at {:08X}", kind,
                 o.stateRecordTable.value());
    o.component.pending = 0;
    return;
  }
  o.component.pending = CreateStateObject(Translate<StateRecord>(record)->kind, ComponentOf(object));
}
GUEST_FUNCTION(0x824A0E70, GameStateObject::SelectStateRecord);

// guest 0x824A0F80
void GameStateObject::SelectNextStateRecord(u32 object) {
  // Without a current record there is no next one to read.
  if (const u32 record = O(object).stateRecord; record != 0) {
    SelectStateRecord(object, Translate<StateRecord>(record)->nextKind);
  }
}
GUEST_FUNCTION(0x824A0F80, GameStateObject::SelectNextStateRecord);

// guest 0x824A0F78
void GameStateObject::EnterState(u32 object, u32 kind) { StateMachineComponent::EnterState(ComponentOf(object), kind); }
GUEST_FUNCTION(0x824A0F78, GameStateObject::EnterState);

// guest 0x824A0F00
void GameStateObject::ResetStateMachine(u32 object) {
  GameStateObject& o = O(object);
  // The game kept a table of 0 when the built-in table's first word was
  // set; the records would then be read from the bottom of memory.
  if (Load<u32>(kBuiltInStateRecordTable) == 0 || o.stateRecordTable == 0u) {
    o.stateRecordTable = kBuiltInStateRecordTable;
  }
  o.stateRecord = o.stateRecordTable + kStateRecordsOffset;
  o.component.owner = 0;
  const char* name = Translate<char>(kStateMachineNameText);
  u32 i = 0;
  for (; i < kStateMachineNameLength && name[i] != '\0'; ++i) {
    o.component.name[i] = name[i];
  }
  for (; i < sizeof(o.component.name); ++i) {
    o.component.name[i] = '\0';
  }
  StateMachineComponent::DestroyChildren(ComponentOf(object));
  SelectStateRecord(object, 1);
}
GUEST_FUNCTION(0x824A0F00, GameStateObject::ResetStateMachine);

// guest 0x824A0F90
void GameStateObject::CreateChildren(u32 object) {
  GameStateObject& o = O(object);
  const u32 table = AllocatorA().Allocate(kChildCount * 4, 0);
  o.childTable = table;
  // The game wrote the children through a null table, and left the slot of
  // an unknown identifier as the block's old bytes.
  if (table == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Game state: no memory for the child table; the state has no children");
    return;
  }
  for (u32 i = 0; i < kChildCount; ++i) {
    Store<u32>(table + i * 4, 0);
  }
  for (u32 i = 0; i < kChildCount; ++i) {
    const u32 identifier = Load<u32>(kChildIdentifierTable + i * 4);
    const u32 child = MakeChild(identifier);
    if (child == 0 && (identifier == kChildAId || identifier == kChildBId || identifier == kChildCId)) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "Game state: no memory for child {:08X}", identifier);
    }
    Store<u32>(table + i * 4, child);
  }
}
GUEST_FUNCTION(0x824A0F90, GameStateObject::CreateChildren);

// guest 0x824A10C8: earlier children are not released; the shutdown does
// that.
void GameStateObject::Restart(u32 object) {
  CreateChildren(object);
  ResetStateMachine(object);
  SetStartValues(object);
}
GUEST_FUNCTION(0x824A10C8, GameStateObject::Restart);
