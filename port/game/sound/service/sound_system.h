#pragma once

// The sound system's start-up: the framework's globals, the sound service
// with its size and count table, then the framework set-up (the service as
// the registry, its arenas, the command queue, the global object lists, the
// voices and the streamed sounds).

#include <type_traits>

#include "port/game/sound/service/sound_framework.h"
#include "port/generated/default/orvendrake_pch.h"

// The configuration record that start-up hands to the sound system.
struct SoundSystemConfig {
  be<u32> sizeTable;  // +0: ten u16 sizes and counts
  be<u32> firstSize;  // +4: the primary block's size
  be<u32> word8;      // +8: a primary block of the caller's, 0 = allocate one
  be<u32> blockSize;  // +12: the secondary block's size
  be<u32> block;      // +16: the secondary (physical) block; 0 = no sound
  u8 flag;            // +20: further arena pairs
  u8 padding[3];
  be<u32> name;  // +24: the sound files' base path
};
static_assert(sizeof(SoundSystemConfig) == 28);
static_assert(std::is_trivially_copyable_v<SoundSystemConfig>);

// guest 0x824DA770
// Starts the sound system from the configuration record at the guest
// address: the framework's globals, the sound service initialised with the
// size and count table (the voice and stream counts then clamped to 128
// and 8 in the caller's table) and the framework set-up. 0, or 1 at the
// first step that failed; the registry word is then 0, so every entry point
// answers 1 and the game runs silent.
u32 InitSoundSystem(u32 config);
// What the last start-up handed over (the sound service keeps it).
GuestGlobal<SoundSystemConfig>& SoundSystemSettings();

// The image's texts the set-up reads.
inline constexpr u32 kFirstListName = 0x820F06EC;
inline constexpr u32 kSecondListName = 0x820F0708;
inline constexpr u32 kThirdListName = 0x820F0724;
inline constexpr u32 kVoiceNameFormat = 0x820F0740;
inline constexpr u32 kStreamNameFormat = 0x820F074C;
// The base path buffer: 63 characters and the terminator.
inline constexpr u32 kBasePathBuffer = 0x8266C980;
inline constexpr u32 kBasePathSize = 64;

// The sizes of what the set-up makes.
inline constexpr u32 kCommandQueueSize = 5084;
inline constexpr u32 kObjectListSize = 72;
inline constexpr u32 kLinkedListSize = 52;
inline constexpr u32 kFrameworkRecordSize = 20;
inline constexpr u32 kFrameUpdateObjectSize = 36;
inline constexpr u32 kSoundVoiceSize = 368;
// The streamed sound with the port's larger file record (StreamedSound).
inline constexpr u32 kStreamedSoundSize = 17160;
inline constexpr u32 kFirstListCapacity = 8;
inline constexpr u32 kSecondListCapacity = 12;
inline constexpr u32 kThirdListCapacity = 768;
// The set-up's own words beside the lists.
inline constexpr u32 kFrameworkRecordWord = 0x8267D720;
inline constexpr u32 kPooledListWord = 0x8267D724;
inline constexpr u32 kFrameUpdateObjectWord = 0x8267D728;

// ObjectSystem::Setup, CreateVoice, CreateStreamedSound, AllocateArray and
// SetBasePath: sound_framework.h.
