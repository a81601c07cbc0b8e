/*
 * Drives the race scene's overhead camera: Update first saves the eye, target and up vectors as
 * the previous ones, then takes the racers from the scene's slots and moves the camera by one
 * frame. In Follow it tracks the player, with a drift set by the leading rival's position.
 * StartFocus leaves Follow for a timed run of FocusIn, FocusHold and FocusOut, which hand over
 * through phaseStep, phaseLength and the two start points. Matrices are made separately from the
 * vectors: BuildViewBlended mixes previous and current ones, RebuildView uses the current ones. A
 * constructed camera needs a scene before Update moves it.
 */
#include "port/game/world/scene/scene_camera.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

// Placeholders for the image's values; a loaded image brings its own.
GuestGlobal<SceneCameraConstants> g_constants("SceneCameraConstants", SceneCameraConstants{
                                                                          .easeAngle = be<f32>(3.14159274f),
                                                                          .fieldOfView = be<f32>(0.785398185f),
                                                                          .nearPlane = be<f32>(1.0f),
                                                                          .farPlane = be<f32>(5000.0f),
                                                                          .distanceDefault = be<f32>(60.0f),
                                                                          .driftStepDefault = be<f32>(0.25f),
                                                                          .driftLimitDefault = be<f32>(20.0f),
                                                                          .rivalWeightScale = be<f32>(0.02f),
                                                                          .behindLimit = be<f32>(30.0f),
                                                                          .twoPlayerSpreadScale = be<f32>(0.01f),
                                                                          .twoPlayerCloseDistance = be<f32>(60.0f),
                                                                          .twoPlayerSpreadDistance = be<f32>(120.0f),
                                                                      });
// The two trailing zeros fill the array to 20 bytes and are not part of the hash, which Construct
// takes over 18 characters.
GuestGlobal<std::array<char, 20>> g_name("SceneCameraName",
                                         std::array<char, 20>{'S', 'c', 'e', 'n', 'e', 'C', 'a', 'm', 'e', 'r',
                                                              'a', 'D', 'e', 'f', 'a', 'u', 'l', 't', 0,   0});

// Looked up on each call rather than cached, so values replaced after start-up, by a loaded image
// or by a test, take effect at once.
const SceneCameraConstants& K() { return g_constants.get(); }
SceneCamera& C(u32 camera) { return SceneCamera::At(camera); }

// Clamps apply the upper bound first, then the lower one.
f32 Clamp(f32 v, f32 lo, f32 hi) { return std::max(std::min(v, hi), lo); }

void Copy4(be<f32>* to, const be<f32>* from) {
  for (u32 i = 0; i < 4; ++i) {
    to[i] = f32{from[i]};
  }
}

// Shared by Construct and both resets. It leaves drift, focusStartDrift, focusEndDrift and
// holdFrames alone, so a caller that wants those cleared must do it itself.
void ResetFocusFields(SceneCamera& c) {
  const f32 k0 = SceneZero();
  c.mode = static_cast<u32>(SceneCameraMode::Follow);
  c.phaseStep = 0;
  c.phaseLength = 0;
  c.phaseLengthCopy = 0;
  c.focusRacer = 0;
  c.returnFrames = 0;
  c.useFixedPoint = 0;
  c.savedDistance = k0;
  c.focusDistance = k0;
  for (u32 i = 0; i < 2; ++i) {
    c.pointA[i] = k0;
    c.pointB[i] = k0;
    c.fixedPoint[i] = k0;
  }
}

// What a focus phase looks at: the fixed point or the focused racer.
void FocusPoint(const SceneCamera& c, f32 out[2]) {
  if (c.useFixedPoint != 0) {
    out[0] = c.fixedPoint[0];
    out[1] = c.fixedPoint[1];
    return;
  }
  // Read again on each frame of a phase, so the camera keeps up with a focused racer that moves.
  // focusRacer must be set here; StartFocus refuses a null one.
  const Racer& r = Racer::At(c.focusRacer);
  out[0] = r.base.x;
  out[1] = r.base.y;
}

