#pragma once

// The sound system's start-up and the object framework's stop and cache
// reset, as start-up and the sign-out reset call them.

#include <type_traits>

#include "port/game/sound/service/sound_framework.h"
#include "port/generated/default/orvendrake_pch.h"

// The configuration record that start-up hands to the sound system.
struct SoundSystemConfig {
  be<u32> sizeTable;  // +0: ten u16 sizes
  be<u32> firstSize;  // +4
  be<u32> word8;      // +8
  be<u32> blockSize;  // +12
  be<u32> block;      // +16: the physical block
  u8 flag;            // +20
  u8 padding[3];
  be<u32> name;  // +24
};
static_assert(sizeof(SoundSystemConfig) == 28);
static_assert(std::is_trivially_copyable_v<SoundSystemConfig>);

// Starts the sound system: the framework's globals, the sound service with
// the configuration's size and count table (the voice and stream counts
// clamped to 128 and 8 in the caller's table) and the framework set-up.
// 0, or 1 at the first step that failed (block B missing, the globals, the
// service's memory or its initialisation, which destroys it again).
u32 InitSoundSystem(const SoundSystemConfig* config);
// What the last start-up handed over (the sound service keeps it).
GuestGlobal<SoundSystemConfig>& SoundSystemSettings();

// ObjectSystem::StopAllObjects and ResetLookupCaches: sound_framework.h.
