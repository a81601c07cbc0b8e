/*
 * Carries the scene game mode through its life, from construction and entry through the frame
 * steps to leaving and destruction. Construct prepares the mode's own fields, its resource and its
 * render targets; Enter then builds the scene and the play camera, which StepWorld and StepPlay
 * drive until Leave destroys them. The pointers to cast, cameras and scene are zero when there is
 * nothing behind them, and the steps test them before use. Root state 1 marks a result already
 * recorded and 2 a mode at rest, and in both the scene no longer advances. Two global draw bytes
 * are switched by SetDrawFlags and put back by Leave.
 */
#include <array>

#include "kit/system/call_log.h"

#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/maths/ppc_arith.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/options/options_record.h"
#include "port/game/render/components/state_machine_component.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/match/game_mode_services.h"
#include "port/game/world/objects/game_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene_mode/actor_set.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;
// The scene's restart clears the mode's four pulse floats and its intro
// camera's three pulse slots by these offsets.
static_assert(offsetof(SceneGameMode, introCameraPulse) == scene_owner::kPulseFloats);
// Twelve bytes are three floats, so the decay has to be the fourth float of the run that starts at
// introCameraPulse.
static_assert(offsetof(SceneGameMode, introCameraPulseDecay) == scene_owner::kPulseFloats + 12);
static_assert(offsetof(SceneGameMode, introCamera) == scene_owner::kHolder);
static_assert(offsetof(GameCamera, viewFloats) == scene_owner::kHolderPulseFloats);

namespace sm = scene_mode;

namespace {

constexpr u32 kModeResourceKind = 2;

// Without a resource manager (before the file layer starts) there is
// nothing to take or give back.
void AcquireModeResource() {
  if (const u32 manager = FileSystemInstance(); manager != 0) {
    ResourceManager::Acquire(manager, sm::ModeResourceName(), kModeResourceKind, 0);
  }
}
void ReleaseModeResource() {
  // The manager is looked up anew at each call, so a release made when there is none does nothing.
  if (const u32 manager = FileSystemInstance(); manager != 0) {
    ResourceManager::Release(manager, sm::ModeResourceName());
  }
}
// In this state StepWorld does not advance the scene and StepPlay does not update it, but both
// still step the cast.
constexpr s32 kRootStateAtRest = 2;
constexpr f32 kPlayCameraSettingDefault = 60.0f;

// Nine letters and three zero bytes fill the 12; a longer name needs a larger array that still
// ends in a zero.
const GuestGlobal<std::array<char, 12>> g_mode_resource_name("ModeResourceName",
                                                             {'s', 'c', 'e', 'n', 'e', 'm', 'o', 'd', 'e', 0, 0, 0});
const GuestGlobal<be<f32>> g_steer_gain("SteerGain", be<f32>(1.0f));
const GuestGlobal<be<f32>> g_slot_value_default("SlotValueDefault", be<f32>(0.0f));
const GuestGlobal<std::array<char, 8>> g_default_scene_name("DefaultSceneName", {'s', 'c', 'e', 'n', 'e', 0, 0, 0});
const GuestGlobal<u8> g_scene_load_byte("SceneLoadByte");
const GuestGlobal<u8> g_mode_material_flag("ModeMaterialFlag");
const GuestGlobal<u8> g_world_draw_flag("WorldDrawFlag", u8{1});

// The game-state object that owns the mode, through the running game; 0
// outside the frame loop.
u32 Owner() {
  // Callers have to expect 0: StepWorld then steps as if input were not suspended, and Enter takes
  // a single layer and the default scene name.
  const u32 app = GameAppInstance();
  return app != 0 ? u32{Translate<GameApp>(app)->gameState} : 0u;
}

}  // namespace

u8& ModeMaterialFlag() { return g_mode_material_flag.get(); }
u8& WorldDrawFlag() { return g_world_draw_flag.get(); }

u32 scene_mode::ModeResourceName() { return g_mode_resource_name.address(); }
u32 scene_mode::DefaultSceneName() { return g_default_scene_name.address(); }
u8& scene_mode::SceneLoadByte() { return g_scene_load_byte.get(); }
u32 scene_mode::OptionFlagWord() { return GetOptionBlock().featureBits; }
// Neither this nor OwnerSceneName tests the owner for 0; Enter does so before it calls them.
u8 scene_mode::OwnerSecondLayer(u32 owner) { return Translate<GameStateObject>(owner)->entryMarksBlocked; }
u32 scene_mode::OwnerSceneName(u32 owner) { return Translate<GameStateObject>(owner)->auxiliaryWord; }
be<f32>& scene_mode::SteerGainDefault() { return g_steer_gain.get(); }
be<f32>& scene_mode::SlotValueDefault() { return g_slot_value_default.get(); }
f32 scene_mode::PlayCameraSettingDefault() { return kPlayCameraSettingDefault; }

