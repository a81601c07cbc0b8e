#pragma once

// What the scene game mode takes from the game image: its clip
// identifiers, the floats of its constant pool and the words of the game's
// initialised data it reads where they are. The image's own values are not
// known; the values here are the port's until the image supplies them.

#include "port/game/world/nodes/node_family.h"
#include "port/game/world/race/scene.h"
#include "port/generated/default/orvendrake_pch.h"

namespace scene_mode {

// Clip identifiers the cast compares and sends.
inline constexpr u32 kBaseClipId = 0xF7050A5B;
inline constexpr u32 kAltClipId = 0x54840A5A;
inline constexpr u32 kCueClipId = 0x6159E94E;
// What a controller without tracks counts as playing: the name "None".
inline constexpr u32 kNoTrackClipId = 0xD3F77803;
inline constexpr u32 kClipNameSeed = 0x04C11DB7;
inline constexpr u32 kPoseClipNameLength = 5;
inline constexpr u32 kLeadPoseClipNameLength = 8;
// Loop counts: a clip that is waited for, and one that loops for ever.
inline constexpr u32 kPlayOnce = 0;
inline constexpr u32 kLoopForever = 0x7FFFFFFF;

// The constant pool.
inline constexpr f32 kZero = FamilyZero;
inline constexpr f32 kOne = FamilyOne;
inline constexpr f32 kCueSpeedOpen = 1.0f;
// The cue clip closes by playing backwards.
inline constexpr f32 kCueSpeedClose = -1.0f;
inline constexpr f32 kGaugeStep = 0.1f;
inline constexpr double kLeadProgressThreshold = 0.5;
inline constexpr f32 kIntroStartY = 2.0f;
inline constexpr f32 kIntroThreshold = 0.9f;
inline constexpr f32 kSteerScale = 0.5f;
inline constexpr f32 kCosineScale = 3.14159274f;
inline constexpr u32 kIntroFrames = 600;
// The option word counts seconds; the timers count frames.
inline constexpr f32 kSceneTimerScaleA = 60.0f;
inline constexpr f32 kSceneTimerScaleB = 30.0f;
// The restart's time-limit scale (the port's value for the image's).
inline constexpr f32 kRestartTimerScale = 60.0f;
// The operations of a sound instance the slot racers' resets send:
// CommandA (stop), CommandB and CommandC.
inline constexpr u32 kSoundCommandA = 0x40;
inline constexpr u32 kSoundCommandB = 0x44;
inline constexpr u32 kSoundCommandC = 0x48;
inline constexpr f32 kActorPositionX = 0.0f;
inline constexpr f32 kActorPositionY = 0.0f;
inline constexpr f32 kIntroViewZ = -10.0f;
// Below this squared length the play camera's axis is the zero vector.
inline constexpr f32 kAxisThreshold = 1.0e-8f;

// The pose sequence starts the intro while slot 0's progress, as a double,
// is below the threshold; a progress that is not a number is not below it.
inline bool IsBelowLeadProgressThreshold(f32 progress) {
  return static_cast<double>(progress) < kLeadProgressThreshold;
}

// Words of the game's initialised data. CosineHalf is the node family's
// default radius: one word under both names.
inline be<f32>& CosineHalf() { return NodeDefaultRadius(); }
be<f32>& SharedClipSpeed();
// The two clip names, texts of the image, and their identifiers as the cast
// computes them at every request.
u32 PoseClipName();
u32 LeadPoseClipName();
u32 PoseClipId();
u32 LeadPoseClipId();
// The mode's resource (a text), the defaults construction reads and the
// play camera's first setting.
u32 ModeResourceName();
be<f32>& SteerGainDefault();
be<f32>& SlotValueDefault();
f32 PlayCameraSettingDefault();

// The three-character clip name the lead slot plays when cued.
u32 LeadClipName();

// The scene's play bytes under the game mode's names: play running, ready
// and the per-frame byte are the three bytes after the scene's time vector;
// the camera choice and the byte after it are the intro's running and
// started bytes (inferred).
inline u8& ScenePlayRunning(u32 scene) { return Scene::At(scene).bytes71F0[0]; }
inline u8& SceneReady(u32 scene) { return Scene::At(scene).bytes71F0[1]; }
inline u8& ScenePerFrame(u32 scene) { return Scene::At(scene).bytes71F0[2]; }
inline u8& SceneCameraChoice(u32 scene) { return Scene::At(scene).introRunning; }
inline u8& SceneCameraChoiceNext(u32 scene) { return Scene::At(scene).introStarted; }

// The option word of the global state block that the options write, which
// scales the time limit.
be<u32>& SceneOptionWord();

// The view entering makes sure of besides the mode's own.
inline constexpr u32 kPlayViewId = 0x1836F45B;
// The stage camera's six-character name (a text of the image).
u32 StageCameraName();
// The scene opened when the owner holds no name (a text of the image).
u32 DefaultSceneName();
// Cleared once the mode has set its scene up.
u8& SceneLoadByte();
// The option word whose three lowest bits choose the level of the start
// counts (bit set A of the options; inferred). Marks the option block used.
u32 OptionFlagWord();
// What entering reads of the owner: the second pad's flag (the second
// layer) and the scene name the natives set (a text, 0 for none).
u8 OwnerSecondLayer(u32 owner);
u32 OwnerSceneName(u32 owner);

// The cast's instance name (a text) and orientation (a vector) of the image.
u32 ActorInstanceName();
u32 ActorOrientation();

}  // namespace scene_mode
