#pragma once

// The service object: the base class of the sound service and the
// framework's object registry. It owns the eleven member lists, each guarded
// by a lock class (one recursive host mutex per class), the listener pose of
// three-dimensional sound, the per-level arena tables, two file request
// blocks, the reverb and mix object and ten numbered slots, and it runs the
// per-frame passes that drive every listed object.

#include <array>
#include <mutex>
#include <type_traits>

#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/pooled_containers.h"
#include "port/generated/default/orvendrake_pch.h"

struct ServiceObject {
  NamedObject base;             // +0
  IndexedList voices;           // +12: lock class 1; their position flags follow the listener
  IndexedList firstSlots;       // +28: lock class 3; the locked look-up's second list, linkable
  IndexedList secondSlots;      // +44: lock class 4; the locked look-up's first list
  IndexedList registered;       // +60: lock class 5; every named object, ascending identifiers, no gaps
  IndexedList members;          // +76: lock class 6
  IndexedList loading;          // +92: lock class 0; objects waiting for their definitions
  IndexedList streams;          // +108: lock class 7
  IndexedList finishing;        // +124: no lock; released once they report finished
  IndexedList searchable;       // +140: lock class 2; searched by identifier
  IndexedList classEight;       // +156: lock class 8
  IndexedList classNine;        // +172: lock class 9; a per-frame pass
  be<u32> objectArenaTable;     // +188: per-level object arenas
  be<u32> temporaryArenaTable;  // +192: per-level temporary arenas
  be<u16> voiceSearchStart;     // +196: where the voice search starts; cleared by the reset
  u8 unused198[2];
  be<f32> levelFactor;  // +200: K1 after the reset
  be<u16> rampValue;    // +204: 600 after the ramp default, 0 after the reset
  u8 rampByte;          // +206: cleared by the reset
  u8 unused207;
  be<u32> child;                // +208: updated by the reset
  be<f32> listenerPosition[3];  // +212
  be<f32> listenerVelocity[3];  // +224
  be<f32> listenerUp[3];        // +236
  be<f32> listenerFront[3];     // +248
  u8 listenerChanged;           // +260: the listener-apply step copies the pose on and clears it
  u8 unused261[3];
  be<u32> levelArenas[4];  // +264: secondary start-up and level, primary start-up and level
  u8 levelCount;           // +280: entries of the two arena tables
  u8 unused281[3];
  be<u32> levelState;    // +284
  be<u32> requestKind;   // +288: 2 at construction
  u8 firstRequest[180];  // +292: a file request block
  be<u32> bytesRead;     // +472: the count of the first block's last read
  be<u32> lastBank;      // +476: the bank added last
  u8 unused480[8];
  u8 secondRequest[180];  // +488: a file request block
  u8 unused668[8];
  be<u32> reverbMix;    // +676: the reverb and mix object, 0 at construction
  be<u32> reserved680;  // +680
  be<u32> lastElapsed;  // +684
  be<f32> rate;         // +688
  be<u32> word692;      // +692
  u8 unused696[40];
  be<u32> slots[10];  // +736: placed right before their count (inferred)
  be<u32> slotCount;  // +776
  u8 flags[5];        // +780
  u8 unused785[3];

  // The arenas of levelArenas, and the phase in which the level arenas
  // take the allocations.
  static constexpr u32 kSecondaryStartArena = 0;
  static constexpr u32 kSecondaryLevelArena = 1;
  static constexpr u32 kPrimaryStartArena = 2;
  static constexpr u32 kPrimaryLevelArena = 3;
  static constexpr u32 kLevelPhase = 2;

  // The level's object arena (object nonzero) or temporary arena; 0 for a
  // level not below the count or a missing table.
  static u32 GetLevelArena(u32 service, u8 level, u32 object);
  // Opens both arenas of the level: 0, or 1 (nothing changed) when either
  // is missing.
  static u32 ReopenLevel(u32 service, u8 level);
  // Makes the level's object arena current, then its temporary arena: 0,
  // or 1 when either is missing (a present object arena is switched to).
  static u32 SelectLevel(u32 service, u8 level);
  // In the level phase, with the primary start-up arena closed and the
  // primary level arena open, closes the primary and the secondary level
  // arenas: 0; else 1 and nothing changes.
  static u32 CloseLevelArenas(u32 service);