// Needs a block of kSize bytes and answers its address. The fill comes first because it would wipe
// whatever the base constructor writes, and the class table is set after the base constructor so
// that the mode's own table is the one that stays.
u32 SceneGameMode::Construct(u32 memory) {
  // A reused block would hand its old bytes to the fields the mode leaves
  // to its creator.
  tol::memory::Fill(memory, 0, kSize);
  GameObject::Construct(memory);
  SceneGameMode& m = At(memory);
  m.classTable = ClassTable();
  m.steerGain = sm::SteerGainDefault();
  m.steerSmoothing = TuningFloat12();
  m.introCameraPulse = sm::kZero;
  m.pulseParamA = sm::kZero;
  m.pulseParamB = sm::kZero;
  m.introCameraPulseDecay = sm::kZero;
  m.playCameraSettingB = sm::kZero;
  m.playCameraSettingA = sm::PlayCameraSettingDefault();
  AcquireModeResource();
  // The bound is the size of slotValuesA, so slotValuesB must have at least as many entries.
  for (u32 i = 0; i < std::size(m.slotValuesA); ++i) {
    m.slotValuesA[i] = sm::kOne;
    m.slotValuesB[i] = sm::SlotValueDefault();
  }
  ApplyRenderTuningOverrides();
  CreateRenderTargets(memory);
  return memory;
}
GUEST_FUNCTION(0x8247C658, SceneGameMode::Construct);

// Gives back what Construct took, then hands the rest to the base class. The scene, the cameras
// and the cast are not freed here: Leave does that through the pointers in the mode, so it has to
// run before this.
void SceneGameMode::Destruct(u32 mode) {
  SceneGameMode& m = At(mode);
  m.classTable = ClassTable();
  ReleaseModeResource();
  ReleaseRenderTargets(mode);
  GameObject::Destruct(mode);
}

u32 SceneGameMode::DeletingDestructor(u32 mode, u32 flags) {
  Destruct(mode);
  return FinishDeletingDestructor(mode, flags);
}

// The mode is not read, because the resource is found by one shared name: each mode object takes
// and gives back the same one.
void SceneGameMode::AcquireResource(u32 /*mode*/) { AcquireModeResource(); }
GUEST_FUNCTION(a::kSceneGameModeAcquireResource, SceneGameMode::AcquireResource);

void SceneGameMode::ReleaseResource(u32 /*mode*/) { ReleaseModeResource(); }
GUEST_FUNCTION(a::kSceneGameModeReleaseResource, SceneGameMode::ReleaseResource);

// Both bytes are global, so the change reaches beyond this mode and lasts until Leave writes the
// opposite values.
void SceneGameMode::SetDrawFlags(u32 /*mode*/) {
  ModeMaterialFlag() = 1;
  WorldDrawFlag() = 0;
}
GUEST_FUNCTION(a::kSceneGameModeSetDrawFlags, SceneGameMode::SetDrawFlags);

// Root state 0 is neither 1 nor 2, so after this the scene advances again and StepPlay can record
// a new result.
void SceneGameMode::ResetResult(u32 mode) {
  GameObject::SetRootState(mode, 0);
  GameObject::SetRootFlag(mode, 0);
  SceneGameMode& m = At(mode);
  m.resultFlags[0] = 0;
  m.resultFlags[1] = 0;
  m.resultValue = sm::kZero;
}
GUEST_FUNCTION(a::kSceneGameModeResetResult, SceneGameMode::ResetResult);

// Works out the three start counts. With a second layer they stay 2, 2, 0 and the option flags are
// ignored. Otherwise level 0 gives 2, 2, 0, level 1 gives 3, 3, 3, level 2 gives 4, 4, 4 and level
// 3 gives 5, 5, 5. Flags of 5 have bits 4 and 1 set, so they choose level 3.
void SceneGameMode::SetSceneCounts(u32 scene, u8 second_layer, u32 option_flags) {
  Scene& s = Scene::At(scene);
  s.twoPlayer = second_layer;
  u32 counts[3] = {2, 2, 0};
  if (second_layer == 0) {
    // The highest of the three level bits wins.
    const u32 level = (option_flags & 4) != 0 ? 3 : (option_flags & 2) != 0 ? 2 : (option_flags & 1) != 0 ? 1 : 0;
    // The first level adds 3 to the last count and so evens out the three; the loop below starts
    // at 2 because each further level adds the same to all.
    if (level >= 1) {
      counts[0] += 1;
      counts[1] += 1;
      counts[2] += 3;
    }
    for (u32 l = 2; l <= level; ++l) {
      for (u32& c : counts) {
        c += 1;
      }
    }
  }
  for (u32 i = 0; i < 3; ++i) {
    s.startCharges[i] = counts[i];
  }
}

