#include "port/game/render/layers/object_lists.h"

#include "kit/system/call_log.h"

namespace {
GuestGlobal<ObjectLists> g_global_object_lists("GlobalObjectLists");
GuestGlobal<be<f32>> g_frame_time_remainder("FrameTimeRemainder");
GuestGlobal<be<f32>> g_frame_time_step("FrameTimeStep", be<f32>(1.0f / 60.0f));
// A chain longer than this is taken as broken.
constexpr u32 kMaxChainObjects = 1u << 16;
constexpr u32 kObjectNextOffset = 40;
}  // namespace

void ObjectLists::DestroyAll(ObjectLists*) { tol::system::CallLog::Record("ObjectLists::DestroyAll"); }
void ObjectLists::DrawAll(ObjectLists*) { tol::system::CallLog::Record("ObjectLists::DrawAll"); }
void ObjectLists::DrawAllSimple(ObjectLists*) { tol::system::CallLog::Record("ObjectLists::DrawAllSimple"); }
void ObjectChain::UpdateEnabled(ObjectLists*) { tol::system::CallLog::Record("ObjectChain::UpdateEnabled"); }

void ObjectChain::ForEachCallSlot4(ObjectLists* lists, u32 vector) {
  u32 walked = 0;
  for (u32 o = lists->models; o != 0 && walked < kMaxChainObjects; ++walked) {
    const u32 next = Load<u32>(o + kObjectNextOffset);
    GuestVirtualCall<void>(o, 4, vector);
    o = next;
  }
}

GuestGlobal<be<f32>>& FrameTimeRemainder() { return g_frame_time_remainder; }
GuestGlobal<be<f32>>& FrameTimeStep() { return g_frame_time_step; }

ObjectLists& GlobalObjectLists() { return g_global_object_lists.get(); }
