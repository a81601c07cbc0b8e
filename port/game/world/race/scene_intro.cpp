// The race's intro: five models shown around the start, started once the
// presenter's animation reaches a fixed time, ended when the closing model's
// animation has run out or the player skips; the end hands the scene camera
// to the drawing and starts the presenter's opening.

#include <array>

#include "port/game/core/input/input_manager.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/core/text/guest_text.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene_mode/actor_set.h"
#include "port/game/world/scene_mode/scene_game_mode.h"

namespace {

// Placeholders for the image's values; a loaded image brings its own.
GuestGlobal<SceneIntroConstants> g_constants("SceneIntroConstants", SceneIntroConstants{
                                                                        .startTime = be<f32>(1.0f),
                                                                        .rate = be<f32>(1.0f),
                                                                    });
const GuestText kLeadName("IntroLead");
const GuestText kModel1Name("IntroModelOne");
const GuestText kModel2Name("IntroModelTwo");
const GuestText kModel2PName("IntroModelTwoPlayer");
const GuestText kClosingName("IntroClosing");
const GuestText kOpeningName("Opening");
constexpr u32 kOpeningNameLength = 7;
static_assert(sizeof("Opening") == kOpeningNameLength + 1);

// The skip button's state byte and its pressed-this-frame bit.
constexpr u32 kSkipChannel = 31;
constexpr u8 kSkipPressed = 0x10;

f32 K0() { return SceneZero(); }
f32 K1() { return SceneOne(); }

// Lead model first, closing model last: the order every loop keeps.
std::array<be<u32>*, 5> IntroModels(Scene& s) {
  return {&s.introLeadModel, &s.introModel1, &s.introModel2, &s.introModel2P, &s.introClosingModel};
}

// The presenter record: the owner's cast; 0 without owner or cast.
u32 PresenterRecord(const Scene& s) { return s.owner != 0u ? u32{SceneGameMode::At(s.owner).actors} : 0u; }

u32 PlayerOf(u32 model) { return model != 0 ? ModelObject::At(model).animator() : 0u; }

bool SkipPressed() {
  const u32 system = SystemServicesInstance();
  const InputManager* input = system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
  const InputController* pad = input != nullptr ? input->ActiveController() : nullptr;
  return pad != nullptr && (pad->buttonFlags[0][kSkipChannel] & kSkipPressed) != 0;
}

}  // namespace

SceneIntroConstants& TheSceneIntroConstants() { return *g_constants; }
u32 SceneOpeningAnimationName() { return kOpeningName.address(); }

void Scene::SpawnIntroModels(u32 scene) {
  Scene& s = At(scene);
  const u32 library = s.modelLibrary;
  s.introLeadModel = InstantiateByName(library, kIntroLeadNode, kLeadName.address());
  s.introModel1 = InstantiateByName(library, kIntroModel1Node, kModel1Name.address());
  s.introModel2 = InstantiateByName(library, kIntroModel2Node, kModel2Name.address());
  if (s.twoPlayer != 0) {
    s.introModel2P = InstantiateByName(library, kIntroModel2PNode, kModel2PName.address());
  }
  s.introClosingModel = InstantiateByName(library, kIntroClosingNode, kClosingName.address());
  for (be<u32>* model : IntroModels(s)) {
    if (*model != 0u) {
      ModelObject::UpdateAndShow(*model);
    }
  }
  if (const u32 closing = s.introClosingModel; closing != 0u) {
    const u32 instance = ModelObject::At(closing).firstInstance;
    // An instance without entries has no first entry to keep.
    s.introClosingEntry = InstanceEntries::First(instance);
  }
}

u32 Scene::UpdateIntro(u32 scene) {
  Scene& s = At(scene);
  const u32 presenter = PresenterRecord(s);
  if (s.introStarted == 0 && presenter != 0) {
    const u32 player = PlayerOf(Translate<ActorSet>(presenter)->slots[actor_slot::kReference]);
    if (player != 0) {
      const f32 t = GuestVirtualCall<f32>(player, instance_group_slot::kGetTime);
      if (f32{g_constants->startTime} <= t) {
        for (be<u32>* model : IntroModels(s)) {
          if (model == &s.introClosingModel) {
            continue;
          }
          if (const u32 p = PlayerOf(*model); p != 0) {
            GuestVirtualCall<u32>(p, instance_group_slot::kPlay, kRacerDefaultAnimation, f32{g_constants->rate}, K0(),
                                  0u, K0());
          }
        }
        s.introStarted = 1;
      }
    }
  }
  for (be<u32>* model : IntroModels(s)) {
    if (*model != 0u && (ModelObject::At(*model).flags & model_flag::kShown) != 0) {
      GuestVirtualCall<void>(*model, model_slot::kRunAnimatorUpdate, 0u);
    }
  }
  // A closing model that was not made counts as finished.
  const u32 closing = PlayerOf(s.introClosingModel);
  const u32 playing = closing != 0 ? GuestVirtualCall<u32>(closing, instance_group_slot::kIsPlaying) : 0u;
  if (playing == 0 && s.introStarted != 0) {
    EndIntro(scene);
    return 1;
  }
  if (presenter != 0 && SkipPressed() && ActorSet::IsReferenceSlotAtBase(presenter)) {
    EndIntro(scene);
    return 1;
  }
  return 0;
}

void Scene::EndIntro(u32 scene) {
  Scene& s = At(scene);
  for (be<u32>* model : IntroModels(s)) {
    if (*model == 0u) {
      continue;
    }
    ModelObject& m = ModelObject::At(*model);
    m.flags = (m.flags & ~model_flag::kShown) | model_flag::kSnapPending;
    if (m.firstInstance != 0u) {
      RenderInstance::Hide(m.firstInstance);
    }
  }

  const u32 fallback = DefaultCamera().address();
  const u32 camera = s.camera != 0u ? u32{s.camera} : fallback;
  if (ViewCount() == 0u) {
    ViewCount() = 1;
  }
  if (ForceDefaultCamera() == 0 || ViewCamera(0) != fallback) {
    ViewCamera(0) = camera;
    ViewSlots::RebuildCameraView(camera);
    if (ViewLayoutTable() == 0u) {
      ViewLayoutTable() = DefaultViewLayoutTable();
    }
    CameraBase& c = *Translate<CameraBase>(camera);
    c.aspectRatio = ComputeViewAspect(0);
    c.projectionDirty = 1;
  } else {
    SubstituteCamera() = camera;
    ViewSlots::RebuildCameraView(camera);
  }

  if (const u32 presenter = PresenterRecord(s); presenter != 0) {
    if (const u32 player = PlayerOf(Translate<ActorSet>(presenter)->slots[actor_slot::kLeadPose]); player != 0) {
      const u32 clip = HashNameLookup2(kOpeningName.address(), kOpeningNameLength, kNameSeed);
      GuestVirtualCall<u32>(player, instance_group_slot::kPlay, clip, K1(), K0(), 0u, K0());
    }
  }
  s.introRunning = 0;
}
