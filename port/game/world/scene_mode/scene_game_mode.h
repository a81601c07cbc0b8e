#pragma once

// The scene game mode (child 0xDE599129 of the game-state object): a game
// object that, while it is the game state's controller, owns a scene, a play
// camera and an intro camera, a cast of 26 animated models, a results panel
// and a render target. Here are its record, its class table with the
// controller interface at the game state's offsets, and its cast logic: the
// cast step with its cue sequence, pose sequence, idle return and gauges,
// and the intro camera's move and steering.
//
// Least forms: construction only clears the block and sets the class table;
// entering, leaving, the two frame steps, the drawing and the table's other
// operations record their names in the call log. They come with the mode's
// construction, entry and steps.

#include <type_traits>

#include "port/game/render/components/state_machine_component.h"
#include "port/generated/default/orvendrake_pch.h"

struct SceneGameMode {
  // The game-object base.
  be<u32> classTable;                    // +0
  be<u32> parent;                        // +4: 0 for the mode
  be<u32> linkWord;                      // +8
  be<s32> rootState;                     // +12
  u8 rootFlag;                           // +16
  u8 padding17[3];                       // +17
  be<s32> secondState;                   // +20
  be<u32> valueWord;                     // +24
  be<u32> spareWord;                     // +28
  u8 derivedArea[884];                   // +32: the base leaves it to derived classes; the mode does not use it
  StateMachineComponent stateComponent;  // +916
  be<u32> stateRecord;                   // +992
  be<u32> stateRecordWord;               // +996
  be<u32> stateRecordTable;              // +1000
  // The mode's own fields.
  be<u32> cameraNode;             // +1004
  be<u32> introCamera;            // +1008: a GameCamera, or 0
  u8 introActive;                 // +1012
  u8 introPassedThreshold;        // +1013
  u8 padding1014[10];             // +1014
  be<f32> introStart[4];          // +1024
  be<f32> introEnd[4];            // +1040
  be<f32> introCurrent[4];        // +1056
  be<u32> introFramesInitial;     // +1072
  be<u32> introFrame;             // +1076
  be<u32> introFrames;            // +1080
  be<u32> playCamera;             // +1084
  be<u32> scene;                  // +1088
  be<u32> renderTargets;          // +1092
  be<u32> actors;                 // +1096: the ActorSet, or 0
  be<f32> steerGain;              // +1100
  be<f32> steerSmoothing;         // +1104
  be<f32> introCameraPulse;       // +1108
  be<f32> pulseParamA;            // +1112
  be<f32> pulseParamB;            // +1116
  be<f32> introCameraPulseDecay;  // +1120
  be<f32> playCameraSettingB;     // +1124
  be<f32> playCameraSettingA;     // +1128
  be<f32> slotValuesA[10];        // +1132
  be<f32> slotValuesB[10];        // +1172
  be<f32> resultValue;            // +1212
  u8 resultFlags[2];              // +1216
  u8 panelOpen;                   // +1218
  u8 padding1219;                 // +1219
  be<u32> panelLayout;            // +1220
  be<u32> portWords[2];           // +1224: the port's, unused

  static constexpr u32 kSize = 1232;
  static constexpr u32 kIdentifier = 0xDE599129;

  static SceneGameMode& At(u32 mode) { return *Translate<SceneGameMode>(mode); }

  // guest 0x8247C658: clears the block and gives it its class table.
  static u32 Construct(u32 memory);
  static u32 DeletingDestructor(u32 mode, u32 flags);
  static u32 GetId(u32 mode);
  static u32 ClassTable();

  // The cast logic, once per play step.
  static void StepCast(u32 mode);
  static void StartIntro(u32 mode);
  static void StepIntro(u32 mode);
  // The class table's two hooks of the cast step; they do nothing.
  static void OnIntroPassed(u32 mode);
  static void OnResetStarting(u32 mode);
};
static_assert(sizeof(SceneGameMode) == SceneGameMode::kSize);
static_assert(offsetof(SceneGameMode, parent) == 4 && offsetof(SceneGameMode, rootState) == 12);
static_assert(offsetof(SceneGameMode, rootFlag) == 16 && offsetof(SceneGameMode, secondState) == 20);
static_assert(offsetof(SceneGameMode, stateComponent) == 916 && offsetof(SceneGameMode, stateRecord) == 992);
static_assert(offsetof(SceneGameMode, stateRecordTable) == 1000 && offsetof(SceneGameMode, cameraNode) == 1004);
static_assert(offsetof(SceneGameMode, introStart) == 1024 && offsetof(SceneGameMode, introCurrent) == 1056);
static_assert(offsetof(SceneGameMode, introFrames) == 1080 && offsetof(SceneGameMode, actors) == 1096);
static_assert(offsetof(SceneGameMode, introCameraPulse) == 1108 && offsetof(SceneGameMode, slotValuesB) == 1172);
static_assert(offsetof(SceneGameMode, panelLayout) == 1220);
static_assert(std::is_trivially_copyable_v<SceneGameMode>);

// Byte offsets of the mode's class-table operations. The controller
// interface sits where the game state calls it; the other positions are the
// port's.
namespace scene_mode_slot {
inline constexpr u32 kDeletingDestructor = 0;
inline constexpr u32 kEnter = 4;
inline constexpr u32 kLeave = 8;
inline constexpr u32 kIdlePrepare = 44;
inline constexpr u32 kRestartHook = 76;
inline constexpr u32 kStartIntro = 88;
inline constexpr u32 kStepIntro = 92;
inline constexpr u32 kIdleQuery = 100;
inline constexpr u32 kGetId = 104;
inline constexpr u32 kStepWorld = 108;
inline constexpr u32 kStepPlay = 112;
inline constexpr u32 kRender = 116;
inline constexpr u32 kOnIntroPassed = 120;
inline constexpr u32 kOnResetStarting = 124;
inline constexpr u32 kDrawActors = 128;
inline constexpr u32 kLeaveNotice = 140;
inline constexpr u32 kCount = 36;
}  // namespace scene_mode_slot