  // The lock classes of the lists.
  enum LockClass : u32 {
    kLoadingLock = 0,
    kVoicesLock = 1,
    kSearchableLock = 2,
    kFirstSlotsLock = 3,
    kSecondSlotsLock = 4,
    kRegisteredLock = 5,
    kMembersLock = 6,
    kStreamsLock = 7,
    kClassEightLock = 8,
    kClassNineLock = 9,
  };
  static constexpr u32 kLockClasses = 10;
  static constexpr u32 kSlotCount = 10;
  // A stream release of an object that is not in the stream list.
  static constexpr u32 kNotAStream = 21;
  static constexpr u32 kLinkMissing = 2;

  // Builds the service object in place; answers it.
  static u32 Construct(u32 service);

  // Held by the main thread while it stores the listener (the pose, its
  // committed copy and its matrix) and by a streaming thread while it
  // starts a voice from it; nothing else is taken under it.
  static std::mutex& ListenerLock();

  // Stores the pose (position and velocity through the dead-zone filter,
  // up and front as given) where a component differs, unordered values
  // counting as different; while the listener is changed, every voice gets
  // its position changed flag. Answers 0.
  static u32 SetListener(u32 service, u32 position, u32 velocity, u32 up, u32 front);
  // Copies the four stored vectors out. Answers 0.
  static u32 GetListener(u32 service, u32 position, u32 velocity, u32 up, u32 front);
  // The listener matrix: columns side (up x front), up, front; the last row
  // the negated projections of the position; the last element left alone.
  // Products are fused as the game fuses them; the velocity is not read.
  static void ComputeListenerMatrix(u32 matrix, u32 position, u32 velocity, u32 up, u32 front);

  // The per-frame pass: finished objects out, the listener applied when
  // changed (its nonzero answer is answered at once), then the passes of
  // classes 4, 3, 1, 7 and 9. 1 when a pass answered nonzero, else 0.
  static u32 Update(u32 service, u32 argument);
  // Releases the finishing list's objects that report finished. Answers 0.
  static u32 ReleaseFinished(u32 service);
  // guest 0x823E5A98
  // The stream's release when the object is in the stream list; else 21.
  static u32 ReleaseFromStreams(u32 service, u32 object);

  // The list passes: every listed object's Update(argument) under the
  // list's lock class. Each answers 0.
  static u32 UpdateList1(u32 service, u32 argument);  // guest 0x823E57D0
  static u32 UpdateList3(u32 service, u32 argument);  // guest 0x823E5890
  static u32 UpdateList4(u32 service, u32 argument);  // guest 0x823E5950
  static u32 UpdateList5(u32 service, u32 argument);  // guest 0x823E5710
  static u32 UpdateList7(u32 service, u32 argument);  // guest 0x823E5650
  static u32 UpdateList9(u32 service, u32 argument);

  // guest 0x823E8080
  // Adds a voice: 1 for a null one or one whose identifier is listed
  // already; 0 when added or when the list is full.
  static u32 AddPositioned(u32 service, u32 object);
  // Takes the object off the loading list. Answers 0.
  static u32 RemoveLoading(u32 service, u32 object);
  // Points the class-3 entry with identifier a at the one with b: 0, or 2
  // (and nothing changed) when either is missing.
  static u32 LinkById(u32 service, u32 a, u32 b);
  // guest 0x823E7CC8
  // The class-2 entry with the identifier, or 0.
  static u32 FindInList2(u32 service, u32 identifier);
  // Creates the ten slots in turn: 1 at the first that stays empty, else 0.
  static u32 CreateSlots(u32 service);
  // 1 when the service's boolean query answers nonzero, else 0.
  static u32 HasQuery(u32 service);
  // guest 0x823E5E28
  // Level factor K1, ramp value and its byte 0, the listener marked
  // changed, the child updated, the reserved half-word cleared.
  static void Reset(u32 service);
  // Into the first empty slot of the class-8 list (nothing when full):
  // ObjectRegistry::AddToFourthSlotList. Answers 0.
  static u32 AddToClass8(u32 service, u32 object);
  // Takes the entry off the class-6 list: ObjectRegistry::RemoveLinkedRecord.
  // Answers 0.
  static u32 RemoveMember(u32 service, u32 entry);
  // Prepares one sound-data record of the members list for the definition load
  // (entry, its word, 1, in/out done byte): 0 or a failure code; done
  // cleared while it needs further calls. SoundService::LoadSound over the
  // entry and its name word.
  static u32 PrepareMember(u32 service, u32 entry, u32 word, u32 flag, u32 done);

