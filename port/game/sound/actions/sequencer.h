#pragma once

// Trigger sequencers: a framework object with a run state that drives its
// member triggers every frame and owns (or shares) the play list they play
// through. A random trigger holds a set of sound identifiers, an interval
// and a chance out of 256; when its clock reaches the interval and the
// chance comes up, it queues its sounds on the sequencer's list. Also the
// selector chains that turn a queued identifier into the one to play.

#include <type_traits>

#include "port/game/sound/service/pooled_containers.h"
#include "port/generated/default/orvendrake_pch.h"

struct Sequencer {
  be<u32> classTable;  // +0
  be<u32> typeNameId;  // +4: the base class's
  be<u32> identifier;  // +8
  be<u16> capacity;    // +12: member slots
  u8 unused14[2];
  be<u32> owner;        // +16: the registry
  IndexedList members;  // +20: RandomTrigger pointers
  u8 runState;          // +36: 0 idle, 1 running, 2 paused
  u8 unused37[3];
  be<u32> triggerClock;  // +40: milliseconds since the last play; -1 before the first
  be<u32> list;          // +44: the ObjectList the members play through, 0 when none
  u8 sharedList;         // +48: 1 when the creator gave the list and updates it
  u8 unused49[3];

  static constexpr u32 kNoPlayYet = 0xFFFFFFFF;
  static constexpr u16 kOwnListCapacity = 8;
  // A later sound of a trigger waits this much longer than the first.
  static constexpr s32 kLaterSoundDelay = 30000;

  // guest 0x823DB0A8
  // Named by the text, owned by the registry, with room for capacity
  // members, over the list given (or a list of its own when 0). Answers it.
  static u32 Construct(u32 sequencer, u32 name, u32 owner, u32 capacity, u32 list);
  static void Init(u32 sequencer, u32 owner, u16 capacity, u32 list);
  // The per-frame step of a running sequencer: its clock, its own list and
  // every member. Answers 0.
  static u32 Update(u32 sequencer, u32 elapsed);
  // Queues every sound of the trigger (the first with the trigger's delay
  // and chain, the others 30000 later and chain 0, all in one new batch
  // when there are several): 1 when all were queued, else 0.
  static u32 PlayTrigger(u32 sequencer, u32 trigger);
  // A member more: 0, or 1 for a null trigger or when the members are full.
  static u32 AddMember(u32 sequencer, u32 trigger);
  static void Destruct(u32 sequencer);
  static u32 Destroy(u32 sequencer, u32 flags);
  static u32 ClassTable();
};
static_assert(sizeof(Sequencer) == 52);
static_assert(offsetof(Sequencer, members) == 20 && offsetof(Sequencer, runState) == 36);
static_assert(offsetof(Sequencer, list) == 44 && offsetof(Sequencer, sharedList) == 48);
static_assert(std::is_trivially_copyable_v<Sequencer>);

struct RandomTrigger {
  be<u32> classTable;       // +0
  be<u32> typeNameId;       // +4
  be<u32> identifier;       // +8
  IndexedList identifiers;  // +12: the sounds; entry 0 plays first
  u8 tag;                   // +28
  u8 chance;                // +29: plays when (rand & 0xFF) <= chance
  u8 unused30[2];
  be<u32> interval;  // +32: milliseconds the clock must reach before a roll
  be<s32> delay;     // +36: the first sound's entry delay
  be<u16> chain;     // +40: the first sound's chain; cleared after every play
  u8 hold;           // +42
  u8 unused43;
  be<u32> callbackArgument;  // +44
  be<u32> clock;             // +48: milliseconds while armed, at most kClockCap
  u8 pending;                // +52: 1 rolls once the interval is reached
  u8 armed;                  // +53: 1 lets the clock run
  u8 unused54[2];
  be<u32> sequencer;  // +56: the Sequencer it plays through

  // Seven days.
  static constexpr u32 kClockCap = 604800000;

  // Plays through the sequencer when the chance comes up: armed then tells
  // whether every sound was queued, and the clock restarts.
  static void Roll(u32 trigger);
  // The clock of an armed trigger, and a pending trigger's one roll once
  // the interval is reached. Answers 0.
  static u32 Update(u32 trigger, u32 elapsed);
  static void ResetState(u32 trigger);
  // A trigger made from loaded data: into the members of the sequencer its
  // link names. 0, or 1 without a link or when the members are full.
  static u32 JoinSequencer(u32 trigger);
  static void Destruct(u32 trigger);
  static u32 Destroy(u32 trigger, u32 flags);
  static u32 ClassTable();
};
static_assert(sizeof(RandomTrigger) == 60);
static_assert(offsetof(RandomTrigger, identifiers) == 12 && offsetof(RandomTrigger, interval) == 32);
static_assert(offsetof(RandomTrigger, clock) == 48 && offsetof(RandomTrigger, sequencer) == 56);
static_assert(std::is_trivially_copyable_v<RandomTrigger>);
// The other name the trigger goes by.
using SequenceTrigger = RandomTrigger;

// The framework's batch counter of multi-sound plays (wraps at 16 bits).
be<u16>& TriggerBatchCounter();

// The leading fields of a queued entry the selector chain reads.
struct SelectorEntry {
  be<u32> target;     // +0: 0 none
  be<f32> parameter;  // +4
};
static_assert(sizeof(SelectorEntry) == 8);

// The entry's target through the registry's selectors (its class-8 list,
// scanned under lock class 8): each selector found answers the next
// identifier, asked with the entry's parameter (saturated to s32) when it
// is a random container and with 0 otherwise. The first identifier no
// selector has is the answer; 0 when the target is 0 or a selector answers
// 0, and after more passes than the list has selectors (a cycle), logged.
u32 ResolveSelectorChain(u32 entry, u32 registry);
