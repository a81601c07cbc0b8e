#pragma once

// The game object: the base of the game's scripted actors. An object lives
// in a parent hierarchy, keeps a small life-cycle state word and embeds a
// state-machine component whose states come from a table of state records
// that the derived class supplies. The root operations act on the topmost
// object of the hierarchy; the chained relays reach the object's component
// and then every ancestor's, nearest first.
//
// Derived classes keep their own fields in +32..+915 or from +1004, never in
// the component's block (+916..+1003), and assert their base fields against
// this layout.

#include <cstddef>
#include <type_traits>

#include "port/game/render/components/state_machine_component.h"
#include "port/game/script/state/game_state_object.h"
#include "port/generated/default/orvendrake_pch.h"

// Life-cycle values of the state word.
enum GameObjectState : s32 {
  kGameObjectCleared = 0,
  kGameObjectRestarted = 2,  // also the value at construction
  kGameObjectEnded = 3,
};

// A state-record table (StateRecord, with the game state's): a 12-byte
// header, then at most 42 records, keyed by their state kind.
static_assert(offsetof(StateRecord, kind) == 4 && offsetof(StateRecord, nextKind) == 8);
inline constexpr u32 kStateRecordTableHeader = kStateRecordsOffset;
inline constexpr u32 kMaxStateRecords = kStateRecordCount;

struct GameObject {
  be<u32> classTable;               // +0
  be<u32> parent;                   // +4: 0 for a topmost object
  be<u32> linkWord;                 // +8
  be<s32> state;                    // +12: a GameObjectState
  u8 rootFlag;                      // +16
  u8 padding17[3];                  // +17
  be<s32> secondState;              // +20
  be<u32> valueWord;                // +24
  be<u32> spareWord;                // +28
  u8 derivedArea[884];              // +32: the derived classes' own
  StateMachineComponent component;  // +916
  be<u32> currentRecord;            // +992: a record of the table, 0 when none
  be<u32> currentRecordWord;        // +996
  be<u32> recordTable;              // +1000: set by the derived class

  static constexpr u32 kSize = 1004;
  static constexpr u32 kComponentOffset = 916;

  // Fixed class-table slots (byte offsets).
  static constexpr u32 kDeletingDestructorSlot = 0;
  static constexpr u32 kOnRestartSlot = 76;
  static constexpr u32 kChainSlot8 = 108;   // (object, 16-byte vector)
  static constexpr u32 kChainSlot12 = 112;  // the per-frame update
  static constexpr u32 kChainSlot16 = 116;
  static constexpr u32 kChainSlot20 = 120;
  // The other base methods, in the port's order.
  static constexpr u32 kResetSecondStateSlot = 4;
  static constexpr u32 kGetFlagByteSlot = 8;
  static constexpr u32 kGetStateSlot = 12;
  static constexpr u32 kIsStateActiveSlot = 16;
  static constexpr u32 kCallComponentSlot4Slot = 20;
  static constexpr u32 kResetRootStateSlot = 24;
  static constexpr u32 kGetValueWordSlot = 28;
  static constexpr u32 kRestartRootStateSlot = 32;
  static constexpr u32 kEndRootStateSlot = 36;
  static constexpr u32 kSlotCount = kChainSlot20 / 4 + 1;

  static GameObject& At(u32 object) { return *Translate<GameObject>(object); }
  static u32 ComponentOf(u32 object) { return object + kComponentOffset; }
  static u32 ClassTable();

  // The base part of every constructor: the base class table, the component
  // linked at the head of the global component list, the state words at 2.
  static void Construct(u32 object);
  // The base part of every destructor: the base class table back, the
  // component's states deleted and the component unlinked.
  static void Destruct(u32 object);
  // Class slot 0: bit 0 of the flags frees the storage.
  static u32 DeletingDestructor(u32 object, u32 flags);