// Multiplies in double, which holds any u32 exactly, then drops the fraction and keeps the low 32
// bits. 90 at a scale of 60 gives 5400; 71582789 at 60 gives 4294967340, which wraps round to 44.
u32 SceneGameMode::ScaledFrames(u32 n, f32 scale) {
  const f64 product = static_cast<f64>(n) * static_cast<f64>(scale);
  return static_cast<u32>(static_cast<u64>(TruncateToS64(product)));
}

void SceneGameMode::SetSceneTimers(u32 scene, u32 n) {
  Scene& s = Scene::At(scene);
  // The six timer words, in order: resultDelayCopy, decidedFrames,
  // resultDelay, countdown, frameCounter, countdownCopy.
  const u32 a = ScaledFrames(n, sm::kSceneTimerScaleA);
  const u32 b = ScaledFrames(n, sm::kSceneTimerScaleB);
  // A count and its copy start out equal. For n = 90 the countdown pair becomes 5400 and the
  // result delay pair 2700; n = 0 makes all six words zero.
  s.countdown = a;
  s.countdownCopy = a;
  s.resultDelayCopy = static_cast<s32>(b);
  s.resultDelay = static_cast<s32>(b);
  s.decidedFrames = 0;
  s.frameCounter = 0;
}

// A suspended owner stops the cast and the scene alike. Root states 1 and 2 stop only the scene,
// so the cast keeps moving after a result.
void SceneGameMode::StepWorld(u32 mode, u32 vector) {
  if (const u32 owner = Owner(); owner != 0 && Translate<GameStateObject>(owner)->inputSuspended != 0) {
    return;
  }
  SceneGameMode& m = At(mode);
  if (m.actors != 0u) {
    ActorSet::AdvanceAll(m.actors);
  }
  if (m.rootState != kRootStateAtRest && m.rootState != 1 && m.scene != 0u) {
    Scene::Advance(m.scene, vector);
  }
}
GUEST_FUNCTION(a::kSceneGameModeStepWorld, SceneGameMode::StepWorld);

// Updates the camera and the panel before the scene, and the cast last, whatever the root state is
// and even without a scene.
void SceneGameMode::StepPlay(u32 mode) {
  SceneGameMode& m = At(mode);
  if (m.scene != 0u) {
    sm::ScenePerFrame(m.scene) = 0;
  }
  if (m.playCamera != 0u) {
    GuestVirtualCall<void>(m.playCamera, SceneCamera::kUpdateSlot, s32{-1});
  }
  StepPanel(mode);
  // Without a scene there is no play to update.
  if (m.rootState != kRootStateAtRest && m.scene != 0u) {
    const u32 result = Scene::Update(m.scene);
    // Only the first result counts: it sets root state 1, and this test then ignores later ones
    // although Scene::Update still runs. Result 1 sets the root flag and 2 clears it; any other
    // nonzero result ends play with the flag as it was.
    if (result != 0 && m.rootState != 1) {
      ResetCameraParams(mode);
      if (result == 1) {
        GameObject::SetRootFlag(mode, 1);
      } else if (result == 2) {
        GameObject::SetRootFlag(mode, 0);
      }
      GameObject::SetRootState(mode, 1);
    }
  }
  StepCast(mode);
}
GUEST_FUNCTION(a::kSceneGameModeStepPlay, SceneGameMode::StepPlay);

