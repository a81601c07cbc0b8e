#include "port/game/render/mesh/mesh_batch.h"

namespace {

tol::LogCategoryId RenderLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("render");
  return id;
}

}  // namespace

// Drawing waits for the graphics runtime; the draw is only reported.
void MeshBatch::Draw(u32 batch) {
  if ((Translate<MeshBatch>(batch)->flags & kFlagHidden) != 0) {
    return;
  }
  TOL_LOG_TRACE(RenderLog(), "draw mesh batch {:08X}", batch);
}
