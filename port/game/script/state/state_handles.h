#pragma once

// The state sounds: four framework sound objects held by handle (main,
// state, second and active), the fade machine that ducks the main sound
// while a one-shot state sound plays and brings it back afterwards, and the
// frame clock that restarts with every accepted state sound. The step runs
// once per frame before the game-state object's component; everything here
// runs on the main thread.

#include <cstddef>
#include <type_traits>

#include "port/game/core/frame_state/tick_words.h"
#include "port/generated/default/orvendrake_pch.h"

// A handle is the name identifier of a framework sound object.
inline constexpr u32 kNoHandle = 0xFFFFFFFF;

enum class FadeState : u32 {
  kIdle = 0,
  kDucking = 1,
  kFadingIn = 2,
  kWaitingForStateSound = 3,
  kFadingOut = 4,
  kStopped = 5,
};

// The block of globals the game image's data section holds.
struct StateHandles {
  be<u32> fadeState;           // +0x00: a FadeState
  be<f32> publishedMainLevel;  // +0x04: the main level as applied this frame
  be<f32> stateLevel;          // +0x08
  be<u32> mainHandle;          // +0x0C
  be<u32> stateHandle;         // +0x10: the one-shot state sound
  be<u32> secondHandle;        // +0x14: plays at the main level
  be<u32> activeHandle;        // +0x18: plays at the active level
  // The option levels, scaled (Options::ApplyLevel writes these four).
  be<f32> mainGain;     // +0x1C
  be<f32> stateGain;    // +0x20
  be<f32> activeLevel;  // +0x24: no gain applied
  be<f32> otherLevel;   // +0x28: level 2 scaled, read by other code
  be<f32> duckLevel;    // +0x2C: what ducking aims for
  be<u32> unusedWord;   // +0x30
  be<f32> mainLevel;    // +0x34: of the main and second handles, before the gain

  static constexpr u32 kAddress = 0x8252D234;
};
static_assert(sizeof(StateHandles) == 0x38);
static_assert(offsetof(StateHandles, mainHandle) == 0x8252D240 - StateHandles::kAddress);
static_assert(offsetof(StateHandles, activeHandle) == 0x8252D24C - StateHandles::kAddress);
static_assert(offsetof(StateHandles, mainGain) == 0x8252D250 - StateHandles::kAddress);
static_assert(offsetof(StateHandles, otherLevel) == 0x8252D25C - StateHandles::kAddress);
static_assert(offsetof(StateHandles, duckLevel) == 0x8252D260 - StateHandles::kAddress);
static_assert(offsetof(StateHandles, mainLevel) == 0x8252D268 - StateHandles::kAddress);
static_assert(std::is_trivially_copyable_v<StateHandles>);

StateHandles& GetStateHandles();

// Frames counted by the step; durations in frames.
struct GameClock {
  be<u32> lastDuration;  // +0: the duration at the last start
  be<u32> elapsed;       // +4
  be<u32> duration;      // +8

  static constexpr u32 kAddress = 0x8307EFA8;

  // guest 0x824A1230
  static void Start();
  // guest 0x824A11A0: with mode 1, also 1 while the remaining fraction is
  // above the early threshold; otherwise 1 once elapsed reaches duration.
  static u32 HasElapsed(u32 mode);
};
static_assert(sizeof(GameClock) == 12);

GameClock& GetGameClock();

// Values the state sounds read: settings, the level per frame of a fade,
// and the image's constants.
namespace state_sound {
inline constexpr u32 kFadeStep = 0x826599A0;              // f32
inline constexpr u32 kClockLengthSetting = 0x83081734;    // u32
inline constexpr u32 kFadeRateSetting = kTickStepVector;  // f32: lane 0 of the tick step vector
inline constexpr u32 kStartLevel = 0x820BF7A4;            // f32
inline constexpr u32 kClockFactor = 0x820E3ADC;           // f32
inline constexpr u32 kFadeFactor = 0x820E3BE4;            // f32
inline constexpr u32 kEarlyThreshold = 0x8252C92C;        // f32
inline constexpr u32 kFloorLevel = 0x820E3A40;            // f32
inline constexpr u32 kOptionScale = 0x8252BD24;           // f32: an option byte to a level
// The object registry's operation whose low byte says whether the main
// level is heard (0 forces the floor).
inline constexpr u32 kRegistryLevelQuerySlot = 0x6C;
// The two English language identifiers (region 0xFF, every other region).
inline constexpr u32 kEnglishRegionFF = 0xA6F080D8;
inline constexpr u32 kEnglish = 0x3F977099;
// The key of a table entry that matches every key.
inline constexpr u32 kWildcardKey = 0x221FA99E;
// Draws after the first before the picker takes what it drew.
inline constexpr u32 kMaxRedraws = 300;
}  // namespace state_sound

namespace GameState {
// guest 0x824A1770: counts the frame, moves the fade machine one frame and
// hands the levels to the four handles.
void Step();
}  // namespace GameState

// guest 0x824A1330: accepted only under an English language and while no
// state sound plays; the sound itself starts once the main level is ducked.
void PlayStateHandle(u32 handle);
// guest 0x824A1468
void StartMainHandle(u32 handle);
// guest 0x824A1280: now (low byte) stops the main, second and active sounds
// at once; otherwise fades out, unless already stopped.
void StopStateHandles(u32 now);
// guest 0x824A1538
void EndActiveHandle();
// guest 0x824A15A0
void ReplaceActiveHandle(u32 handle);
// guest 0x824A1620
void ReplaceSecondHandle(u32 handle);
// guest 0x824A1150
u32 IsStateSoundPlaying();

// A table entry of the state-sound tables.
struct StateSoundEntry {
  be<u32> key;
  be<u32> handle;
};
static_assert(sizeof(StateSoundEntry) == 8);

// guest 0x824A1120
u32 MatchesKeyOrWildcard(u32 key, u32 entry);
// guest 0x824A16A0: the handle of a random entry whose key matches; after
// 301 draws without a match, that of the last drawn entry. A count of 0
// answers kNoHandle.
u32 PickRandomMatchingEntry(u32 key, u32 table, u32 count);

// The four state-sound tables of the image, back to back.
struct StateSoundTable {
  u32 address;
  u32 count;
};
inline constexpr StateSoundTable kStateSoundTableA{0x820C8B30, 8};
inline constexpr StateSoundTable kStateSoundTableB{0x820C8AA0, 18};
inline constexpr StateSoundTable kStateSoundTableC{0x820C8A10, 18};
inline constexpr StateSoundTable kStateSoundTableD{0x820C8910, 32};

// guest 0x824A1730, 0x824A1740, 0x824A1750, 0x824A1760
u32 PickStateSoundA(u32 key);
u32 PickStateSoundB(u32 key);
u32 PickStateSoundC(u32 key);
u32 PickStateSoundD(u32 key);
// guest 0x824A1B30, 0x824A1B60, 0x824A1B90, 0x824A1BC0
void PlayStateSoundA(u32 key);
void PlayStateSoundB(u32 key);
void PlayStateSoundC(u32 key);
void PlayStateSoundD(u32 key);
