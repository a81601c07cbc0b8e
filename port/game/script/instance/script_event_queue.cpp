/*
 * Moves script events from a posted list to a delivered table, and from there into arrays handed
 * to readers. Both tables sit at fixed guest addresses and have 128 entries; the posted one is
 * filled from the front and counted, while the delivered one may have gaps. A stored value holds
 * its own reference until its entry is cleared. Drain has to run between a Post and the read that
 * is to see the event.
 */
#include "port/game/script/instance/script_event_queue.h"

#include <algorithm>

#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"

namespace {

using Q = ScriptEventQueue;

// The value becomes nil, its reference released.
void Clear(ScriptValue& value) {
  value.Release();
  value = ScriptValue{};
}

// Withdrawing or consuming an event leaves its old target in the entry, so the target alone cannot
// tell a live event from a free entry.
bool ReadableBy(const ScriptEventEntry& e, u32 key) { return e.wordC != 0u && (e.target == 0u || e.target == key); }

}  // namespace

// guest 0x8249ECD0
u32 ScriptEventQueue::Post(u32 word_a, u32 target, u32 word_c, const ScriptValue* value, u32 word_d) {
  const u32 count = PostedCount();
  if (count >= kCapacity) {
    return 0;
  }
  // Target 0 means everyone and is no instance's key, so it skips the lookup.
  if (target != 0 && ScriptInstancePool::IsKeyFree(target) != 0) {
    return 0;
  }
  ScriptEventEntry& e = PostedEntry(count);
  e.wordD = word_d;
  e.wordA = word_a;
  e.target = target;
  e.wordC = word_c;
  e.value = *value;
  // The assignment above copies bits only, so the queue's own reference has to be taken here.
  e.value.AddRef();
  PostedCount() = count + 1;
  return 1;
}
GUEST_FUNCTION(0x8249ECD0, ScriptEventQueue::Post);

// guest 0x8249EF90
void ScriptEventQueue::Drain() {
  const u32 count = std::min<u32>(PostedCount(), kCapacity);
  if (count == 0) {
    return;
  }
  // Never moves back, so one pass over the table serves the whole drain. Once it reaches 128, the
  // remaining posted events are still cleared but stored nowhere.
  u32 cursor = 0;
  for (u32 i = 0; i < count; ++i) {
    ScriptEventEntry& posted = PostedEntry(i);
    while (cursor < kCapacity && DeliveredEntry(cursor).wordC != 0u) {
      ++cursor;
    }
    // The cursor stays on the entry just filled: the next event looks at it
    // again, and finds it free when this event's word C was 0.
    if (cursor < kCapacity) {
      ScriptEventEntry& d = DeliveredEntry(cursor);
      d.wordD = posted.wordD;
      d.wordA = posted.wordA;
      d.target = posted.target;
      d.wordC = posted.wordC;
      // The delivered entry takes its reference before the posted one gives its up, so the count
      // cannot reach zero in between.
      d.value.Assign(&posted.value);
    }
    posted.wordC = 0;
    Clear(posted.value);
  }
  PostedCount() = 0;
}
GUEST_FUNCTION(0x8249EF90, ScriptEventQueue::Drain);

// guest 0x8249EF08
void ScriptEventQueue::CancelDelivered(u32 target) {
  for (u32 i = 0; i < kCapacity; ++i) {
    ScriptEventEntry& d = DeliveredEntry(i);
    if (d.wordC != 0u && d.target == target) {
      d.wordC = 0;
      Clear(d.value);
    }
  }
}
GUEST_FUNCTION(0x8249EF08, ScriptEventQueue::CancelDelivered);

// guest 0x8249EDA0
void ScriptEventQueue::Reset() {
  for (u32 i = 0; i < kCapacity; ++i) {
    Clear(PostedEntry(i).value);
    Clear(DeliveredEntry(i).value);
  }
}
GUEST_FUNCTION(0x8249EDA0, ScriptEventQueue::Reset);

// guest 0x8249F578
u32 ScriptEventQueue::ReadForInstance(u32 key, ScriptValue* out) {
  // Counted first so that the array is created at its final size: two readable events ask for 10
  // elements.
  u32 matches = 0;
  for (u32 i = 0; i < kCapacity; ++i) {
    matches += ReadableBy(DeliveredEntry(i), key) ? 1 : 0;
  }
  if (matches == 0) {
    return 0;
  }
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* array = frame.as<ScriptValue>();
  *array = ScriptValue{};
  const u32 descriptor = ScriptArray::Descriptor();
  ScriptTypeDescriptor::CreateValue(descriptor, array, static_cast<s32>(5 * matches));
  // Without an array there is nothing to fill: the events stay where they
  // are for a later read.
  if (!GuestCheck(array->type == Translate<ScriptTypeDescriptor>(descriptor)->code)) {
    array->Release();
    return 0;
  }
  s32 index = 0;
  for (u32 i = 0; i < kCapacity; ++i) {
    ScriptEventEntry& d = DeliveredEntry(i);
    if (!ReadableBy(d, key)) {
      continue;
    }
    const ScriptValue words[5] = {{d.wordD, ScriptType::UInt},
                                  {d.target, ScriptType::UInt},
                                  {d.wordC, ScriptType::UInt},
                                  d.value,
                                  {d.wordA, ScriptType::UInt}};
    for (const ScriptValue& element : words) {
      ScriptArray::SetByIndex(descriptor, array, index++, &element);
    }
    // Only after the five elements are stored: words holds a bare copy of the value without a
    // reference of its own. Events for everyone stay for the other readers.
    if (d.target != 0u) {
      d.wordC = 0;
      Clear(d.value);
    }
  }
  out->Assign(array);
  array->Release();
  return 1;
}
GUEST_FUNCTION(0x8249F578, ScriptEventQueue::ReadForInstance);