  // The set of active objects: an owned object counts among them from its
  // start until it stops or is destroyed. 1 for a null object, else 0.
  static u32 Attach(u32 service, u32 object);
  static u32 Detach(u32 service, u32 object);
  static bool IsActive(u32 service, u32 object);
  static u32 ActiveCount(u32 service);

  // The lock classes: a recursive mutex each, held by one thread at a time.
  static void Lock(u32 service, u32 lock_class);
  static void Unlock(u32 service, u32 lock_class);
  // Take and leave a lock class through the service's own class operations
  // (the lock and unlock of its table).
  static void TakeClass(u32 service, u32 lock_class);
  static void LeaveClass(u32 service, u32 lock_class);
};

// Holds one lock class of the service for as long as it lives.
class ServiceClassLock {
 public:
  ServiceClassLock(u32 service, u32 lock_class) : service_(service), class_(lock_class) {
    ServiceObject::TakeClass(service_, class_);
  }
  ~ServiceClassLock() { ServiceObject::LeaveClass(service_, class_); }
  ServiceClassLock(const ServiceClassLock&) = delete;
  ServiceClassLock& operator=(const ServiceClassLock&) = delete;

 private:
  u32 service_;
  u32 class_;
};
static_assert(offsetof(ServiceObject, voices) == 12 && offsetof(ServiceObject, firstSlots) == 28);
static_assert(offsetof(ServiceObject, secondSlots) == 44 && offsetof(ServiceObject, registered) == 60);
static_assert(offsetof(ServiceObject, members) == 76 && offsetof(ServiceObject, loading) == 92);
static_assert(offsetof(ServiceObject, streams) == 108 && offsetof(ServiceObject, finishing) == 124);
static_assert(offsetof(ServiceObject, searchable) == 140 && offsetof(ServiceObject, classEight) == 156);
static_assert(offsetof(ServiceObject, classNine) == 172 && offsetof(ServiceObject, objectArenaTable) == 188);
static_assert(offsetof(ServiceObject, voiceSearchStart) == 196 && offsetof(ServiceObject, levelFactor) == 200);
static_assert(offsetof(ServiceObject, rampValue) == 204 && offsetof(ServiceObject, child) == 208);
static_assert(offsetof(ServiceObject, listenerPosition) == 212 && offsetof(ServiceObject, listenerFront) == 248);
static_assert(offsetof(ServiceObject, listenerChanged) == 260 && offsetof(ServiceObject, levelArenas) == 264);
static_assert(offsetof(ServiceObject, levelCount) == 280 && offsetof(ServiceObject, levelState) == 284);
static_assert(offsetof(ServiceObject, requestKind) == 288 && offsetof(ServiceObject, firstRequest) == 292);
static_assert(offsetof(ServiceObject, bytesRead) == 472 && offsetof(ServiceObject, lastBank) == 476);
static_assert(offsetof(ServiceObject, secondRequest) == 488 && offsetof(ServiceObject, reverbMix) == 676);
static_assert(offsetof(ServiceObject, lastElapsed) == 684 && offsetof(ServiceObject, rate) == 688);
static_assert(offsetof(ServiceObject, slotCount) == 776 && offsetof(ServiceObject, flags) == 780);
static_assert(sizeof(ServiceObject) == 788);
static_assert(std::is_trivially_copyable_v<ServiceObject>);

// The size and count table's u16 counts, by the list each sizes.
struct ServiceListCounts {
  be<u16> registered;   // +0
  be<u16> loading;      // +2
  be<u16> members;      // +4
  be<u16> voices;       // +6
  be<u16> streams;      // +8
  be<u16> firstSlots;   // +10
  be<u16> secondSlots;  // +12
  be<u16> searchable;   // +14
  be<u16> classEight;   // +16
  be<u16> classNine;    // +18
};
static_assert(sizeof(ServiceListCounts) == 20);
inline constexpr s32 kFinishingListCapacity = 16;

// The service object's class table, in the image's data.
inline constexpr u32 kServiceObjectClassTable = 0x820F0920;
// What the port's image holds of the table (the sound service's table
// follows the same slots).
inline constexpr u32 kServiceObjectTableSlots = 46;
// The table's slots, which the sound service's table starts from.
std::array<be<u32>, kServiceObjectTableSlots> ServiceObjectTableSlots();

// How many active objects the set holds; a start past it is logged and the
// object is not kept.
inline constexpr u32 kActiveObjectCapacity = 1024;