  // The topmost object of the object's hierarchy (the object itself when it
  // has no parent). Parents are set by code, so the chain ends.
  static u32 Root(u32 object);
  static void SetRootFlag(u32 object, u8 value);
  static void SetRootState(u32 object, s32 value);
  static void ResetRootState(u32 object);
  static void EndRootState(u32 object);
  // The object's restart hook (slot 76), then the root's state back to 2.
  static void RestartRootState(u32 object);
  // Processes the root component's flags and posts a pop of its top state;
  // the argument is handed along and has no other effect.
  static void RequestRootStatePop(u32 object, u32 argument);
  // The root's record with the key (the first of at most 42) becomes its
  // current record, and its state replaces the root's top state at the
  // next processing; answers the state made for it, 0 when no record has
  // the key or no state was made.
  static u32 SelectRootStateRecord(u32 object, s32 key);
  // The current record's follow-on record, when the root has one.
  static void AdvanceRootStateRecord(u32 object);
  // Answers the state made, 0 when none was.
  static u32 EnterRootState(u32 object, s32 kind);
  // The names other parts of the game use for the last two.
  static u32 FindRootStateRecord(u32 object, s32 key) { return SelectRootStateRecord(object, key); }
  static void SetRootStateRecord(u32 object, u32 argument) { RequestRootStatePop(object, argument); }

  // Base methods of the class table.
  static void ResetSecondState(u32 object);
  static u8 GetFlagByte(u32 object);
  static s32 GetState(u32 object);
  static u32 IsStateActive(u32 object);
  static void CallComponentSlot4(u32 object);
  static u32 GetValueWord(u32 object);
  static void OnRestart(u32 object);
  static void NoOperation(u32 object);
  // The relays: the object's own component first, then the parent's slot.
  static void ChainComponentSlot8(u32 object, u32 vector);
  static void ChainComponentSlot12(u32 object);
  static void ChainComponentSlot16(u32 object);
  static void ChainComponentSlot20(u32 object);

  // The object family's names for model track operations (model_object.*).
  static u32 SetTrackValue(u32 model, f32 value);
  static f32 GetTrackValue(u32 model);
  static f32 SetTrackPosition(u32 model, f32 time);
  static f32 GetFirstTrackValue(u32 model);
  static void SetTrackRepeat(u32 model, u32 repeats);
};
static_assert(sizeof(GameObject) == GameObject::kSize);
static_assert(offsetof(GameObject, parent) == 4 && offsetof(GameObject, linkWord) == 8);
static_assert(offsetof(GameObject, state) == 12 && offsetof(GameObject, rootFlag) == 16);
static_assert(offsetof(GameObject, secondState) == 20 && offsetof(GameObject, valueWord) == 24);
static_assert(offsetof(GameObject, spareWord) == 28 && offsetof(GameObject, derivedArea) == 32);
static_assert(offsetof(GameObject, component) == GameObject::kComponentOffset);
static_assert(offsetof(GameObject, currentRecord) == 992 && offsetof(GameObject, currentRecordWord) == 996);
static_assert(offsetof(GameObject, recordTable) == 1000);
static_assert(std::is_trivially_copyable_v<GameObject>);

// Asserts that a derived record keeps the base fields at the base's places.
#define GAME_OBJECT_BASE_ASSERTS(Derived, parentField, stateField, flagField, componentField, recordField, tableField) \
  static_assert(offsetof(Derived, parentField) == offsetof(GameObject, parent));                                       \
  static_assert(offsetof(Derived, stateField) == offsetof(GameObject, state));                                         \
  static_assert(offsetof(Derived, flagField) == offsetof(GameObject, rootFlag));                                       \
  static_assert(offsetof(Derived, componentField) == offsetof(GameObject, component));                                 \
  static_assert(offsetof(Derived, recordField) == offsetof(GameObject, currentRecord));                                \
  static_assert(offsetof(Derived, tableField) == offsetof(GameObject, recordTable))
