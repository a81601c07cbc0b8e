#include "port/game/system/culling/frustum_planes.h"

namespace {

tol::LogCategoryId RenderLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("render");
  return id;
}

}  // namespace

// Nothing culls against the planes yet; the extraction is only reported.
void FrustumPlanesFromMatrix(u32 matrix) { TOL_LOG_TRACE(RenderLog(), "frustum planes from {:08X}", matrix); }
