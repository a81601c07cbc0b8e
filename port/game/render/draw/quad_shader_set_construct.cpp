// The quad shader set's constructor. Least form: the fixed holders'
// family it belongs to is not built; it does what the quad passes read.
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/pixel_shader_holders.h"
#include "port/game/render/renderer/renderer_setup.h"

u32 QuadShaderSet::Construct(u32 set) {
  auto& s = *Translate<QuadShaderSet>(set);
  s.mode = 1;
  s.variant = 0;
  s.classTable = kQuadShaderSetTable;
  s.shaders[0] = 0;
  for (u32 k = 0; k < kQuadShaderMicrocode.size(); ++k) {
    s.shaders[k] = GpuCreatePixelShader(DeviceInstance()->value(), kQuadShaderMicrocode[k], 0);
  }
  return set;
}
GUEST_FUNCTION(0x824D1180, QuadShaderSet::Construct);
