#include "port/game/render/layers/object_lists.h"

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/game_objects/model_object.h"

namespace {
GuestGlobal<ObjectLists> g_global_object_lists("GlobalObjectLists");

// Longest chain the walks follow before they call it broken.
constexpr u32 kMaxChain = 0x10000;

u32 NextModel(u32 model) { return ModelObject::At(model).next; }

// Every model of the chain through its deleting destructor, the link read
// first.
void DestroyModels(u32 head) {
  u32 seen = 0;
  for (u32 model = head; model != 0 && GuestCheck(seen < kMaxChain); ++seen) {
    const u32 next = NextModel(model);
    GuestVirtualCall<u32>(model, model_slot::kDestroy, 1u);
    model = next;
  }
}
GuestGlobal<be<f32>> g_frame_time_remainder("FrameTimeRemainder");
GuestGlobal<be<f32>> g_frame_time_step("FrameTimeStep", be<f32>(1.0f / 60.0f));
}  // namespace

void ObjectLists::DestroyAll(ObjectLists* lists) {
  tol::system::CallLog::Record("ObjectLists::DestroyAll");
  // Both model chains go: taking the pending chain over the live one would
  // lose the live models.
  const u32 live = lists->models;
  const u32 pending = lists->replacement;
  lists->models = 0;
  lists->replacement = 0;
  DestroyModels(live);
  DestroyModels(pending);
  u32 seen = 0;
  for (u32 instance = lists->instances; instance != 0 && GuestCheck(seen < kMaxChain); ++seen) {
    const u32 next = Load<u32>(instance + kRenderInstanceNextOffset);
    RenderInstance::ReleaseResources(instance);
    FreeMemory(instance);
    instance = next;
  }
  lists->instances = 0;
}

void ObjectLists::DrawAll(ObjectLists* lists) {
  tol::system::CallLog::Record("ObjectLists::DrawAll");
  u32 seen = 0;
  for (u32 model = lists->models; model != 0 && GuestCheck(seen < kMaxChain); ++seen) {
    DrawNodeChildren(model);
    model = NextModel(model);
  }
}

void ObjectChain::UpdateEnabled(ObjectLists*) { tol::system::CallLog::Record("ObjectChain::UpdateEnabled"); }

void ObjectChain::ForEachCallSlot4(ObjectLists* lists, u32 vector) {
  u32 seen = 0;
  for (u32 model = lists->models; model != 0 && GuestCheck(seen < kMaxChain); ++seen) {
    const u32 next = NextModel(model);
    GuestVirtualCall<void>(model, model_slot::kAdvance, vector);
    model = next;
  }
}

void DrawLayerWithViewport(u32 layer) {
  tol::system::CallLog::Record(fmt::format("DrawLayerWithViewport {}", layer));
}

GuestGlobal<be<f32>>& FrameTimeRemainder() { return g_frame_time_remainder; }
GuestGlobal<be<f32>>& FrameTimeStep() { return g_frame_time_step; }

ObjectLists& GlobalObjectLists() { return g_global_object_lists.get(); }