// 1 - the remaining fraction of the phase, limited to 0..1.
f32 PhaseProgress(const SceneCamera& c) {
  // The unsigned difference is read as signed, so a step past the length turns negative and is
  // raised to 0. With length 4, steps 0 to 3 leave 4, 3, 2, 1 and give a progress of 0, 0.25, 0.5,
  // 0.75.
  const s32 left = std::max(static_cast<s32>(u32{c.phaseLength} - u32{c.phaseStep}), 0);
  // Both callers return earlier when phaseStep has reached phaseLength, so the length is above
  // zero at this division.
  const f32 fraction = static_cast<f32>(left) / static_cast<f32>(u32{c.phaseLength});
  return SceneOne() - Clamp(fraction, SceneZero(), SceneOne());
}

// Target at a, eye at b moved by the offsets, on the track plane.
void PlaceEased(SceneCamera& c, const f32 a[2], const f32 b[2]) {
  const f32 height = SceneFloat(kSceneTrackHeight);
  c.base.viewVectorB[0] = a[0];
  c.base.viewVectorB[1] = a[1];
  c.base.viewVectorB[2] = height;
  // Only x takes the offset and the drift, so the eye may sit ahead of or behind the target while
  // y comes straight from the eased point.
  c.base.eye[0] = b[0] + f32{c.eyeOffsetX} + f32{c.drift};
  c.base.eye[1] = b[1];
  c.base.eye[2] = height + f32{c.distance};
}

void StepDriftWithoutRival(SceneCamera& c) {
  const f32 k0 = SceneZero();
  const f32 drift = c.drift;
  // The side of zero picks the clamp range, so a step cannot cross zero: with a step of 0.25, a
  // drift of 0.1 goes to 0 and not to -0.15. A drift of exactly zero is left as it is.
  if (drift > k0) {
    c.drift = Clamp(drift - f32{c.driftStep}, k0, c.driftLimit);
  } else if (drift < k0) {
    c.drift = Clamp(drift + f32{c.driftStep}, -f32{c.driftLimit}, k0);
  }
}

void StepDriftToward(SceneCamera& c, u32 rival) {
  const f32 k0 = SceneZero();
  const f32 dx = f32{Racer::At(rival).base.x} - f32{Racer::At(c.followedRacer).base.x};
  // The weight grows with the distance in x and stops at 1. With the placeholder values (scale
  // 0.02, limit 20), a rival 25 away gives w = 0.5 and m = 10.
  const f32 w = Clamp(std::fabs(dx) * f32{K().rivalWeightScale}, k0, SceneOne());
  const f32 m = f32{c.driftLimit} * w;
  f32 goal = m;
  // A rival ahead has its goal multiplied by motionSwitchNone, so at -1 the goal is -m and the eye
  // drifts the other way. A rival behind keeps +m up to and including behindLimit, and beyond it
  // the goal drops to zero.
  if (dx > k0) {
    goal = f32{TheRacerConstants().motionSwitchNone} * m;
  } else if (std::fabs(dx) > f32{K().behindLimit}) {
    goal = k0;
  }
  // The step is limited by the drift limit, not by the goal.
  const f32 drift = c.drift;
  const f32 limit = c.driftLimit;
  if (drift < goal) {
    c.drift = Clamp(drift + f32{c.driftStep}, -limit, limit);
  } else if (drift > goal) {
    c.drift = Clamp(drift - f32{c.driftStep}, -limit, limit);
  }
}

