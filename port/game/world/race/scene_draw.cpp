// What the race scene's draw passes draw of their own: the preparation of
// the model lists, the intro models and the chaser.

#include "port/game/render/instance/render_instance.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

// The animation player's question whether its model sits this frame out.
constexpr u32 kPlayerSkipsFrame = 18 * 4;
// A model with this flag is prepared whatever its player answers.
constexpr u32 kPreparedWhileSkipping = 0x2000;
constexpr u32 kInstanceNext = 40;

void DrawIfPresent(u32 model) {
  if (model != 0) {
    DrawNodeChildren(model);
  }
}

// The draw operation kept beside the chaser's: it draws nothing.
void ChaserDrawNothing(u32 /*chaser*/) {}

}  // namespace

void ModelList::PrepareFrame(ObjectLists* lists) {
  for (u32 model = lists->models; model != 0; model = ModelObject::At(model).next) {
    const ModelObject& m = ModelObject::At(model);
    if ((m.flags & model_flag::kShown) == 0) {
      continue;
    }
    if ((m.flags & kPreparedWhileSkipping) == 0 && m.component != 0u &&
        GuestVirtualCall<u32>(m.component, kPlayerSkipsFrame) == 1) {
      continue;
    }
    for (u32 instance = m.firstInstance; instance != 0; instance = Load<u32>(instance + kInstanceNext)) {
      RenderInstance::PrepareFrame(instance);
    }
  }
}

void Scene::DrawIntroModels(u32 scene) {
  const Scene& s = At(scene);
  DrawIfPresent(s.introLeadModel);
  DrawIfPresent(s.introModel1);
  DrawIfPresent(s.introModel2);
  DrawIfPresent(s.introModel2P);
  DrawIfPresent(s.introClosingModel);
}

void Chaser::Draw(u32 chaser) {
  const Chaser& c = At(chaser);
  if (c.running != 0 && c.model != 0u) {
    DrawNodeChildren(c.model);
  }
}

GUEST_FUNCTION(a::kChaserDraw, Chaser::Draw);
GUEST_FUNCTION(a::kChaserDrawNothing, ChaserDrawNothing);
