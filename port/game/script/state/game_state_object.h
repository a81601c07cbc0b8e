#pragma once

// The game-state object: the root of the running game's state, at +20 of
// the game object. It owns a state-machine component that runs the game
// flow from state record to state record, three children made by
// identifier, one of which can be its controller (the controller receives
// the object's per-frame, draw and notice calls), and small pieces of
// game-wide state the natives read and write through its class table.

#include <cstddef>
#include <type_traits>

#include "port/game/render/components/state_machine_component.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/generated/default/orvendrake_pch.h"

struct GameStateObject {
  be<u32> classTable;               // +0
  u8 unused[852];                   // +4
  StateMachineComponent component;  // +856
  be<u32> stateRecord;              // +932: the current state record, 0 when none
  be<u32> stateRecordWord;          // +936: cleared with the record
  be<u32> stateRecordTable;         // +940
  be<u32> controller;               // +944: one of the children, 0 when none
  be<u32> childTable;               // +948: three child pointers
  u8 inputSuspended;                // +952: the frame loop's pause byte
  u8 padding0[3];                   // +953
  be<u32> auxiliaryWord;            // +956: the frame loop's busy word
  u8 entryMarksBlocked;             // +960
  u8 padding1[3];                   // +961
  be<u32> pairOneId;                // +964: 99 after start-up
  be<u32> pairZeroId;               // +968
  u8 userByte;                      // +972
  u8 frameCounterRunning;           // +973
  u8 frameCounterPaused;            // +974
  u8 padding2;                      // +975
  be<u32> frameCounter;             // +976
  be<u32> constructorWords[2];      // +980: set by the constructor only
  be<u32> pairValues[2];            // +988: pair 0's, then pair 1's
  be<u32> constructorWord;          // +996: set by the constructor only
  u8 disabled;                      // +1000: blocks UpdateParts and the forwarders
  u8 constructorBytes[2];           // +1001: set by the constructor only
  u8 padding3;                      // +1003
  be<u32> userIndex;                // +1004: 0xFFFFFFFF when none

  // Byte offsets other code reads.
  static constexpr u32 kSize = 1008;
  static constexpr u32 kStateMachineComponent = 856;
  static constexpr u32 kController = 944;
  static constexpr u32 kChildTable = 948;
  static constexpr u32 kInputSuspended = 952;
  static constexpr u32 kAuxiliaryWord = 956;
  static constexpr u32 kEntryMarksBlocked = 960;
  static constexpr u32 kPairOneId = 964;
  static constexpr u32 kPairZeroId = 968;
  static constexpr u32 kUserByte = 972;
  static constexpr u32 kFrameCounter = 976;
  static constexpr u32 kDisabled = 1000;

  static constexpr u32 kChildCount = 3;

  // Construction and teardown.
  static u32 Construct(u32 object);
  static void Destroy(u32 object);
  static void Shutdown(u32 object);
  static u32 DeletingDestructor(u32 object, u32 flags);
  // The object's class table (the image's is at 0x820E625C).
  static u32 ClassTable();
  // The values start-up and a restart give the object after its children
  // and its state machine: marks unblocked, pair 1's identifier 99, the
  // user byte and the frame counter cleared.
  static void SetStartValues(u32 object);

  // The per-frame step and the draw-time update.
  static void Step(u32 object);
  static void UpdateParts(u32 object);
  // The controller's frame and draw calls, when a controller is attached
  // and the object is not disabled.
  static void ForwardControllerSlot108(u32 object, u32 vector);
  static void ForwardControllerSlot116(u32 object);
  static void ForwardControllerSlot128(u32 object);

  // Children and the controller.
  static u32 FindChildById(u32 object, u32 identifier);
  static void AttachControllerById(u32 object, u32 identifier);
  static void DetachController(u32 object, u8 notify);
  static u32 IsControllerIdle(u32 object);
  static u32 GetController(u32 object);
  static void ProcessComponentFlags(u32 object);
  static void DestroyComponentChildren(u32 object);
  static void MarkUserEntryForChild(u32 object, u32 identifier);

