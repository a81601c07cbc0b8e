/*
 * Creates pixel shaders from microcode into guest records and releases them again. Construction
 * clears a holder's shader word before filling it; destruction sets the record's own class table,
 * releases what it holds and ends on the base table. The quad set's word and the holders' array
 * lie side by side at fixed guest addresses, and the routines are registered under guest addresses
 * of their own.
 */
#include "port/game/render/draw/pixel_shader_holders.h"

#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/renderer/renderer_setup.h"

namespace {

GuestGlobal<be<u32>> g_quad_shader_set(0x8267CC38);
GuestGlobal<std::array<be<u32>, kFrameHolderCount>> g_holders(0x8267CC3C);

void ReleaseShader(be<u32>& word) {
  if (word != 0) {
    GpuResource::Release(word);
    // Zeroed so that a second destroy finds nothing to release.
    word = 0;
  }
}

void DestroyHolder(u32 holder) {
  auto& h = *Translate<PixelShaderHolder>(holder);
  h.classTable = kPixelShaderHolderTable;
  ReleaseShader(h.shader);
  h.classTable = kShaderHolderBaseTable;
}

}  // namespace

be<u32>& FrameQuadShaderSet() { return g_quad_shader_set.get(); }

be<u32>& FrameShaderHolder(u32 index) {
  static be<u32> none;
  if (!GuestCheck(index < kFrameHolderCount)) {
    // Reset on each miss, as a caller may have written through the reference returned before.
    none = 0;
    return none;
  }
  return g_holders.get()[index];
}

u32 PixelShaderHolder::Construct(u32 holder, u32 microcode) {
  auto& h = *Translate<PixelShaderHolder>(holder);
  h.shader = 0;
  h.classTable = kPixelShaderHolderTable;
  h.shader = GpuCreatePixelShader(DeviceInstance()->value(), microcode, 0);
  return holder;
}

u32 PixelShaderHolder::ConstructVariant1(u32 holder) { return Construct(holder, kHolderVariant1Microcode); }
u32 PixelShaderHolder::ConstructVariant2(u32 holder) { return Construct(holder, kHolderVariant2Microcode); }
void PixelShaderHolder::DestroyVariant1(u32 holder) { DestroyHolder(holder); }
void PixelShaderHolder::DestroyVariant2(u32 holder) { DestroyHolder(holder); }
GUEST_FUNCTION(0x824D0D38, PixelShaderHolder::ConstructVariant1);
GUEST_FUNCTION(0x824D0DE0, PixelShaderHolder::ConstructVariant2);
GUEST_FUNCTION(0x824D0E30, PixelShaderHolder::DestroyVariant1);
GUEST_FUNCTION(0x824D0E88, PixelShaderHolder::DestroyVariant2);

u32 QuadShaderSet::Construct(u32 set) {
  auto& s = *Translate<QuadShaderSet>(set);
  s.mode = 1;
  s.variant = 0;
  s.classTable = kQuadShaderSetTable;
  s.shaders[0] = 0;
  // Slot k takes microcode k, so an index means the same in both tables. A slot whose creation
  // gave 0 is passed over by Destroy.
  for (u32 k = 0; k < kQuadShaderMicrocode.size(); ++k) {
    s.shaders[k] = GpuCreatePixelShader(DeviceInstance()->value(), kQuadShaderMicrocode[k], 0);
  }
  return set;
}
GUEST_FUNCTION(0x824D1180, QuadShaderSet::Construct);

void QuadShaderSet::Destroy(u32 set) {
  auto& s = *Translate<QuadShaderSet>(set);
  s.classTable = kQuadShaderSetTable;
  for (be<u32>& shader : s.shaders) {
    ReleaseShader(shader);
  }
  s.classTable = kShaderHolderBaseTable;
}
GUEST_FUNCTION(0x824D1128, QuadShaderSet::Destroy);
