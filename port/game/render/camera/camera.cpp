#include "port/game/render/camera/camera.h"

#include <array>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/renderer/transform_cache.h"

namespace {

GuestGlobal<std::array<be<f32>, 4>> g_shadow_map_block("ShadowMapBlock");

void Note(const char* name) { tol::system::CallLog::Record(name); }

}  // namespace

void RenderItemPool::Sort(u32, const f32*) { Note("RenderItemPool::Sort"); }

u32 DefaultItemMatrix() { return IdentityMatrix(); }

void RenderItemPool::Init(u32 pool, u32 capacity) {
  RenderItemPool& p = *Translate<RenderItemPool>(pool);
  p = RenderItemPool{};
  if (capacity == 0) {
    return;
  }
  // A byte count past 32 bits asks for what no allocator can give.
  const u64 bytes = u64{capacity} * kRenderItemSize;
  p.items = AllocateMemory(bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(bytes));
  p.capacity = p.items != 0 ? capacity : 0u;
}

void RenderCameraViewPass(u32) { Note("RenderCameraViewPass"); }
void RenderShadowMapPass(u32, u32) { Note("RenderShadowMapPass"); }
u32 BindShadowMapTexture() {
  Note("BindShadowMapTexture");
  return g_shadow_map_block.address();
}

void ShadowMap::CreateResources() { Note("ShadowMap::CreateResources"); }
void RenderViews::Init() { Note("RenderViews::Init"); }
