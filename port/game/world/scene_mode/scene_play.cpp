/*
 * Starts and stops play for the mode: StartPlay sets the scene's bytes, gives the cast its clips
 * and then sets up the intro, while ResetIntro repeats the intro part alone. CueLead resets the
 * camera parameters and plays one named clip on the lead slot, and ClearPlayFlag takes back the
 * scene's running byte. The scene and cast handles are tested for 0 before use, so each half of
 * the work can be absent.
 */
#include <array>

#include "port/game/core/names/name_hash.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene_mode/actor_set.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;
namespace sm = scene_mode;

namespace {

// Counts the letters without the closing zero: 3 of the array's 4 bytes are hashed.
constexpr u32 kLeadClipNameLength = 3;
const GuestGlobal<std::array<char, 4>> g_lead_clip_name("LeadClipName", {'c', 'u', 'e', 0});

// Play starts every slot but 5 and 6 frozen at the start of the pose clip.
constexpr u32 kStartPlayOrder[] = {1, 13, 14, 0, 2, 25, 3, 15, 16, 17, 18, 19, 20, 21, 22, 23, 4, 7, 8, 9, 10, 11, 12, 24};
constexpr u32 kBaseClipSlot = 5;

// The intro's path and frame count, shared by the start of play and the
// intro's reset.
void SetUpIntro(SceneGameMode& m) {
  m.introFrame = 0;
  m.introFrames = sm::kIntroFrames;
  m.introFramesInitial = sm::kIntroFrames;
  m.introActive = 1;
  m.introPassedThreshold = 0;
  // Only the second lane moves: the first and third start at kPoolFloatA, which is also the end
  // value of all three.
  const f32 start[3] = {sm::kPoolFloatA, sm::kIntroStartY, sm::kPoolFloatA};
  // The fourth lanes keep what they hold.
  for (u32 i = 0; i < 3; ++i) {
    m.introStart[i] = start[i];
    m.introEnd[i] = sm::kPoolFloatA;
    m.introCurrent[i] = start[i];
  }
  // The cast's byte is skipped when the stage has none.
  if (m.actors != 0u) {
    ActorSet::At(m.actors).introPending = 1;
  }
}

}  // namespace

u32 scene_mode::LeadClipName() { return g_lead_clip_name.address(); }

void SceneGameMode::ResetIntro(u32 mode) { SetUpIntro(At(mode)); }
GUEST_FUNCTION(a::kSceneGameModeResetIntro, SceneGameMode::ResetIntro);

void SceneGameMode::StartPlay(u32 mode) {
  SceneGameMode& m = At(mode);
  if (m.scene != 0u) {
    sm::ScenePlayRunning(m.scene) = 1;
    sm::SceneCameraChoice(m.scene) = 1;
    sm::SceneCameraChoiceNext(m.scene) = 0;
  }
  // Without a cast the intro is not set up either; only the scene bytes written above change.
  if (m.actors == 0u) {
    return;
  }
  const ActorSet& cast = ActorSet::At(m.actors);
  cast.PlayClip(kBaseClipSlot, sm::kBaseClipId, sm::kPoolFloatB, sm::kLoopForever);
  const u32 pose = sm::PoseClipId();
  // Slots 5 and 6 are not in the order list, so the loop started on slot 5 just above is not
  // replaced by the pose.
  for (u32 slot : kStartPlayOrder) {
    cast.PlayClipAtFraction(pose, slot, sm::kPoolFloatA);
  }
  SetUpIntro(m);
}
GUEST_FUNCTION(a::kSceneGameModeStartPlay, SceneGameMode::StartPlay);

void SceneGameMode::CueLead(u32 mode) {
  ResetCameraParams(mode);
  SceneGameMode& m = At(mode);
  if (m.actors == 0u) {
    return;
  }
  ActorSet& cast = ActorSet::At(m.actors);
  // Raised before the slot is examined, so an empty lead slot still gets the request although no
  // clip plays.
  cast.resetPending = 1;
  if (cast.Controller(actor_slot::kLeadPose) != 0) {
    const u32 clip = HashNameLookup2(sm::LeadClipName(), kLeadClipNameLength, sm::kClipNameSeed);
    cast.PlayClip(actor_slot::kLeadPose, clip, sm::kPoolFloatB, sm::kPlayOnce);
  }
}
GUEST_FUNCTION(a::kSceneGameModeCueLead, SceneGameMode::CueLead);

void SceneGameMode::ClearPlayFlag(u32 mode) {
  if (const u32 scene = At(mode).scene; scene != 0) {
    sm::ScenePlayRunning(scene) = 0;
  }
}
GUEST_FUNCTION(a::kSceneGameModeClearPlayFlag, SceneGameMode::ClearPlayFlag);