// Zeroes each pointer once its object is gone, so a second call finds nothing to free and the
// frame steps skip the missing parts. The camera parameters are reset first, while the cameras and
// the scene still exist.
void SceneGameMode::Leave(u32 mode) {
  ResetCameraParams(mode);
  ResetViewSlotsToDefault();
  SceneGameMode& m = At(mode);
  if (m.actors != 0u) {
    // The set's contents have to go before its block, since DestroyAll works on that block.
    ActorSet::DestroyAll(m.actors);
    FreeMemory(m.actors);
    m.actors = 0;
  }
  for (be<u32>* camera : {&m.introCamera, &m.playCamera}) {
    if (*camera != 0u) {
      // Table slot 0 called with 1 destroys the camera and frees its memory, so no FreeMemory
      // follows as it does for the cast and the scene.
      GuestVirtualCall<u32>(*camera, 0, 1u);
      *camera = 0;
    }
  }
  // The scene goes after the cameras because the play camera was given it in Enter and should not
  // outlive it.
  if (m.scene != 0u) {
    Scene::Destroy(m.scene);
    FreeMemory(m.scene);
    m.scene = 0;
  }
  HidePanelLayout(mode);
  WorldDrawFlag() = 1;
  ModeMaterialFlag() = 0;
}
GUEST_FUNCTION(a::kSceneGameModeLeave, SceneGameMode::Leave);

// Sets up in dependency order: views, scene, counts and timers, play camera, first drawing, stage.
// If memory runs out for the scene or the camera it returns early, and the ready byte is then not
// set here.
void SceneGameMode::Enter(u32 mode) {
  RenderStates::SetOpaque3D();
  RenderView::FindOrCreate(sm::kPlayViewId);
  RenderView::FindOrCreate(kIdentifier);
  SetCurrentViewById(kIdentifier);
  SceneGameMode& m = At(mode);
  const u32 scene_memory = AllocateMemory(sizeof(Scene));
  m.scene = scene_memory != 0 ? Scene::Construct(scene_memory, mode) : 0u;
  // Everything below works on the scene: without it the mode stays empty.
  const u32 scene = m.scene;
  if (scene == 0) {
    return;
  }
  ShowPanelLayout(mode);
  const u32 owner = Owner();
  const u8 second_layer = owner != 0 ? sm::OwnerSecondLayer(owner) : u8{0};
  // The option block is only touched when its level is asked for.
  SetSceneCounts(scene, second_layer, second_layer == 0 ? sm::OptionFlagWord() : 0u);
  const u32 name = owner != 0 ? sm::OwnerSceneName(owner) : 0u;
  Scene::OpenFront(scene, name != 0 ? name : sm::DefaultSceneName());
  Scene::At(scene).frameCounter = 0;
  SetSceneTimers(scene, sm::SceneOptionWord());

  const u32 camera_memory = AllocateMemory(SceneCamera::kSize);
  m.playCamera = camera_memory != 0 ? SceneCamera::Construct(camera_memory) : 0u;
  const u32 camera = m.playCamera;
  if (camera == 0) {
    return;
  }
  // Setting A goes back to its default at each entry, while setting B keeps the value the mode
  // holds.
  m.playCameraSettingA = sm::PlayCameraSettingDefault();
  SceneCamera::Distance(camera) = f32{m.playCameraSettingA};
  SceneCamera::EyeOffsetX(camera) = f32{m.playCameraSettingB};
  SceneCamera::SetScene(camera, scene);
  // Distance, offset and scene have to be in place before this update, and the view is built only
  // after it.
  GuestVirtualCall<void>(camera, SceneCamera::kUpdateSlot, s32{-1});
  const f32 blend[4] = {static_cast<f32>(1), static_cast<f32>(1), static_cast<f32>(1), static_cast<f32>(1)};
  SceneCamera::BuildViewBlended(camera, blend);
  Scene::SetCamera(scene, camera);

  Scene::PrepareCamera(scene);
  for (const be<u32>& object : Scene::At(scene).slots) {
    if (object != 0u) {
      SceneObject::SetVisible(object, 1);
    }
  }
  UpdateCameraUp(mode);
  ForceDefaultCamera() = 0;
  DrawPlayLayer(mode);

  // This record is shared by the renderer, so values from earlier drawing would carry over. Each
  // row receives the same four default components, and the clear vector becomes zero.
  FrameRenderer::PassParameters& pass = FrameRenderer::PassParameterRecord();
  const std::array<f32, 4>& row = FrameRenderer::PassDefaultVector();
  for (u32 i = 0; i < 4; ++i) {
    pass.clear[i] = 0.0f;
    for (auto& r : pass.rows) {
      r[i] = row[i];
    }
  }
  pass.scale = sm::kOne;

  SetUpStage(mode);
  Scene::ShowModels(scene);
  ResetCameraParams(mode);
  // Set last, when the stage and the models are in place, so that the byte does not announce a
  // half-built scene.
  sm::SceneReady(scene) = 1;
  sm::SceneLoadByte() = 0;
}
GUEST_FUNCTION(a::kSceneGameModeEnter, SceneGameMode::Enter);
