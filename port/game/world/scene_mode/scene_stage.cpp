// The stage the mode builds inside its open scene: the stage camera's
// model, the intro camera on its path, the cast, and the render-target
// links of the scene's models.

#include <array>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/animplayer/texture_visitors.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene_mode/actor_set.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;
namespace sm = scene_mode;

namespace {

constexpr u32 kStageCameraNameLength = 6;
const GuestGlobal<std::array<char, 8>> g_stage_camera_name("StageCameraName", {'S', 't', 'a', 'g', 'e', 'C', 0, 0});
const GuestGlobal<std::array<char, 8>> g_stage_camera_instance("StageCameraInstanceName",
                                                               {'C', 'a', 'm', 'e', 'r', 'a', 0, 0});

// The first node of the instance's node table, 0 without one.
constexpr u32 kRenderTargetLinkNameLength = 24;
// The name lies in the game image; the port's text has its length.
const GuestGlobal<std::array<char, 28>> g_render_target_link_name("RenderTargetLinkName",
                                                                  {'R', 'e', 'n', 'd', 'e', 'r', 'T', 'a', 'r', 'g',
                                                                   'e', 't', 'L', 'i', 'n', 'k', 'N', 'a', 'm', 'e',
                                                                   '_', '0', '0', '0', 0,   0,   0,   0});

// The visitor that hands the mode's render-target set to the texture
// bindings of the scene's models. Its visit lies in the game image; the
// port's goes on past every binding and changes none.
struct RenderTargetVisitor {
  be<u32> classTable;     // +0
  be<u32> linkId;         // +4
  be<u32> renderTargets;  // +8

  static u32 Visit(u32 visitor, u32 binding);
};
static_assert(sizeof(RenderTargetVisitor) == 12);

const GuestClassTable<2> g_render_target_visitor_table(
    "RenderTargetVisitor class table",
    {GUEST_CLASS_ADDRESS(a::kSceneWalkVisitorDestruct, "SceneWalkVisitor::Destruct"),
     GUEST_CLASS_ADDRESS(a::kRenderTargetVisitorVisit, "RenderTargetVisitor::Visit")});

u32 FirstNode(u32 instance) { return InstanceEntries::First(instance); }

void SetXYZ(be<f32>* v, f32 x, f32 y, f32 z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

}  // namespace

u32 scene_mode::StageCameraName() { return g_stage_camera_name.address(); }

void SceneGameMode::SetUpStage(u32 mode) {
  SetCurrentViewById(sm::kPlayViewId);
  SceneGameMode& m = At(mode);
  const u32 scene = m.scene;
  if (scene == 0) {
    return;
  }
  Scene& s = Scene::At(scene);
  const u32 id = HashNameLookup2(sm::StageCameraName(), kStageCameraNameLength, sm::kClipNameSeed);
  if (const u32 model = InstantiateByName(s.modelLibrary, id, g_stage_camera_instance.address()); model != 0) {
    ModelObject::At(model).next = s.modelList.models.value();
    s.modelList.models = model;
    m.cameraNode = FirstNode(ModelObject::At(model).firstInstance);
  }
  const u32 block = AllocateMemory(kGameCameraSize);
  m.introCamera = block != 0 ? GameCamera::Construct(block) : 0u;
  const u32 camera = m.introCamera;
  // Without an intro camera its view vectors are not set.
  if (camera != 0) {
    GameCamera::CopyView(camera, m.cameraNode);
  }
  m.introActive = 0;
  m.introPassedThreshold = 0;
  const f32 a = sm::kZero;
  SetXYZ(m.introStart, a, sm::kIntroStartY, a);
  SetXYZ(m.introEnd, a, a, a);
  SetXYZ(m.introCurrent, a, sm::kIntroStartY, a);
  if (camera != 0) {
    CameraBase& c = *Translate<CameraBase>(camera);
    SetXYZ(c.eye, a, a, sm::kIntroViewZ);
    SetXYZ(c.viewVectorB, a, sm::kIntroStartY, a);
  }
  const GuestVector4 position{sm::kActorPositionX, sm::kActorPositionY, a, 0.0f};
  const u32 cast = AllocateMemory(sizeof(ActorSet));
  if (cast != 0) {
    tol::memory::Fill(cast, 0, sizeof(ActorSet));
    ActorSet::Rebuild(cast, scene, &position);
  }
  m.actors = cast;
  const u32 link_id =
      HashNameLookup2(g_render_target_link_name.address(), kRenderTargetLinkNameLength, sm::kClipNameSeed);
  GuestStackFrame frame(sizeof(RenderTargetVisitor));
  RenderTargetVisitor& visitor = *Translate<RenderTargetVisitor>(frame.address());
  visitor.classTable = g_render_target_visitor_table.address();
  visitor.linkId = link_id;
  visitor.renderTargets = m.renderTargets;
  InstanceList::ApplyWalkA(s.modelLibrary, frame.address());
  SceneWalkVisitor::Destruct(frame.address(), 0);
}

u32 RenderTargetVisitor::Visit(u32 visitor, u32 binding) {
  if (tol::system::CallLog::recording()) {
    const RenderTargetVisitor& v = *Translate<RenderTargetVisitor>(visitor);
    tol::system::CallLog::Record(
        fmt::format("RenderTargetVisitor::Visit {:08X} {:08X} {:08X}", u32{v.linkId}, u32{v.renderTargets}, binding));
  }
  return 1;
}
GUEST_FUNCTION(a::kRenderTargetVisitorVisit, RenderTargetVisitor::Visit);
