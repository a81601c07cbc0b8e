#pragma once

// The scene game mode (child 0xDE599129 of the game-state object): a game
// object that, while it is the game state's controller, owns a scene, a play
// camera and an intro camera, a cast of 26 animated models, a results panel
// and a render target. Here are its record, its class table with the
// controller interface at the game state's offsets, and its cast logic: the
// cast step with its cue sequence, pose sequence, idle return and gauges,
// and the intro camera's move and steering.
//
// Least forms: the stage set-up records its render-target walk in the call
// log.

#include <type_traits>

#include "port/game/render/components/state_machine_component.h"
#include "port/game/world/objects/game_object.h"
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
  // The port's placements of two fields the race reads and no step of the
  // mode writes yet: the backdrop's tilt factor and the indicator widget.
  be<f32> tiltFactor;       // +1224
  be<u32> indicatorWidget;  // +1228

  static constexpr u32 kSize = 1232;
  static constexpr u32 kIdentifier = 0xDE599129;

  static SceneGameMode& At(u32 mode) { return *Translate<SceneGameMode>(mode); }

  // guest 0x8247C658: the mode at rest (root state 2), its state component
  // on the global list, its resource taken and its render target made.
  static u32 Construct(u32 memory);
  static void Destruct(u32 mode);
  static u32 DeletingDestructor(u32 mode, u32 flags);
  static u32 GetId(u32 mode);
  static u32 ClassTable();

  // Builds the scene, the panel, the play camera and the stage; stops
  // where the scene or the play camera finds no memory.
  static void Enter(u32 mode);
  // The stage camera, the intro camera and the cast inside the open scene.
  static void SetUpStage(u32 mode);
  // Takes the stage down: the cast, both cameras, the scene and the panel.
  static void Leave(u32 mode);
  static void AcquireResource(u32 mode);
  static void ReleaseResource(u32 mode);
  static void SetDrawFlags(u32 mode);
  static void ResetResult(u32 mode);
  static void CreateRenderTargets(u32 mode);

  // What entering takes from the owner: the second-layer copy and the count
  // words by the option level (none without the second layer's flag clear
  // and no level bit), and the timer words from the option word n.
  static void SetSceneCounts(u32 scene, u8 second_layer, u32 option_flags);
  static void SetSceneTimers(u32 scene, u32 n);
  // The vehicle-kind banner of a newly entered rival kind (0..3). Least
  // form: activates the banner's layout and records the kind and the
  // banner's start; the banner text and its object come with the mode's
  // front-end work.
  static void AnnounceVehicleKind(u32 mode, u32 kind);
  // n x scale, toward zero through a 64-bit integer; its low 32 bits.
  static u32 ScaledFrames(u32 n, f32 scale);
  static void ReleaseRenderTargets(u32 mode);
  // The mode's picture: the play layer, the scene, cast and panel in the
  // mode's own render-target set, then the intro layer.
  static void Render(u32 mode);
  static void RenderToTarget(u32 mode);
  static void DrawPlayLayer(u32 mode);
  static void DrawIntroLayer(u32 mode);
  // The scene's objects or the cast under the two render views.
  static void DrawActors(u32 mode);
  static void DrawSceneAndDebug(u32 mode);
  static void DrawSceneAltAndDebug(u32 mode);

  // The two frame steps: the world (the cast's models and the scene) and
  // play (cameras, panel, the scene's result and the cast).
  // The frame's update vector comes with the owner's forwarded call.
  static void StepWorld(u32 mode, u32 vector);
  static void StepPlay(u32 mode);
  static void StepPanel(u32 mode);

  // The results panel: opened with an outcome (0 to 3 choose its texts),
  // closed by a transition or when the play camera reaches its end state.
  static void OpenPanel(u32 mode, u32 outcome);
  static void ClosePanel(u32 mode);
  static void ShowPanelLayout(u32 mode);
  static void HidePanelLayout(u32 mode);
  // Play control: the cast frozen at the pose's start and the intro set
  // up; the intro alone; the lead slot cued; the scene's play byte cleared.
  static void StartPlay(u32 mode);
  static void ResetIntro(u32 mode);
  static void CueLead(u32 mode);
  static void ClearPlayFlag(u32 mode);
  static void StartCueA(u32 mode);
  static void StartCueB(u32 mode);

  // The cast logic, once per play step.
  static void StepCast(u32 mode);
  static void StartIntro(u32 mode);
  static void StepIntro(u32 mode);
  // The intro camera's pulse: set while at rest (or when forced), and reset
  // with the steered values eased back.
  static void SetCameraParams(u32 mode, f32 p0, f32 p1, f32 p2, f32 p3, u32 force);
  static void ResetCameraParams(u32 mode);
  // The play camera's axis for the scene's view mode (0, 1 or 2; other
  // modes keep it); the first three lanes.
  static void ComputeCameraAxis(u32 view_mode, be<f32>* axis);
  // The play camera's up vector from the scene's view mode.
  static void UpdateCameraUp(u32 mode);

  // A new attempt: the scene's restart, its time limit, slots and
  // triggers, then the play camera (also reached through a forwarding
  // entry of the table).
  static void Restart(u32 mode);
  static void ForwardRestart(u32 mode);
  // The slot racers' rail sounds halted and their sound slots told; the
  // intro camera's pulse cleared.
  static void ResetSlotObjects(u32 mode);
  static void SignalSlotObjects(u32 mode);

  // The class table's two hooks of the cast step; they do nothing.
  static void OnIntroPassed(u32 mode);
  static void OnResetStarting(u32 mode);
};
// The playfield mode's model slot (`ModelSlot`) as the shared fixed-clip
// operation sees it: the model in its fourth word, the started byte after.
struct ClipSlotRecord {
  static constexpr u32 kFixedClipId = 0xB363364E;
  // Plays the fixed clip once on the slot's model when it has a controller,
  // then marks the slot started; a slot without a model is left alone.
  static void PlayFixedClip(u32 record);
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
GAME_OBJECT_BASE_ASSERTS(SceneGameMode, parent, rootState, rootFlag, stateComponent, stateRecord, stateRecordTable);
static_assert(offsetof(SceneGameMode, secondState) == offsetof(GameObject, secondState));
static_assert(offsetof(SceneGameMode, cameraNode) == GameObject::kSize, "the mode's own fields follow the base");
static_assert(std::is_trivially_copyable_v<SceneGameMode>);

// The scene's four render-parameter records and the byte that lets
// ApplyRenderTuningOverrides write them once per run.
inline constexpr u32 kSceneRenderParamRecordCount = 4;
u32 SceneRenderParamRecord(u32 index);
u32 SceneRenderParamStride(u32 index);
u8& RenderTuningOverride();
// 0 while the mode draws its scene and cast, 1 afterwards.
u8& ActorDrawDone();
void ApplyRenderTuningOverrides();
// Also the mode's steering smoothing at construction.
be<f32>& TuningFloat12();

// Read by the material draw and the frame render paths.
u8& ModeMaterialFlag();
u8& WorldDrawFlag();

// *out eased from *a to *b along half a cosine wave at t.
void CosineBlend(be<f32>* out, const be<f32>* a, const be<f32>* b, f32 t);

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

// Set once a rival's one-time entry cue has been chosen; the game mode's
// update rewrites it. Least form: a port global, 0 at start, that nothing
// here rewrites yet.
u8& RivalCueLatch();
