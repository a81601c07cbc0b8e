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

namespace {

void TakeRecord(u32 pool, const char* name) {
  Note(name);
  RenderItemPool& p = *Translate<RenderItemPool>(pool);
  if (p.used < p.capacity) {
    p.used = p.used + 1;
  }
}

}  // namespace

void RenderItemPool::Add(u32 pool, u32, u32) { TakeRecord(pool, "RenderItemPool::Add"); }
void RenderItemPool::AddVariant2(u32 pool, u32, u32) { TakeRecord(pool, "RenderItemPool::AddVariant2"); }
void RenderItemPool::AddVariant3(u32 pool, u32) { TakeRecord(pool, "RenderItemPool::AddVariant3"); }

u8 Material::TestBinPass(u32 material) {
  Note("Material::TestBinPass");
  return Load<u32>(material + 28) != 0 ? 1 : 0;
}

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
void RenderOverlayViewPass(u32) { Note("RenderOverlayViewPass"); }
u32 BindShadowMapTexture() {
  Note("BindShadowMapTexture");
  return g_shadow_map_block.address();
}

void ShadowMap::CreateResources() { Note("ShadowMap::CreateResources"); }
void RenderViews::Init() { Note("RenderViews::Init"); }
