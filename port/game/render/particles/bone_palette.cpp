#include "port/game/render/particles/bone_palette.h"

#include "kit/system/call_log.h"

namespace {

tol::LogCategoryId RenderLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("render");
  return id;
}

}  // namespace

// The constant shadow belongs to the graphics runtime, which is not wired
// to the skinning code yet; the upload is only reported and recorded.
void SetBonePaletteConstants(u32 mesh_node, u32 palette_argument) {
  tol::system::CallLog::Record("SetBonePaletteConstants");
  TOL_LOG_TRACE(RenderLog(), "bone palette of mesh node {:08X} argument {:08X}", mesh_node, palette_argument);
}
