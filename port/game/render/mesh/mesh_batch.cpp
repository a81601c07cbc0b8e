#include "port/game/render/mesh/mesh_batch.h"

#include "kit/system/call_log.h"

namespace {

tol::LogCategoryId RenderLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("render");
  return id;
}

}  // namespace

// Drawing waits for the material draw; the draw is only reported and
// recorded.
void MeshBatch::Draw(u32 batch) {
  if ((Translate<MeshBatch>(batch)->flags & kFlagHidden) != 0) {
    return;
  }
  tol::system::CallLog::Record("MeshBatch::Draw");
  TOL_LOG_TRACE(RenderLog(), "draw mesh batch {:08X}", batch);
}

void MeshBatch::Prepare(u32 /*batch*/, u32 /*main_base*/, u32 /*physical_base*/) {
  tol::system::CallLog::Record("MeshBatch::Prepare");
}
