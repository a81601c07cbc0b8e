/*
 * Registers the "render" log category on the first call; later calls return the same id.
 */
#include "port/game/render/renderer/render_log.h"

tol::LogCategoryId RenderLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("render");
  return id;
}