  // State records and children.
  static void SelectStateRecord(u32 object, u32 kind);
  static void SelectNextStateRecord(u32 object);
  static void EnterState(u32 object, u32 kind);
  static void ResetStateMachine(u32 object);
  static void CreateChildren(u32 object);
  static void Restart(u32 object);

  // Small operations of the class table.
  static void EmptyOperationA(u32 object);
  static void EmptyOperationB(u32 object);
  static u32 AlwaysTrue(u32 object);
  static void ResetFrameCounter(u32 object);
  static void StartFrameCounter(u32 object);
  static void StopFrameCounter(u32 object);
  static void CountFrame(u32 object);
  static u32 GetFrameCounter(u32 object);
  static void SetUserByte(u32 object, u8 value);
  static u32 GetUserByte(u32 object);
  static void SetUserIndex(u32 object, u32 index);
  static s32 GetPairValueById(u32 object, s32 identifier);
  static s32 GetPairValue(u32 object, u32 index);
  static void SetPairValue(u32 object, u32 index, u32 value);
  static u32 GetPairId0(u32 object);
  static void SetPairId0(u32 object, u32 identifier);
  static u32 GetPairId1(u32 object);
  static void SetPairId1(u32 object, u32 identifier);
  static u32 GetMarksBlocked(u32 object);
  static void SetMarksBlocked(u32 object, u8 value);
  static u32 GetAuxWord(u32 object);
  static void SetAuxWord(u32 object, u32 value);
  static u32 IsInputSuspended(u32 object);
  static void ResumeInput(u32 object);
  static void SuspendInput(u32 object);
  static u32 GetActivePad(u32 object);
  static void ResetVibration(u32 object);
};
static_assert(sizeof(GameStateObject) == GameStateObject::kSize);
static_assert(offsetof(GameStateObject, component) == GameStateObject::kStateMachineComponent);
static_assert(offsetof(GameStateObject, component) + offsetof(StateMachineComponent, name) == 860);
static_assert(offsetof(GameStateObject, component) + offsetof(StateMachineComponent, owner) == 892);
static_assert(offsetof(GameStateObject, component) + offsetof(StateMachineComponent, top) == 896);
static_assert(offsetof(GameStateObject, component) + offsetof(StateMachineComponent, depth) == 900);
static_assert(offsetof(GameStateObject, component) + offsetof(StateMachineComponent, flags) == 904);
static_assert(offsetof(GameStateObject, component) + offsetof(StateMachineComponent, reserved) == 908);
static_assert(offsetof(GameStateObject, component) + offsetof(StateMachineComponent, pending) == 912);
static_assert(offsetof(GameStateObject, component) + offsetof(StateMachineComponent, nextComponent) == 928);
static_assert(offsetof(GameStateObject, stateRecord) == 932);
static_assert(offsetof(GameStateObject, stateRecordWord) == 936);
static_assert(offsetof(GameStateObject, stateRecordTable) == 940);
static_assert(offsetof(GameStateObject, controller) == GameStateObject::kController);
static_assert(offsetof(GameStateObject, childTable) == GameStateObject::kChildTable);
static_assert(offsetof(GameStateObject, inputSuspended) == GameStateObject::kInputSuspended);
static_assert(offsetof(GameStateObject, auxiliaryWord) == GameStateObject::kAuxiliaryWord);
static_assert(offsetof(GameStateObject, entryMarksBlocked) == GameStateObject::kEntryMarksBlocked);
static_assert(offsetof(GameStateObject, pairOneId) == GameStateObject::kPairOneId);
static_assert(offsetof(GameStateObject, pairZeroId) == GameStateObject::kPairZeroId);
static_assert(offsetof(GameStateObject, userByte) == GameStateObject::kUserByte);
static_assert(offsetof(GameStateObject, frameCounterRunning) == 973);
static_assert(offsetof(GameStateObject, frameCounterPaused) == 974);
static_assert(offsetof(GameStateObject, frameCounter) == GameStateObject::kFrameCounter);
static_assert(offsetof(GameStateObject, constructorWords) == 980);
static_assert(offsetof(GameStateObject, pairValues) == 988);
static_assert(offsetof(GameStateObject, constructorWord) == 996);
static_assert(offsetof(GameStateObject, disabled) == GameStateObject::kDisabled);
static_assert(offsetof(GameStateObject, constructorBytes) == 1001);
static_assert(offsetof(GameStateObject, userIndex) == 1004);
static_assert(std::is_trivially_copyable_v<GameStateObject>);