// Needs a valid scene and followedRacer, which Update has checked. The drift is stepped first so
// that the eye placed below already uses this frame's value.
void FollowStep(SceneCamera& c, const Scene& s) {
  const f32 k0 = SceneZero();
  if (s.twoPlayer == 0) {
    if (const u32 rival = SceneCamera::FindLeadingRival(c.address()); rival != 0) {
      StepDriftToward(c, rival);
    } else {
      StepDriftWithoutRival(c);
    }
  }
  const f32 x1 = Racer::At(c.followedRacer).base.x;
  f32 look = x1;
  // The second racer counts only while the scene is a two-player one, because secondRacer is not
  // cleared when it is not.
  if (s.twoPlayer != 0 && c.secondRacer != 0u) {
    const f32 x2 = Racer::At(c.secondRacer).base.x;
    look = SceneHalfExtent() * (x1 + x2);
    const f32 spread = Clamp(f32{K().twoPlayerSpreadScale} * std::fabs(x1 - x2), k0, SceneOne());
    const f32 close = K().twoPlayerCloseDistance;
    // The distance is written anew on each such frame, replacing whatever was set before. With the
    // placeholders, racers 40 apart give a spread of 0.4 and 60 + 60 x 0.4 = 84.
    c.distance = close + (f32{K().twoPlayerSpreadDistance} - close) * spread;
  }
  // Both bounds are strict. At or beyond either end of the track the x of eye and target stay
  // where they were, while y and z below are still written.
  if (k0 < look && look < SceneFloat(kSceneTrackLength)) {
    c.base.viewVectorB[0] = look;
    c.base.eye[0] = look + f32{c.eyeOffsetX} + f32{c.drift};
  }
  const f32 height = SceneFloat(kSceneTrackHeight);
  c.base.eye[1] = k0;
  c.base.viewVectorB[1] = k0;
  c.base.eye[2] = height + f32{c.distance};
  c.base.viewVectorB[2] = height;
  SceneArea& area = Scene::At(c.scene).area;
  // Stores the first racer's own x, not the middle of two players, and does so even when the look
  // point is off the track. Update reads it back as the follow point when the scene's mode is 1.
  area.value00 = x1;
  area.value04 = k0;
}

void FocusInStep(SceneCamera& c) {
  // The switching frame only sets up the next phase and moves nothing, so a phase of N frames
  // takes N + 1 updates. This test also keeps a zero-length phase away from the division in
  // PhaseProgress.
  if (c.phaseStep >= c.phaseLength) {
    c.mode = static_cast<u32>(SceneCameraMode::FocusHold);
    c.phaseStep = 0;
    c.phaseLength = c.holdFrames;
    c.phaseLengthCopy = c.holdFrames;
    return;
  }
  const f32 t = PhaseProgress(c);
  f32 eased = 0.0f;
  // The drift and the distance are eased before PlaceEased, which reads both from the camera.
  CosineEase(&eased, c.focusStartDrift, c.focusEndDrift, t);
  c.drift = eased;
  CosineEase(&eased, c.savedDistance, c.focusDistance, t);
  c.distance = eased;
  f32 focus[2];
  FocusPoint(c, focus);
  const f32 point_a[2] = {c.pointA[0], c.pointA[1]};
  const f32 point_b[2] = {c.pointB[0], c.pointB[1]};
  f32 ea[2];
  f32 eb[2];
  // The target starts from pointA and the eye from pointB. StartFocus took the offsets out of
  // pointA's x, and PlaceEased adds the current ones to the eye again.
  CosineEase2(point_a, focus, ea, t);
  CosineEase2(point_b, focus, eb, t);
  PlaceEased(c, ea, eb);
  c.phaseStep = c.phaseStep + 1;
}

void FocusHoldStep(SceneCamera& c) {
  if (c.phaseStep >= c.phaseLength) {
    // The focus-out phase starts from the vectors as the last hold frame left them, so they are
    // captured before the mode changes.
    c.pointA[0] = f32{c.base.eye[0]};
    c.pointA[1] = f32{c.base.eye[1]};
    c.pointB[0] = f32{c.base.viewVectorB[0]};
    c.pointB[1] = f32{c.base.viewVectorB[1]};
    c.mode = static_cast<u32>(SceneCameraMode::FocusOut);
    c.phaseStep = 0;
    c.phaseLength = c.returnFrames;
    c.phaseLengthCopy = c.returnFrames;
    return;
  }
  f32 focus[2];
  FocusPoint(c, focus);
  const f32 height = SceneFloat(kSceneTrackHeight);
  const f32 offset = f32{c.eyeOffsetX} + f32{c.drift};
  c.base.viewVectorB[0] = focus[0];
  c.base.viewVectorB[1] = focus[1];
  c.base.viewVectorB[2] = height;
  c.base.eye[0] = focus[0] + offset;
  c.base.eye[1] = focus[1] + offset;
  c.base.eye[2] = height + f32{c.distance};
  c.phaseStep = c.phaseStep + 1;
}

