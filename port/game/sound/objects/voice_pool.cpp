/*
 * Lends a pool's voices by priority: creation asks the owner for one voice per entry, Acquire
 * picks an entry and takes it from its holder if needed, and Release marks it free. The entry
 * array and its count live in guest memory and are reached afresh through the pool's address, so
 * they stay current across calls into guest code. Construct or SetOwner has to run before
 * CreateVoices, since creation calls the stored owner, and Destruct hands the voices back to that
 * same owner.
 */
#include "port/game/sound/objects/voice_pool.h"

#include <array>

#include "kit/core/guest_globals.h"
#include "kit/core/guest_thread.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/voice_base.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/generated/default/port_addresses.h"

namespace {

VoicePool& V(u32 pool) { return *Translate<VoicePool>(pool); }
VoicePoolEntry& Entry(u32 pool, u32 index) {
  return *Translate<VoicePoolEntry>(V(pool).entries + index * sizeof(VoicePoolEntry));
}

// The base level's operations too: the definitions name a pool through its
// set-identifier operation.
constexpr u32 kTableSlots = framework_slot::kGetSharedText / 4 + 1;
std::array<be<u32>, kTableSlots> ClassSlots() {
  // Slots not named below stay 0. The slot constants are byte offsets, so dividing by 4 gives the
  // index.
  std::array<be<u32>, kTableSlots> slots{};
  slots[framework_slot::kDestroy / 4] = orv::addr::kVoicePoolDestroy;
  slots[framework_slot::kUpdate / 4] = orv::addr::kVoicePoolAnswerZero;
  slots[framework_slot::kReverseByteOrder / 4] = orv::addr::kNamedObjectReverseByteOrder;
  slots[framework_slot::kCopyIdentity / 4] = orv::addr::kNamedObjectCopyIdentity;
  slots[framework_slot::kSetId / 4] = orv::addr::kNamedObjectSetId;
  slots[framework_slot::kGetSharedText / 4] = orv::addr::kNamedObjectGetSharedText;
  return slots;
}
const GuestGlobal<std::array<be<u32>, kTableSlots>> g_class_table("VoicePool class table", ClassSlots());

}  // namespace

u32 VoicePoolClassTable() { return g_class_table.address(); }

u32 VoicePool::Construct(u32 pool, u32 owner) {
  VoicePool& v = V(pool);
  v.owner = owner;
  v.base.identifier = 0;
  v.base.classTable = VoicePoolClassTable();
  v.entries = 0;
  v.entryCount = 0;
  v.base.typeNameId = NamedObjectTypeId();
  return pool;
}

void VoicePool::SetOwner(u32 pool, u32 owner) {
  V(pool).owner = owner;
  V(pool).entries = 0;
  V(pool).entryCount = 0;
}

u32 VoicePool::CreateVoices(u32 pool, s16 count) {
  const u32 entries = AllocateFrameworkMemory(static_cast<u32>(count * static_cast<s32>(sizeof(VoicePoolEntry))));
  V(pool).entries = entries;
  if (entries == 0u) {
    return 1;
  }
  // The count is stored only once the array exists, so a failed allocation leaves it as it was.
  V(pool).entryCount = static_cast<u32>(static_cast<s32>(count));
  for (s32 i = 0; i < count; ++i) {
    const u32 entry = entries + static_cast<u32>(i) * sizeof(VoicePoolEntry);
    // Cleared first, so that an owner that writes no voice leaves 0 here, which Acquire skips.
    Store<u32>(entry, 0);
    // The voice is the entry's first word, so the entry's own address serves as the owner's output
    // address. The answer is not looked at; the word itself tells whether a voice was made.
    GuestVirtualCall<u32>(V(pool).owner, service_slot::kAcquireVoice, entry, 0u, 0u, 0u, static_cast<u32>(-1));
    VoicePoolEntry& e = *Translate<VoicePoolEntry>(entry);
    e.priority = kFree;
    e.releaseCallback = 0;
    e.callbackArgument = 0;
  }
  return 0;
}

