/*
 * Registers the scene log category on first use and reuses its id.
 */
#include "port/game/world/scene/scene_log.h"

tol::LogCategoryId SceneLogCategory() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("scene");
  return id;
}