void FocusOutStep(SceneCamera& c) {
  if (c.phaseStep >= c.phaseLength) {
    c.mode = static_cast<u32>(SceneCameraMode::Follow);
    // Pairs with the toggle in StartFocus, so a completed focus leaves the scene's alternate mode
    // as it found it.
    Scene::ToggleAltMode(c.scene);
    return;
  }
  const f32 t = PhaseProgress(c);
  f32 eased = 0.0f;
  CosineEase(&eased, c.focusDistance, c.savedDistance, t);
  c.distance = eased;
  // The goal is the player's current x, which Update refreshes before this runs, so the camera
  // returns to where the player is now. The y goal is zero because following keeps y there.
  const f32 back[2] = {Racer::At(c.followedRacer).base.x, SceneZero()};
  const f32 point_a[2] = {c.pointA[0], c.pointA[1]};
  const f32 point_b[2] = {c.pointB[0], c.pointB[1]};
  f32 ea[2];
  f32 eb[2];
  CosineEase2(point_a, back, ea, t);
  CosineEase2(point_b, back, eb, t);
  PlaceEased(c, ea, eb);
  c.phaseStep = c.phaseStep + 1;
}

// The class table's entries reached only through it.
void UpdateEntry(u32 camera, s32 unused) { SceneCamera::Update(camera, unused); }
void BuildViewBlendedEntry(u32 camera, u32 blend) {
  // As for the models, no vector is the full blend: the current vectors.
  f32 b[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  for (u32 i = 0; blend != 0 && i < 4; ++i) {
    b[i] = Load<f32>(blend + 4 * i);
  }
  SceneCamera::BuildViewBlended(camera, b);
}
void CameraNoOperation(u32 /*camera*/) {}

constexpr u32 kSlotCount = 8;

std::array<GuestClassEntry, kSlotCount> Entries() {
  std::array<GuestClassEntry, kSlotCount> e;
  // Slots 1, 2, 3 and 6 have no operation of their own and keep this filler; the assignments below
  // replace slots 0, 4, 5 and 7. The slot constants are byte offsets, hence the division by 4: 28
  // / 4 = 7.
  e.fill(GUEST_CLASS_ADDRESS(a::kSceneCameraNoOperation, "SceneCamera::NoOperation"));
  e[0] = GUEST_CLASS_ADDRESS(a::kSceneCameraDeletingDestructor, "SceneCamera::DeletingDestructor");
  e[SceneCamera::kUpdateSlot / 4] = GUEST_CLASS_ADDRESS(a::kSceneCameraUpdate, "SceneCamera::Update");
  e[SceneCamera::kRebuildViewSlot / 4] = GUEST_CLASS_ADDRESS(a::kSceneCameraRebuildView, "SceneCamera::RebuildView");
  e[SceneCamera::kBuildViewBlendedSlot / 4] =
      GUEST_CLASS_ADDRESS(a::kSceneCameraBuildViewBlended, "SceneCamera::BuildViewBlended");
  return e;
}

const GuestClassTable<kSlotCount> g_class("SceneCamera class", Entries());

}  // namespace

// These addresses are the ones Entries puts in the class table, so an operation added there needs
// its host function bound here too.
GUEST_FUNCTION(a::kSceneCameraDeletingDestructor, SceneCamera::DeletingDestructor);
GUEST_FUNCTION(a::kSceneCameraUpdate, UpdateEntry);
GUEST_FUNCTION(a::kSceneCameraRebuildView, SceneCamera::RebuildView);
GUEST_FUNCTION(a::kSceneCameraBuildViewBlended, BuildViewBlendedEntry);
GUEST_FUNCTION(a::kSceneCameraNoOperation, CameraNoOperation);

SceneCameraConstants& TheSceneCameraConstants() { return g_constants.get(); }
u32 SceneCameraName() { return g_name.address(); }
u32 SceneCamera::ClassTable() { return g_class.address(); }

void CosineEase(f32* out, f32 from, f32 to, f32 t) {
  // With easeAngle near pi, s runs from 0 at t = 0 to 1 at t = 1 and is slow at both ends: t =
  // 0.25 gives s of about 0.146, t = 0.5 gives 0.5. The caller keeps t within 0 to 1.
  const f32 s = SceneHalfExtent() * (SceneOne() - std::cos(f32{K().easeAngle} * t));
  *out = std::fmaf(s, to, (SceneOne() - s) * from);
}

