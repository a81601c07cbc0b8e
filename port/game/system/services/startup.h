#pragma once

#include "port/generated/default/orvendrake_pch.h"

struct SystemServices;

// Builds the system object in `self` and brings the game's services up in
// their fixed order. Answers `self`.
u32 StartupInit(SystemServices* self);

// A service that start-up could not create: logs at critical level and
// ends the process with exit code 1. The game itself went on and used the
// null object later.
[[noreturn]] void FailStartup(const char* what);

// The start-up's sound step: the sound system on its 16 MB block with the
// size table below (the game runs silent when it does not start).
void StartSoundSystem();

// The ten sizes handed to the sound system, in order.
inline constexpr u16 kSoundSizeTable[10] = {2200, 32, 4500, 128, 6, 56, 8, 12, 4000, 8};
inline constexpr u32 kSoundBlockSize = 0x01000000;
inline constexpr u32 kVibrationSettingId = 0x10040003;
inline constexpr u32 kProfileQueryUsers = 3;
inline constexpr u32 kInputManagerAllocation = 2428;