// guest 0x824A0A00: marks the active pad's user entry for a script's event.
void MarkUserEntryForEvent(u32 hash);

// The controller interface: byte offsets of the operations the object calls
// in its controller's class table (every child has them).
namespace child_slot {
inline constexpr u32 kDeletingDestructor = 0;
inline constexpr u32 kAttached = 4;
inline constexpr u32 kDetached = 8;
inline constexpr u32 kIdlePrepare = 44;
inline constexpr u32 kIdleQuery = 100;
inline constexpr u32 kIdentifier = 104;
inline constexpr u32 kUpdateWithVector = 108;
inline constexpr u32 kUpdate = 112;
inline constexpr u32 kSceneDraw = 116;
inline constexpr u32 kFrameDraw = 128;
inline constexpr u32 kDetachNotice = 140;
inline constexpr u32 kCount = 36;
}  // namespace child_slot

// The state-record table: a three-word header whose first word the reset
// tests, then 42 records.
struct StateRecord {
  be<u32> word0;     // +0
  be<u32> kind;      // +4: the state kind, also the record's key
  be<u32> nextKind;  // +8: the kind of the record that follows
  be<u32> words[2];  // +12
};
static_assert(sizeof(StateRecord) == 20);
inline constexpr u32 kStateRecordCount = 42;
inline constexpr u32 kStateRecordsOffset = 12;

// Image data the records and children are made from.
inline constexpr u32 kBuiltInStateRecordTable = 0x8252CEE0;
inline constexpr u32 kChildIdentifierTable = 0x8252CED4;  // three identifiers
inline constexpr u32 kStateMachineNameText = 0x820E621C;
inline constexpr u32 kStateMachineNameLength = 31;

// The children the object knows how to make.
inline constexpr u32 kChildAId = 0x2B89FB0C;  // PlayfieldMode, 3616 bytes
inline constexpr u32 kChildBId = 0x97BBDFFF;  // MatchMode, 3632 bytes
inline constexpr u32 kChildCId = 0xDE599129;  // SceneGameMode, 1232 bytes
inline constexpr u32 kChildASize = 0xE20;
inline constexpr u32 kChildBSize = 0xE30;
inline constexpr u32 kChildCSize = 0x4D0;

// The framework's list of object identifiers that the shutdown empties
// behind its first node: the word holds the header {count, first node,
// cursor, current}; nodes are linked through +4.
inline constexpr u32 kObjectIdListPointer = 0x8267D724;
struct ObjectIdListHeader {
  be<u32> count;    // +0
  be<u32> first;    // +4
  be<u32> cursor;   // +8
  be<u32> current;  // +12
};
static_assert(sizeof(ObjectIdListHeader) == 16);
inline constexpr u32 kObjectIdNodeLink = 4;

// The per-user entry records: one record pointer per pad in the online
// state block; entry k (1 to 12) is the byte at +(k - 1) and the word at
// +(96 + 4k).
inline constexpr u32 kUserEntryRecordTable = 0x8307E48C;
inline constexpr u32 kUserEntryRecordCount = 4;
// The words the entries receive (addresses in the game image).
inline constexpr u32 kChildEntryMark = 0x820E623C;
inline constexpr u32 kEventEntryMark = 0x820E6228;