void CosineEase2(const f32 from[2], const f32 to[2], f32 out[2], f32 t) {
  CosineEase(&out[0], from[0], to[0], t);
  CosineEase(&out[1], from[1], to[1], t);
}

// The fill must come first, since it would wipe anything set earlier. holdFrames gets its zero
// only from it, until StartFocus sets a length.
u32 SceneCamera::Construct(u32 camera) {
  // The storage comes from the allocator uncleared; the shared camera
  // fields no step below sets (eye and target y and z before the first
  // follow) start at zero rather than at what the block held.
  tol::memory::Fill(camera, 0, kSize);
  const u32 id = HashNameLookup2(SceneCameraName(), kSceneCameraNameLength, kNameSeed);
  Camera::SetPerspective(camera, id);
  // Stored after SetPerspective so that this class's table is the one left in the first word.
  Store<u32>(camera, ClassTable());
  SceneCamera& c = C(camera);
  const f32 k0 = SceneZero();
  c.up[0] = 0.0f;
  c.up[1] = 1.0f;
  c.up[2] = 0.0f;
  c.up[3] = 0.0f;
  c.followedRacer = 0;
  c.secondRacer = 0;
  c.scene = 0;
  c.distance = K().distanceDefault;
  c.hold = 0;
  c.eyeOffsetX = k0;
  c.driftStep = K().driftStepDefault;
  c.driftLimit = K().driftLimitDefault;
  c.drift = k0;
  // Runs after the distance is set but does not touch it: only savedDistance and focusDistance go
  // to zero.
  ResetFocusFields(c);
  c.focusStartDrift = k0;
  c.focusEndDrift = k0;
  return camera;
}

void SceneCamera::SetScene(u32 camera, u32 scene) { C(camera).scene = scene; }

void SceneCamera::Destruct(u32 camera) { Store<u32>(camera, kCameraClassTable); }

u32 SceneCamera::DeletingDestructor(u32 camera, u32 flags) {
  Destruct(camera);
  return FinishDeletingDestructor(camera, flags);
}

// Keeps the drift and its two focus ends. Only x of eye and target is cleared, as the next follow
// step writes y and z itself.
void SceneCamera::ResetToStart(u32 camera) {
  SceneCamera& c = C(camera);
  ResetFocusFields(c);
  c.base.eye[0] = SceneZero();
  c.base.viewVectorB[0] = SceneZero();
}

// Leaves eye and target in place, unlike ResetToStart, so the picture does not jump before the
// next update.
void SceneCamera::ResetTransition(u32 camera) {
  SceneCamera& c = C(camera);
  ResetFocusFields(c);
  c.drift = SceneZero();
  c.focusStartDrift = SceneZero();
  c.focusEndDrift = SceneZero();
}

void SceneCamera::StartFocus(u32 camera, u32 racer, u32 frames, f32 focus_distance) {
  SceneCamera& c = C(camera);
  // Without a scene the update never runs the phases to their end, and
  // without a racer they have nothing to look at.
  if (c.scene == 0u || racer == 0) {
    return;
  }
  Scene::ToggleAltMode(c.scene);
  // The same length serves both ways: phaseLength times the focus-in now, and returnFrames keeps
  // the value for the focus-out, as phaseLength is overwritten by the hold in between.
  c.returnFrames = frames;
  c.phaseLength = frames;
  c.phaseLengthCopy = frames;
  c.phaseStep = 0;
  c.holdFrames = kHoldFramesAfterFocus;
  c.mode = static_cast<u32>(SceneCameraMode::FocusIn);
  // Remembers the distance in use so that the focus-out phase has a value to ease back to.
  c.savedDistance = f32{c.distance};
  c.focusDistance = focus_distance;
  c.focusRacer = racer;
  c.focusStartDrift = f32{c.drift};
  // Taking drift and offset away gives the plain look x. An eye at 80 with an offset of -20 and no
  // drift gives 80 - (-20) = 100, so the target starts without a jump.
  c.pointA[0] = f32{c.base.eye[0]} - (f32{c.drift} + f32{c.eyeOffsetX});
  c.pointA[1] = f32{c.base.eye[1]};
  c.pointB[0] = f32{c.base.viewVectorB[0]};
  c.pointB[1] = f32{c.base.viewVectorB[1]};
}

