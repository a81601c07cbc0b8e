#include "port/game/render/instance/render_instance.h"

#include "kit/system/call_log.h"

namespace {

GuestGlobal<be<u32>> g_current_render_instance(0x8267D6E4);

}  // namespace

be<u32>& CurrentRenderInstance() { return g_current_render_instance.get(); }

u32 RenderInstance::UpdateTransforms(u32 instance) {
  tol::system::CallLog::Record("RenderInstance::UpdateTransforms");
  return instance;
}

void ComputeMatrixCofactorsBatch(u32, u32) { tol::system::CallLog::Record("ComputeMatrixCofactorsBatch"); }

// guest 0x82407A48
u32 InstanceList::Relocate(u32 list, u32 /*first_base*/, u32 /*second_base*/) {
  tol::system::CallLog::Record("InstanceList::Relocate");
  return list;
}
GUEST_FUNCTION(0x82407A48, InstanceList::Relocate);

// guest 0x82407948
void InstanceList::ApplyWalkC(u32 /*list*/) { tol::system::CallLog::Record("InstanceList::ApplyWalkC"); }
GUEST_FUNCTION(0x82407948, InstanceList::ApplyWalkC);

// guest 0x8246FFD0
void DrawNodeChildren(u32 /*model*/) { tol::system::CallLog::Record("DrawNodeChildren"); }
GUEST_FUNCTION(0x8246FFD0, DrawNodeChildren);
