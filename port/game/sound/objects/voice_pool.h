#pragma once

// A fixed set of sound voices made up front and lent by priority: a free
// voice when there is one, else the voice of the lowest-priority holder
// when that holder ranks below the requester. The holder is told through
// the callback it lent with, and its voice is stopped and loses its engine
// voice before it changes hands. The service lends through the pool whose
// identifier a sound names as its output.

#include <cstddef>
#include <type_traits>

#include "port/game/sound/framework/named_object.h"
#include "port/generated/default/orvendrake_pch.h"

struct VoicePoolEntry {
  be<u32> voice;             // +0: a SoundVoice, 0 when the service made none
  be<s32> priority;          // +4: kFree while nobody holds it
  be<u32> releaseCallback;   // +8: told (argument) when the voice is taken away; 0 = none
  be<u32> callbackArgument;  // +12
};
static_assert(sizeof(VoicePoolEntry) == 16);

struct VoicePool {
  NamedObject base;    // +0
  be<u32> entries;     // +12: entryCount VoicePoolEntry, 0 until the voices are made
  be<u32> entryCount;  // +16
  be<u32> owner;       // +20: the service that makes and destroys the voices

  static constexpr s32 kFree = -1;
  // Priorities at or above it are never taken from.
  static constexpr s32 kHighestPriority = 0x7FFF;

  // Identifier 0, no entries, the base type-name identifier.
  static u32 Construct(u32 pool, u32 owner);
  // The owner, and the entries forgotten without being released.
  static void SetOwner(u32 pool, u32 owner);
  // count entries, each with a voice the owner makes: 0, or 1 without
  // memory for the entries.
  static u32 CreateVoices(u32 pool, s16 count);
  // guest 0x823D1FB8
  // The chosen entry's voice through out (0 when none may be taken):
  // 0, or 1 without entries (out not written). Entries without a voice
  // are never lent.
  static u32 Acquire(u32 pool, u32 release_callback, u32 callback_argument, u32 out, s32 priority);
  // guest 0x823D1F40
  // The voice's entry free again: 0, or 1 when the voice is not the pool's.
  static u32 Release(u32 pool, u32 voice);
  // Every voice back to the owner, then the base's body; the entries stay.
  static void Destruct(u32 pool);
  static u32 Destroy(u32 pool, u32 flags);
  static u32 AnswerZero(u32 pool);
};
static_assert(offsetof(VoicePool, entries) == 12 && offsetof(VoicePool, owner) == 20);
static_assert(sizeof(VoicePool) == 24);
static_assert(std::is_trivially_copyable_v<VoicePool>);

u32 VoicePoolClassTable();
