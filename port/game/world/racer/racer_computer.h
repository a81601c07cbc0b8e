#pragma once

// What the computer controls of kinds 1 to 3 share: the game's values they
// read and a few small helpers. Each control works against the racer in the
// scene's first slot (player one's) and starts with the common driving
// step, the look-ahead probe. The aim radius and the dropper's other
// steering are the control step's values (RacerControlConstants).

#include "port/generated/default/orvendrake_pch.h"

// The game state's and the image's values of the computer controls
// (placeholders in the port's own image).
struct RacerComputerConstants {
  // The bumper's push pair when it is not above player one: player one's
  // smoothed steering takes `playerPush`, the bumper's `selfPush`.
  be<f32> playerPush;
  be<f32> selfPush;
  // The track's upper and lower y bounds: a rammer's lane past one of them
  // moves to the other side of its target.
  be<f32> trackTop;
  be<f32> trackBottom;
  // A charging rammer's speed margin over its target, and its steering
  // while above and below the charge point.
  be<f32> chaseMargin;
  be<f32> steerAbove;
  be<f32> steerBelow;
};
RacerComputerConstants& TheRacerComputerConstants();

namespace racer_computer {

// Record 0 of each kind's tuning table, by byte offset.
inline constexpr u32 kBumperSteerScale = 0x80;
inline constexpr u32 kBumperRange = 0x84;
inline constexpr u32 kBumperCooldown = 0x88;
inline constexpr u32 kBumperPush = 0x8C;
inline constexpr u32 kBumperAheadFrames = 0x90;
inline constexpr u32 kRammerApproachRadius = 0x80;
inline constexpr u32 kRammerShoveRadius = 0x84;
inline constexpr u32 kRammerSideOffset = 0x88;
inline constexpr u32 kRammerLeadFrames = 0x8C;
inline constexpr u32 kRammerShovePush = 0x9C;
inline constexpr u32 kDropperLeadFrames = 0x84;
inline constexpr u32 kDropperPassMargin = 0x88;

// The item keys and categories the dropper uses.
inline constexpr u32 kFirstDropKey = 10;
inline constexpr u32 kSecondDropKey = 11;
inline constexpr s32 kFirstDropCategory = 3;
inline constexpr s32 kSecondDropCategory = 4;

// The poses the controls set.
inline constexpr u32 kHoldBackPose = 1;
inline constexpr u32 kCrashPose = 4;

// The debug circles' colours.
inline constexpr u32 kAimColour = 0xFF00FF00;
inline constexpr u32 kApproachColour = 0xFFFFFF00;

// The racer in the scene's first slot, or 0.
u32 Target(u32 racer);
// The length of (dx, dy), each step in single precision.
f32 Distance(f32 dx, f32 dy);
// The value clamped to K0..K1: above K1 gives K1, then anything not above
// K0 (NaN too) gives K0.
f32 ClampUnit(f32 value);

}  // namespace racer_computer
