// The holder part of the frame renderer's resources. Least form: the
// resources' other steps are not built.
#include "port/game/core/memory/allocation_wrappers.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/pixel_shader_holders.h"
#include "port/game/render/renderer/renderer_setup.h"

void FrameRenderer::CreateShaderHolders() {
  const u32 set = AllocateMemory(sizeof(QuadShaderSet));
  FrameQuadShaderSet() = set != 0 ? QuadShaderSet::Construct(set) : 0u;
  for (u32 i = 0; i < kFrameHolderCount; ++i) {
    const u32 holder = AllocateMemory(sizeof(PixelShaderHolder));
    FrameShaderHolder(i) = holder != 0 ? PixelShaderHolder::Construct(holder, kFrameHolderMicrocode[i]) : 0u;
  }
}
