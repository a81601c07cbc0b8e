/*
 * Reads two guest pointers from the holder and draws the node children of each, gating the first
 * on a state and the second on null.
 */
#include "port/game/world/scene_types/held_scene_draw.h"

#include "port/game/render/instance/render_instance.h"
#include "port/game/world/scene_types/animated_model.h"

void DrawHeldSceneAndModel(u32 holder) {
  const AnimatedModel& scene = AnimatedModel::At(Load<u32>(holder + kHeldSceneObjectOffset));
  // State is signed, so negative values fail here along with 0 and 1.
  if (scene.state > 1) {
    DrawNodeChildren(scene.model);
  }
  if (const u32 model = Load<u32>(holder + kHeldModelOffset); model != 0) {
    DrawNodeChildren(model);
  }
}
