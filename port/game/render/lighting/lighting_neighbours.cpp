/*
 * Holds the current render instance in a guest global and answers three render calls by logging
 * their names alone.
 */
#include "port/game/render/lighting/lighting_neighbours.h"

#include "kit/system/call_log.h"

namespace {

GuestGlobal<be<u32>> g_current_render_instance(0x8267D6E4);

}  // namespace

// Returns a reference, so assigning through it changes the guest's own word.
be<u32>& CurrentRenderInstance() { return g_current_render_instance.get(); }

// Hands the instance back unread, so zero passes through too.
u32 RenderInstance::UpdateTransforms(u32 instance) {
  tol::system::CallLog::Record("RenderInstance::UpdateTransforms");
  return instance;
}

// Ignores both arguments; no cofactors are written.
void ComputeMatrixCofactorsBatch(u32, u32) { tol::system::CallLog::Record("ComputeMatrixCofactorsBatch"); }

// guest 0x8246FFD0
void DrawNodeChildren(u32 /*model*/) { tol::system::CallLog::Record("DrawNodeChildren"); }
GUEST_FUNCTION(0x8246FFD0, DrawNodeChildren);
