/*
 * Registers the category on first use and returns that id afterwards.
 */
#include "port/game/core/statics/startup_log.h"

tol::LogCategoryId StartupLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("startup");
  return id;
}
