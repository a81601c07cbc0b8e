// The scene's backdrop: a group of animated models in the second model
// list, hung from the attach matrix, rebuilt from the model library at the
// scene camera and standing still until the player races.

#include "port/game/core/maths/quaternion.h"
#include "port/game/core/maths/static_vectors.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/id_table.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_camera.h"

namespace {

// Placeholders for the image's values; a loaded image brings its own.
GuestGlobal<SceneBackdropConstants> g_constants("SceneBackdropConstants",
                                                SceneBackdropConstants{
                                                    .groupId = be<u32>(NameId("SceneBackdrop")),
                                                    .origin = {be<f32>(0.0f), be<f32>(0.0f), be<f32>(0.0f)},
                                                });

// Guards the walk over a list that loaded data may have broken.
constexpr u32 kMaxBackdropModels = 1u << 16;

}  // namespace

SceneBackdropConstants& TheSceneBackdropConstants() { return *g_constants; }

void Scene::ResetBackdrop(u32 scene) {
  Scene& s = At(scene);
  ObjectLists::DestroyAll(&s.auxModelList);

  const SceneBackdropConstants& k = *g_constants;
  const GuestVector4& d = DefaultRotation();
  const f32 w = d.w;
  f32 rows[3][3];
  QuaternionRotationRows(d, rows);
  const f32 scale = s.attachScale;
  for (u32 row = 0; row < 3; ++row) {
    for (u32 col = 0; col < 3; ++col) {
      s.attachMatrix[row * 4 + col] = rows[row][col] * scale;
    }
    s.attachMatrix[row * 4 + 3] = 0.0f;
  }
  for (u32 i = 0; i < 3; ++i) {
    s.attachMatrix[12 + i] = f32{k.origin[i]};
  }
  s.attachMatrix[15] = w;

  // A scene without a camera keeps its attach offset.
  if (const u32 camera = s.camera; camera != 0u) {
    Camera::UpdateMatrices(camera);
    const CameraBase& c = SceneCamera::At(camera).base;
    for (u32 i = 0; i < 3; ++i) {
      s.attachOffset[i] = f32{c.eye[i]} - f32{k.origin[i]};
    }
    s.attachOffset[3] = f32{c.eye[3]};
  }

  const u32 library = s.modelLibrary;
  const u32 group = IdTable::FindEntry(library, k.groupId);
  ObjectLists::InstantiateGroup(&s.auxModelList, group, library, 1, 0, 0);

  const u32 matrix = tol::memory::HostToGuest(&s.attachMatrix[0]);
  u32 count = 0;
  for (u32 model = s.auxModelList.models; model != 0 && count < kMaxBackdropModels;
       model = ModelObject::At(model).next, ++count) {
    if (const u32 instance = ModelObject::At(model).firstInstance; instance != 0) {
      RenderInstance& r = RenderInstance::At(instance);
      r.parent = matrix;
      r.flags = static_cast<u8>(r.flags & ~kRenderInstanceNoParentFlag);
    }
  }
  SetAuxModelValue(scene, 0.0f);
}