u32 VoicePool::Acquire(u32 pool, u32 release_callback, u32 callback_argument, u32 out, s32 priority) {
  if (V(pool).entries == 0u) {
    return 1;
  }
  s32 best = kHighestPriority;
  // Wider than the index, so -1 cannot be mistaken for an entry.
  s64 chosen = -1;
  for (u32 i = 0; i < V(pool).entryCount; ++i) {
    const VoicePoolEntry& e = Entry(pool, i);
    // A voice the owner failed to make is no voice to lend.
    if (e.voice == 0u) {
      continue;
    }
    // Strictly below, so the first of equal holders wins: priorities 5, 3, 3 choose index 1.
    if (s32{e.priority} < best) {
      best = e.priority;
      chosen = i;
    }
    if (s32{e.priority} == kFree) {
      break;
    }
  }
  // Equal rank is not enough: a request at 3 against a lowest holder at 3 gets 0. A request at -1
  // gets nothing either, even from a free entry.
  if (chosen < 0 || best >= priority) {
    Store<u32>(out, 0);
    return 0;
  }
  const u32 index = static_cast<u32>(chosen);
  // The holder hears of the loss while its voice is still untouched and its argument still in the
  // entry. A free entry has callback 0 and tells nobody.
  if (const u32 callback = Entry(pool, index).releaseCallback; callback != 0u) {
    GuestCall<void>(callback, u32{Entry(pool, index).callbackArgument});
  }
  const u32 voice = Entry(pool, index).voice;
  // Read after the callback, so a voice the holder has just stopped itself is handled by its new
  // state.
  const u8 state = Translate<VoiceBase>(voice)->state;
  // A stopped voice has only its engine voice to give up; one between start requested and paused
  // must be stopped first. The range test relies on the order of the state values, and other
  // states need no call.
  if (state == VoiceBase::kStopped) {
    GuestVirtualCall<u32>(voice, voice_class_slot::kReleaseEngineVoice);
  } else if (state >= VoiceBase::kStartRequested && state <= VoiceBase::kPaused) {
    GuestVirtualCall<u32>(voice, framework_slot::kStop);
    GuestVirtualCall<u32>(voice, voice_class_slot::kReleaseEngineVoice);
  }
  VoicePoolEntry& e = Entry(pool, index);
  e.releaseCallback = release_callback;
  e.callbackArgument = callback_argument;
  e.priority = priority;
  Store<u32>(out, voice);
  return 0;
}
GUEST_FUNCTION(0x823D1FB8, VoicePool::Acquire);

u32 VoicePool::Release(u32 pool, u32 voice) {
  // Neither stops the voice nor calls the callback: the voice keeps its state until the next
  // Acquire deals with it.
  for (u32 i = 0; V(pool).entries != 0u && i < V(pool).entryCount; ++i) {
    VoicePoolEntry& e = Entry(pool, i);
    if (e.voice == voice) {
      e.releaseCallback = 0;
      e.callbackArgument = 0;
      e.priority = kFree;
      return 0;
    }
  }
  return 1;
}
GUEST_FUNCTION(0x823D1F40, VoicePool::Release);

void VoicePool::Destruct(u32 pool) {
  V(pool).base.classTable = VoicePoolClassTable();
  if (V(pool).entries != 0u && V(pool).entryCount != 0u) {
    for (u32 i = 0; i < V(pool).entryCount; ++i) {
      // Holders are not told here; their callbacks stay uncalled.
      GuestVirtualCall<u32>(V(pool).owner, service_slot::kReleaseVoice, u32{Entry(pool, i).voice}, 0u);
    }
  }
  NamedObject::DestructBase(pool);
}

u32 VoicePool::Destroy(u32 pool, u32 flags) { return DeletingDestructor<&Destruct>(pool, flags); }
GUEST_FUNCTION(orv::addr::kVoicePoolDestroy, VoicePool::Destroy);

u32 VoicePool::AnswerZero(u32 /*pool*/) { return 0; }
GUEST_FUNCTION(orv::addr::kVoicePoolAnswerZero, VoicePool::AnswerZero);
