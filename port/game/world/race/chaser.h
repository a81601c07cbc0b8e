#pragma once

// The chaser (also called the front object): every race scene's one model
// that starts moving along the track once a player's racer has passed its
// start line, follows at a speed of its own with a looping chase sound that
// grows louder as it closes in, and catches a player's racer it overtakes.

#include <cstddef>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

enum class ChaseSoundState : u32 { Playing = 0, Silent = 1, Fading = 2 };

struct Chaser {
  be<u32> model;   // +0x00: the ModelObject, or 0
  be<f32> x;       // +0x04: position along the track
  be<f32> startX;  // +0x08: the chase starts when a tracked racer is past it
  be<u32> scene;   // +0x0C
  u8 running;      // +0x10
  u8 caught;       // +0x11: a racer has been caught; no further catches
  u8 pad12[2];
  be<u32> racer1;    // +0x14: slot 0's racer when the chaser was made
  be<u32> racer2;    // +0x18: slot 1's racer in a two-player race, else 0
  be<u32> sound;     // +0x1C: the chase sound's identifier in the object registry; 0 when none
  u8 nearCuePlayed;  // +0x20
  u8 pad21[3];
  be<f32> fadeTime;    // +0x24: time spent in the sound's fade-out
  be<u32> soundState;  // +0x28: ChaseSoundState

  static Chaser& At(u32 chaser) { return *Translate<Chaser>(chaser); }

  // Builds the chaser in the scene's storage; answers the chaser.
  static u32 Construct(u32 chaser, u32 scene);
  // guest 0x824570E0 (also called SceneFrontObject::Reset): back to the
  // start, the chase sound stopped.
  static void Reset(u32 chaser);
  // The model destroyed and the sound stopped before the storage goes.
  static void Release(u32 chaser);
  // Once per frame from the scene's update.
  static void Update(u32 chaser);
  // Makes the model and the sound again (reached only through a function
  // table); the previous model and sound go first.
  static void Respawn(u32 chaser);
  // The chaser's model while it runs.
  static void Draw(u32 chaser);
};
static_assert(sizeof(Chaser) == 44);
static_assert(offsetof(Chaser, x) == 0x04 && offsetof(Chaser, running) == 0x10 && offsetof(Chaser, caught) == 0x11);
static_assert(offsetof(Chaser, racer1) == 0x14 && offsetof(Chaser, sound) == 0x1C);
static_assert(offsetof(Chaser, nearCuePlayed) == 0x20 && offsetof(Chaser, soundState) == 0x28);
static_assert(std::is_trivially_copyable_v<Chaser>);

// The chaser's node, animation, sound and cue names.
inline constexpr u32 kChaserNode = 0x4567B552;
inline constexpr u32 kChaserDefaultClip = 0xF7050A5B;
inline constexpr u32 kChaserSound = 0x3E875426;
inline constexpr u32 kChaserNearCue = 0x6ADF8FF2;
inline constexpr u32 kChaserCatchCueOdd = 0x353D40BC;
inline constexpr u32 kChaserCatchCueEven = 0x836804CE;
inline constexpr u32 kChaserCatchEffect = 8;
inline constexpr u32 kChaserCatchSoundSlot = 8;

// The image's values the chaser reads (placeholders in the port's image).
struct ChaserConstants {
  be<f32> startX;
  be<f32> scale;
  be<f32> speed;
  be<f32> nearCueDistance;
  be<f32> maxLag;
  be<f32> volumeSlope;
  be<f32> chaseVolume;
  be<f32> catchSoundRate;
};
ChaserConstants& TheChaserConstants();
// The chaser's model name.
u32 ChaserModelName();
