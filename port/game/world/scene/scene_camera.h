#pragma once

// The race scene's camera. It looks down on the track from above: it
// follows the first player's racer along x (the middle of both players in
// a two-player race), keeps its eye `distance` above the track plane, moves
// the eye ahead or behind by `eyeOffsetX` and a drift that shows the
// leading rival, and can leave the player for a while to look at another
// racer (three timed focus phases). Its fields follow the record every
// camera class shares.
//
// The game mode's names for its fields are other names of these: the first
// and second settings = distance and eyeOffsetX, cameraAxis = up, the state
// word = mode, Reset = ResetToStart, SetFactors = BuildViewBlended, and
// Camera::Update(-1) = class slot 4.

#include <cstddef>
#include <type_traits>

#include "port/game/render/instance/camera.h"
#include "port/generated/default/orvendrake_pch.h"

// The focus phases of `mode`; other values keep the camera still.
enum class SceneCameraMode : u32 { Follow = 0, FocusIn = 1, FocusHold = 2, FocusOut = 3 };

struct SceneCamera {
  CameraBase base;            // +0: eye = base.eye, target = base.viewVectorB
  be<f32> up[4];              // +224: the view's up vector
  be<f32> previousEye[4];     // +240: the vectors of the frame before
  be<f32> previousTarget[4];  // +256
  be<f32> previousUp[4];      // +272
  be<u32> followedRacer;      // +288: slot 0's racer
  be<u32> secondRacer;        // +292: slot 1's racer in a two-player race
  be<u32> scene;              // +296
  be<f32> distance;           // +300: the eye's height above the track plane
  u8 hold;                    // +304: while set the update only refreshes the racers
  u8 pad305[3];
  be<f32> eyeOffsetX;       // +308: the eye's x offset from the look point
  be<f32> driftStep;        // +312: drift change per frame
  be<f32> driftLimit;       // +316
  be<f32> drift;            // +320: the current extra x offset of the eye
  be<u32> mode;             // +324: SceneCameraMode
  be<u32> phaseLengthCopy;  // +328
  be<u32> phaseStep;        // +332: frames done in the current phase
  be<u32> phaseLength;      // +336
  be<u32> focusRacer;       // +340
  be<f32> savedDistance;    // +344
  be<f32> focusDistance;    // +348
  be<f32> focusStartDrift;  // +352
  be<f32> focusEndDrift;    // +356
  be<u32> returnFrames;     // +360: length of the focus-out phase
  be<u32> holdFrames;       // +364: length of the focus-hold phase
  be<f32> pointA[2];        // +368: where the focus phases start from
  be<f32> pointB[2];        // +376
  u8 useFixedPoint;         // +384: the focus looks at fixedPoint instead of focusRacer
  u8 pad385[3];
  be<f32> fixedPoint[2];  // +388
  u8 pad396[4];

  static SceneCamera& At(u32 camera) { return *Translate<SceneCamera>(camera); }
  u32 address() const { return tol::memory::HostToGuest(this); }

  static constexpr u32 kSize = 400;
  static constexpr u32 kUpOffset = 224;
  // The class table's operations, by byte offset.
  static constexpr u32 kUpdateSlot = 16;             // (camera, s32 unused)
  static constexpr u32 kRebuildViewSlot = 20;        // (camera)
  static constexpr u32 kBuildViewBlendedSlot = 28;   // (camera, blend vector)
  static constexpr u32 kHoldFramesAfterFocus = 280;  // the focus-hold phase

  // The game mode's names for the settings it gives the camera.
  static be<f32>& Distance(u32 camera) { return At(camera).distance; }
  static be<f32>& EyeOffsetX(u32 camera) { return At(camera).eyeOffsetX; }
  static be<u32>& SceneOf(u32 camera) { return At(camera).scene; }

  // Builds the camera in the caller's storage; answers the storage.
  static u32 Construct(u32 camera);
  static u32 ClassTable();
  static void SetScene(u32 camera, u32 scene);
  // Puts the shared camera's class table back; owns nothing else.
  static void Destruct(u32 camera);
  static u32 DeletingDestructor(u32 camera, u32 flags);
  // The race-state fields back to their start values, eye and target x
  // included (a new attempt runs it).
  static void ResetToStart(u32 camera);
  // The focus fields back to rest, the drift included.
  static void ResetTransition(u32 camera);
  // Starts a focus on the racer for `frames` frames each way (toggling the
  // scene's alternate time mode); a null racer or a camera without a scene
  // starts nothing.
  static void StartFocus(u32 camera, u32 racer, u32 frames, f32 focus_distance);
  // Class slot 7: view and projection from the previous and current
  // vectors mixed by the four blend factors.
  static void BuildViewBlended(u32 camera, const f32 blend[4]);
  // Class slot 5: the view from the current vectors.
  static void RebuildView(u32 camera);
  // Class slot 4: the per-frame update.
  static void Update(u32 camera, s32 unused);
  // The computer racer (in a two-player race any racer) strictly furthest
  // along x beyond K0; the lower slot wins a tie; 0 when none.
  static u32 FindLeadingRival(u32 camera);
};
static_assert(sizeof(SceneCamera) == SceneCamera::kSize);
static_assert(offsetof(SceneCamera, up) == SceneCamera::kUpOffset && offsetof(SceneCamera, previousEye) == 240);
static_assert(offsetof(SceneCamera, followedRacer) == 288 && offsetof(SceneCamera, scene) == 296);
static_assert(offsetof(SceneCamera, distance) == 300 && offsetof(SceneCamera, eyeOffsetX) == 308);
static_assert(offsetof(SceneCamera, drift) == 320 && offsetof(SceneCamera, mode) == 324);
static_assert(offsetof(SceneCamera, focusRacer) == 340 && offsetof(SceneCamera, holdFrames) == 364);
static_assert(offsetof(SceneCamera, pointA) == 368 && offsetof(SceneCamera, fixedPoint) == 388);
static_assert(std::is_trivially_copyable_v<SceneCamera>);

// The easing of the focus phases: s = 0.5 (1 - cos(angle t)), out = (1 - s)
// from + s to, the last product and sum fused.
void CosineEase(f32* out, f32 from, f32 to, f32 t);
// The same for an (x, y) pair.
void CosineEase2(const f32 from[2], const f32 to[2], f32 out[2], f32 t);

// The image's values the camera reads (placeholders in the port's image).
struct SceneCameraConstants {
  be<f32> easeAngle;
  be<f32> fieldOfView;
  be<f32> nearPlane;
  be<f32> farPlane;
  be<f32> distanceDefault;
  be<f32> driftStepDefault;
  be<f32> driftLimitDefault;
  be<f32> rivalWeightScale;
  be<f32> behindLimit;
  be<f32> twoPlayerSpreadScale;
  be<f32> twoPlayerCloseDistance;
  be<f32> twoPlayerSpreadDistance;
};
SceneCameraConstants& TheSceneCameraConstants();
// The camera's 18-character name; its hash is the camera's identifier.
inline constexpr u32 kSceneCameraNameLength = 18;
u32 SceneCameraName();
