/*
 * Builds the vertex layout and both shaders for buffer items and stores their handles in the draw
 * queue's shared set. Create compiles each text to microcode, places it in guest memory and hands
 * it to the GPU runtime. A step that fails leaves a zero handle, and all three are tried before
 * any failure is logged.
 */
#include "port/game/render/draw/buffer_item_shaders.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "platform/shader/shader_compiler.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"

namespace {

// The usages must match the vfetch names in the vertex shader text: position0, texcoord0,
// texcoord1 and color0. The last field starts at byte 20 and takes four, which gives the 24-byte
// vertex.
const std::array<GpuVertexElement, 5> kElements = {{
    {0, 0, kGpuElementFloat2, 0, kGpuUsagePosition, 0, 0},
    {0, 8, kGpuElementFloat2, 0, kGpuUsageTexcoord, 0, 0},
    {0, 16, kGpuElementFloat1, 0, kGpuUsageTexcoord, 1, 0},
    {0, 20, kGpuElementColour, 0, kGpuUsageColor, 0, 0},
    {kGpuVertexElementEndStream, 0, kGpuVertexElementEndType, 0, 0, 0, 0},
}};
GuestGlobal<std::array<GpuVertexElement, 5>> g_elements("BufferItemVertexElements", kElements);

// The microcode is copied by the runtime; a stack frame holds it meanwhile.
u32 MakeShader(std::string_view profile, std::string_view text, bool pixel) {
  const std::vector<u8> code = ShaderCompilerMicrocode(profile, text);
  // Zero stands for failure here, which Create tests for.
  if (code.empty()) return 0;
  GuestStackFrame frame(static_cast<u32>(code.size()));
  std::memcpy(Translate<u8>(frame.address()), code.data(), code.size());
  const u32 device = DrawDevice();
  const u32 size = static_cast<u32>(code.size());
  return pixel ? GpuCreatePixelShader(device, frame.address(), size)
               : GpuCreateVertexShader(device, frame.address(), size);
}

}  // namespace

void BufferItemShaders::Create() {
  MeshItemShaders& s = QueueMeshShaders();
  s.layout = GpuCreateVertexLayout(g_elements.address());
  s.vertexShader = MakeShader(kVertexProfile, kVertexText, false);
  s.pixelShader = MakeShader(kPixelProfile, kPixelText, true);
  if (s.layout == 0u || s.vertexShader == 0u || s.pixelShader == 0u) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "The buffer items' shader set was not made whole (layout {:08X}, vertex shader "
                  "{:08X}, pixel shader {:08X}); buffer items draw without it",
                  s.layout, s.vertexShader, s.pixelShader);
  }
}
GUEST_FUNCTION(0x824C9120, BufferItemShaders::Create);