void SceneCamera::BuildViewBlended(u32 camera, const f32 blend[4]) {
  SceneCamera& c = C(camera);
  // The matrix call takes guest addresses, so the mixed vectors need guest memory: three vectors
  // of 16 bytes, at offsets 0, 16 and 32.
  GuestStackFrame frame(48);
  const u32 vectors = frame.address();
  const be<f32>* current[3] = {c.base.eye, c.base.viewVectorB, c.up};
  const be<f32>* previous[3] = {c.previousEye, c.previousTarget, c.previousUp};
  for (u32 k = 0; k < 3; ++k) {
    for (u32 i = 0; i < 4; ++i) {
      const f32 p = previous[k][i];
      // Factor i applies to component i of all three vectors. 0 gives the previous value and 1 the
      // current one; from 0 to 100 a factor of 0.25 gives 25.
      Store<f32>(vectors + 16 * k + 4 * i, p + (f32{current[k][i]} - p) * blend[i]);
    }
  }
  MatrixLookAt(camera + offsetof(CameraBase, view), vectors, vectors + 16, vectors + 32);
  MatrixPerspectiveFov(camera + offsetof(CameraBase, projection), K().fieldOfView, c.base.aspectRatio, K().nearPlane,
                       K().farPlane);
}

void SceneCamera::RebuildView(u32 camera) {
  MatrixLookAt(camera + offsetof(CameraBase, view), camera + offsetof(CameraBase, eye),
               camera + offsetof(CameraBase, viewVectorB), camera + offsetof(SceneCamera, up));
  C(camera).base.viewDirty = 0;
}

void SceneCamera::Update(u32 camera, s32 /*unused*/) {
  SceneCamera& c = C(camera);
  // Copied before any early return, so a camera that stands still has equal previous and current
  // vectors and the blended view stands still with it.
  Copy4(c.previousEye, c.base.eye);
  Copy4(c.previousTarget, c.base.viewVectorB);
  Copy4(c.previousUp, c.up);
  if (c.scene == 0u) {
    return;
  }
  const Scene& s = Scene::At(c.scene);
  c.followedRacer = u32{s.slots[0]};
  if (s.twoPlayer != 0) {
    c.secondRacer = u32{s.slots[1]};
  }
  // The racers above are refreshed even while held. Past this point followedRacer is known to be
  // set, which the code below relies on.
  if (c.followedRacer == 0u || c.hold != 0) {
    return;
  }
  // Returns before the switch, so neither the drift nor a focus phase advances in this scene mode.
  // The height comes from the racer's z here, not from the track plane.
  if (s.mode == 1) {
    const f32 follow_x = s.area.value00;
    const f32 z = Racer::At(c.followedRacer).base.z;
    c.base.eye[0] = follow_x;
    c.base.eye[1] = SceneZero();
    c.base.eye[2] = z + f32{c.distance};
    c.base.viewVectorB[0] = follow_x;
    c.base.viewVectorB[1] = SceneZero();
    c.base.viewVectorB[2] = z;
    return;
  }
  switch (static_cast<SceneCameraMode>(u32{c.mode})) {
    case SceneCameraMode::Follow:
      FollowStep(c, s);
      break;
    case SceneCameraMode::FocusIn:
      FocusInStep(c);
      break;
    case SceneCameraMode::FocusHold:
      FocusHoldStep(c);
      break;
    case SceneCameraMode::FocusOut:
      FocusOutStep(c);
      break;
    default:
      break;
  }
}

u32 SceneCamera::FindLeadingRival(u32 camera) {
  const Scene& s = Scene::At(C(camera).scene);
  u32 best = 0;
  // Starting at zero rather than at the first racer's x means a racer at or below zero is never
  // chosen.
  f32 best_x = SceneZero();
  for (const be<u32>& slot : s.slots) {
    const u32 racer = slot;
    if (racer == 0) {
      continue;
    }
    const Racer& r = Racer::At(racer);
    if (s.twoPlayer == 0 && Racer::IsHuman(racer) != 0) {
      continue;
    }
    // Strictly greater, so with equal x the racer found first, in the lower slot, stays.
    if (f32{r.base.x} > best_x) {
      best = racer;
      best_x = r.base.x;
    }
  }
  return best;
}
