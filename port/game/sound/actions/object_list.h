#pragma once

// The framework's play list: a queue of sound objects started one after
// another. Each entry names an object, a delay after which a waiting entry
// is dropped, and keys that start two entries together (group), keep
// entries together (chain), hold the list for a while after an entry, and
// pass a value to a callback once the entry has started. The list owns a
// pool of sound voices, one per entry slot, that callers bind to loaded
// sound data and queue, and it can signal a group of objects when an entry
// completes.

#include <string>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct PlayEntry {
  be<u32> object;    // +0
  be<s32> delay;     // +4: milliseconds a waiting entry may wait; negative: for ever
  u8 tag;            // +8
  u8 hold;           // +9: nonzero holds the list for holdGap once it completes
  be<u16> group;     // +10: key A; 0 none
  be<u16> chain;     // +12: key B; 0 none
  u8 signalOnStart;  // +14
  u8 unused15;
  be<u32> callbackArgument;  // +16

  // Every field to 0.
  static void Clear(u32 entry);
};
static_assert(sizeof(PlayEntry) == 20);
static_assert(offsetof(PlayEntry, group) == 10 && offsetof(PlayEntry, chain) == 12);
static_assert(offsetof(PlayEntry, callbackArgument) == 16);
static_assert(std::is_trivially_copyable_v<PlayEntry>);

struct ObjectListRecord {
  be<u32> classTable;  // +0
  be<u32> typeNameId;  // +4
  be<u32> identifier;  // +8
  be<u32> owner;       // +12: the registry
  be<u32> entries;     // +16: capacity PlayEntry pointers; 0..count-1 queued, 0 the head
  be<u16> capacity;    // +20
  be<u16> count;       // +22
  be<u32> voices;      // +24: voiceCount AttenuatedObject pointers
  be<u16> voiceCount;  // +28
  u8 unused30[2];
  be<u32> linkIdentifier;  // +32: linked into each voice PlayDefinition binds
  u8 runState;             // +36: 0 idle, 1 running, 2 paused
  u8 unused37[3];
  be<u32> current;           // +40: the object of the entry now playing
  be<u32> completionTarget;  // +44: an IndexedList signalled when entries complete
  be<u16> completionValue;   // +48
  u8 unused50[2];
  be<u32> completionWord;  // +52
  u8 debugTrace;           // +56
  u8 unused57[3];
  be<u32> startCallback;  // +60: (callback argument), 0 none
  be<u32> holdGap;        // +64: milliseconds
  be<u32> holdTime;       // +68: remaining hold milliseconds
};
static_assert(sizeof(ObjectListRecord) == 72);
static_assert(offsetof(ObjectListRecord, count) == 22 && offsetof(ObjectListRecord, runState) == 36);
static_assert(offsetof(ObjectListRecord, current) == 40 && offsetof(ObjectListRecord, completionTarget) == 44);
static_assert(offsetof(ObjectListRecord, startCallback) == 60 && offsetof(ObjectListRecord, holdTime) == 68);
static_assert(std::is_trivially_copyable_v<ObjectListRecord>);

namespace ObjectList {
inline constexpr u8 kIdle = 0;
inline constexpr u8 kRunning = 1;
inline constexpr u8 kPaused = 2;
inline constexpr u32 kDefaultHoldGap = 1000;

// The constructor body: the caller has stored the base table and type-name
// identifier, named the list and stored the list's class table. Entry
// records and voices come through the framework's allocation switch; the
// voices are registered. On a failed allocation the list stays with no
// room (capacity, count and voice count 0), logged.
void Init(u32 list, u32 owner, u16 capacity);
// guest 0x823DA588
// The whole construction with the name; answers the list.
u32 Construct(u32 list, u32 name, u32 registry, u32 capacity);
// The class table of lists.
u32 ClassTable();
u32 TypeNameId();

// guest 0x823D99A0
// Appends an entry: 1, or 0 for a null object or a full list.
u32 Add(u32 list, u32 object, s32 delay, u8 tag, u8 hold, u16 group, u16 chain, u32 callback_argument);
// 1 when a queued entry holds the object.
u32 Contains(u32 list, u32 object);
// Binds the first voice not queued to the sound-data record with the
// identifier (and the list's link object) and queues it: Add's answer, or
// 0 for identifier 0, a full list, no free voice, no record or a record of
// another class.
u32 PlayDefinition(u32 list, u32 identifier, s32 delay, u8 tag, u8 hold, u16 group, u16 chain, u32 callback_argument);
// Stop on every queued entry's object; the queue stays.
void StopAll(u32 list);
// Stop flag 1 stops the objects first; the list goes idle and the
// completion signal is sent. The queue is not emptied.
void Reset(u32 list, u32 stop);
void Run(u32 list);
void Pause(u32 list);
void Resume(u32 list);
// The per-frame step: the hold countdown, the waiting entries' delays,
// then the head's start or its end. Answers 0.
u32 Update(u32 list, u32 elapsed);
// Removes the entry at the index and, with with_group, the entries after
// it that share its nonzero group or chain; a busy object is stopped.
// Answers the number removed.
u32 RemoveAt(u32 list, u16 index, u8 with_group);
// StopAll, then the queue emptied and current cleared.
void Clear(u32 list);
// The class table back, every object stopped, the queue emptied, then the
// base table and identifier 0.
void Destruct(u32 list);
u32 Destroy(u32 list, u32 flags);

// The entry record at the index.
PlayEntry& Entry(u32 list, u32 index);
}  // namespace ObjectList

// The name of a list's voice of the index.
std::string PlayListVoiceName(u32 index);
