#pragma once

// The static globals the game object's operations keep beside it, and the
// constants and names of the game data they use. All are game data in guest
// memory, touched by the guest main thread only.

#include "port/generated/default/orvendrake_pch.h"

// Frames the run loop has begun: the port's own count (the game keeps none
// of rendered frames), for the log when the game ends.
be<u32>& FramesRun();

// Start-up and shutdown values.
u8& StartupOptionByte();
be<u32>& SoundResetState();
be<u32>& FrameSpareWord();
u8& SoundReportSwitch();

// Values the game object's operations keep.
be<u32>& ElapsedCounter();
be<u32>& SavedSoundMode();
be<u32>& DeferredListHead();
be<u32>& DeferredElement();
u8& GlobalFlagByte();

// Constants of the game data.
inline constexpr f32 kStepFractionScale = 1.0f;
inline constexpr f32 kStepFractionLow = 0.0f;
inline constexpr f32 kStepFractionHigh = 1.0f;
inline constexpr f32 kFullRenderSettings[4] = {1.0f, 1.0f, 0.0f, 0.0f};
inline constexpr f32 kReducedRenderSettings[4] = {1.0f, 0.5f, 0.0f, 0.0f};
inline constexpr f32 kSoundZero = 0.0f;  // c0 of the listener
inline constexpr f32 kSoundUnit = 1.0f;  // c1 of the listener
// Names of the game data: the start-up shader set, the packages, the two
// resources and the fixed game-state variables.
inline constexpr char kStartupShaderName[] = "title";
inline constexpr const char* kStartupPackages[3] = {"common.pkg", "scenes.pkg", "scripts.pkg"};
inline constexpr char kLanguagePackage[] = "movies.pkg";
inline constexpr const char* kStartupResources[2] = {"startup.dat", "global.dat"};
inline constexpr char kCatchUpVariable[] = "NoFrameSkip";                // 11 characters
inline constexpr char kSeedVariable[] = "FixedRandomS";                  // 12 characters
inline constexpr char kStartupOptionVariable[] = "StartupOptionToggle";  // 19 characters
inline constexpr char kOnlineVariableA[] = "OnlineAutoRequestA";         // 18 characters
inline constexpr char kOnlineVariableB[] = "OnlineAutoRequestB";         // 18 characters
static_assert(sizeof(kCatchUpVariable) - 1 == 11 && sizeof(kSeedVariable) - 1 == 12);
static_assert(sizeof(kStartupOptionVariable) - 1 == 19 && sizeof(kOnlineVariableA) - 1 == 18);
// The four commands of the sound reset sequence.
inline constexpr const char* kSoundResetCommands[4] = {"StopAll", "UnloadBanks", "ResetMixer", "ResetListener"};

// The guest address of one of the texts above (the game passes names by
// address); 0 for any other text.
u32 GameText(const char* text);
