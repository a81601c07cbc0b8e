#include "port/game/render/renderer/render_target_set.h"

namespace {

tol::LogCategoryId RenderLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("render");
  return id;
}

}  // namespace

// Binding, tiling, clearing and resolving wait for the graphics runtime; the
// bracket is only reported until then.
void RenderTargetSet::Begin(u32 set) { TOL_LOG_TRACE(RenderLog(), "begin render-target set {:08X}", set); }

void RenderTargetSet::End(u32 set) { TOL_LOG_TRACE(RenderLog(), "end render-target set {:08X}", set); }
