#pragma once

// The sound framework's object registry: the role of the sound service
// object, whose member lists hold the framework's named objects. The
// registry list keeps every named object sorted by identifier; two slot
// lists hold the entries the locked look-up scans. Each list is guarded by
// a lock class, taken and left through the registry's own class operations.
// The look-ups are the framework's; the rest of the service object comes
// with the sound service, and until then the registry pointer stays 0.

#include <type_traits>

#include "port/game/core/containers/pooled_containers.h"
#include "port/generated/default/orvendrake_pch.h"

// The service object as far as the look-ups reach it.
struct ObjectRegistryRecord {
  be<u32> classTable;       // +0: Lock (lock class) at byte 148, Unlock at byte 152
  be<u32> typeNameId;       // +4
  be<u32> identifier;       // +8
  IndexedList voices;       // +12: lock class 1
  IndexedList firstSlots;   // +28: lock class 3
  IndexedList secondSlots;  // +44: lock class 4
  IndexedList registered;   // +60: lock class 5; every named object, ascending identifiers, no gaps
  IndexedList members;      // +76: lock class 6
};
static_assert(offsetof(ObjectRegistryRecord, firstSlots) == 28 && offsetof(ObjectRegistryRecord, secondSlots) == 44);
static_assert(offsetof(ObjectRegistryRecord, registered) == 60 && offsetof(ObjectRegistryRecord, members) == 76);
static_assert(std::is_trivially_copyable_v<ObjectRegistryRecord>);

// The head of every named object the registry holds.
struct RegisteredObject {
  be<u32> classTable;  // +0
  be<u32> typeNameId;  // +4: tells the class
  be<u32> identifier;  // +8: the name's identifier, 0 for an unnamed object
};
static_assert(sizeof(RegisteredObject) == 12);

struct ObjectRegistry {
  static constexpr u32 kInstanceWord = 0x8267D6F0;
  // The type-name identifiers of the two playable classes (the single
  // attenuated object and the owned object group), computed at start-up.
  static constexpr u32 kTypeWordA = 0x8315D8C4;
  static constexpr u32 kTypeWordB = 0x8315D8C8;
  // The typed look-up's last hit.
  static constexpr u32 kLastHitIdentifier = 0x8252702C;
  static constexpr u32 kLastHitObject = 0x8267D708;
  static constexpr u32 kLockSlot = 148;
  static constexpr u32 kUnlockSlot = 152;
  enum LockClass : u32 { kFirstSlotsLock = 3, kSecondSlotsLock = 4, kRegisteredLock = 5 };
  static constexpr u32 kNoIdentifier = 0xFFFFFFFF;

  // The registry, 0 before start-up made it.
  static u32 Instance();
  // Whether the type-name identifier is one of the two playable classes.
  static bool IsPlayableType(u32 type_name_id);

  // guest 0x823E7388
  // Binary search of the registry list under lock class 5: the object with
  // the identifier, or 0. A registry of 0 answers 0.
  static u32 FindById(u32 registry, u32 identifier);
  // guest 0x823E7718
  // The first entry with the identifier in the second slot list (lock class
  // 4), else in the first (lock class 3), scanned with the lists' own
  // cursors; or 0. Identifier 0 finds an entry made without a name.
  static u32 FindByIdLocked(u32 registry, u32 identifier);
  // guest 0x823EABF8
  // FindById on the global registry, answering only objects of the two
  // playable classes and recording the hit; 0 for the identifier -1.
  static u32 FindTypedCached(u32 identifier);
  // guest 0x823EAB68
  // FindByIdLocked on the global registry behind a one-entry cache.
  static u32 FindCached(u32 identifier);
  // guest 0x823E9330
  // Clears the four state fields of every entry of both slot lists.
  // Answers 0.
  static u32 ResetAllEntryStates();

  // An instance of the registered object with the identifier, as its
  // identifier (the object counts its users); 0 when no object has it.
  // Least form: every call answers a fresh identifier of its own.
  static u32 AcquireById(u32 registry, u32 identifier);

  // What the frame loop and the sound step call (least forms: the frame
  // loop's, for an absent framework).
  static u32 GetState(u32 registry);
  static void Reset(u32 registry);
  static void Clear(u32 registry);
  static void ShutdownStage(u32 registry);
  static void BeginBatch(u32 registry);
  static void EndBatch(u32 registry);
  // Presets the entry's states for a start and the game object's matching
  // member.
  static void PresetEntryState(u32 identifier);
};

// The per-entry state fields that the resets and the preset write.
struct EntryStateFields {
  static constexpr u32 kStampA = 48;  // u16
  static constexpr u32 kStampB = 50;  // u16
  static constexpr u32 kValue = 52;   // u32
  static constexpr u32 kWord = 56;    // u32
};
