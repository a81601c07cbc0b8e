#pragma once

// Events between script instances, in two stages: posting puts an event in
// the queue of posted events; the drain at the start of every pool update
// moves them into the table of delivered events, where instances read them
// during that step. An event goes to every instance (target 0) or to the
// instances of one module (target = the module's name identifier). Events
// for everyone are withdrawn at the end of the update that delivered them;
// directed ones stay until an instance with their key reads them or ends.

#include <type_traits>

#include "port/game/script/vm/script_value.h"
#include "port/generated/default/orvendrake_pch.h"

struct ScriptEventEntry {
  be<u32> wordD;      // +0: the poster's fifth argument (1 marks a request)
  be<u32> wordA;      // +4: the poster's first argument (the sender's key)
  be<u32> target;     // +8: 0 for every instance, else a module's key
  be<u32> wordC;      // +12: the event word; in the delivered table 0 marks a free entry
  ScriptValue value;  // +16: holds one reference
};
static_assert(sizeof(ScriptEventEntry) == 24);
static_assert(offsetof(ScriptEventEntry, target) == 8 && offsetof(ScriptEventEntry, wordC) == 12 &&
              offsetof(ScriptEventEntry, value) == 16);
static_assert(std::is_trivially_copyable_v<ScriptEventEntry>);

struct ScriptEventQueue {
  static constexpr u32 kCapacity = 128;
  static constexpr u32 kPosted = 0x8307EFC0;
  static constexpr u32 kPostedCount = 0x8267CD50;
  static constexpr u32 kDelivered = 0x8307FBC0;

  // guest 0x8249ECD0
  // 1 when posted; 0 when the queue is full or a directed event has no live
  // instance to go to (the caller's value keeps its reference).
  static u32 Post(u32 word_a, u32 target, u32 word_c, const ScriptValue* value, u32 word_d);
  // guest 0x8249EF90
  // The posted events become readable; those that find no free delivered
  // entry are dropped.
  static void Drain();
  // guest 0x8249EF08
  // Withdraws the delivered events addressed to `target`.
  static void CancelDelivered(u32 target);
  // guest 0x8249EDA0
  // Every value of both tables becomes nil; nothing else changes.
  static void Reset();
  // guest 0x8249F578
  // The events delivered to everyone and to `key`, five elements each (D,
  // target, C, value, A) in an array assigned to `out`; directed ones are
  // consumed. 0 with `out` untouched when there is none.
  static u32 ReadForInstance(u32 key, ScriptValue* out);

  static ScriptEventEntry& PostedEntry(u32 index) {
    return *Translate<ScriptEventEntry>(kPosted + index * sizeof(ScriptEventEntry));
  }
  static ScriptEventEntry& DeliveredEntry(u32 index) {
    return *Translate<ScriptEventEntry>(kDelivered + index * sizeof(ScriptEventEntry));
  }
  static be<u32>& PostedCount() { return *Translate<be<u32>>(kPostedCount); }
};
