#pragma once

// The frame's sound step (GameApp::RunActions): the listener at the main
// view's camera, the framework's timed actions and the music crossfade by
// the frame's ticks, and the countdown of a temporary sound setting; and
// the sound reset sequence that a script native steps once per call.

#include "port/generated/default/orvendrake_pch.h"

// The sound service's platform audio engine, which the movie sound opens on
// (the service's state byte and delay word: ServiceRunState()).
inline constexpr u32 kSoundServiceEngineWord = 0x354;

// The framework object whose temporary setting (ObjectRegistry::
// PresetEntryState) the countdown undoes, and the level its two 16-bit
// state fields then take.
inline constexpr u32 kTemporarySoundObject = 0x40CE3F41;
inline constexpr u16 kTemporarySoundRestoredLevel = 20;
inline constexpr u32 kFixedSoundObject = 0x033D0E80;

// The frame's ticks: frame time x time scale in single precision, truncated
// to 64 bits (saturating, NaN to the largest), low 32 bits.
u32 FrameTicks(f32 frame_time, f32 time_scale);

// Advances the reset sequence by at most one stage; 1 once complete.
u32 RunSoundResetSequenceStep();
void PostSoundResetCommands();
