/*
 * Copies depth between render-target sets by drawing its raw bits as colour over the destination's
 * depth memory. Init makes the shaders and vertex layout that all passes share, then CreateTarget
 * fills the per-pass texture header, surface handles and ratios that Draw reads. Draw must
 * therefore follow one of these, and it returns early while the colour surface or a shared object
 * is 0. Both of its draws send the same rectangle, first to write the values and then to refresh
 * hierarchical depth.
 */
#include "port/game/render/draw/depth_restore_pass.h"

#include <array>

#include "platform/gpu/gpu_frame_calls.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/shader/shader_microcode.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"

namespace {

// Stand-in microcode, as the stand-in compiler makes it of the port's two
// texts.
constexpr auto kVertexCode = FixedShaderMicrocode("vs_3_0", kDepthRestoreVertexText);
constexpr auto kPixelCode = FixedShaderMicrocode("ps_3_0", kDepthRestorePixelText);
GuestGlobal<decltype(kVertexCode)> g_vertex_code("DepthRestoreVertexCode", kVertexCode);
GuestGlobal<decltype(kPixelCode)> g_pixel_code("DepthRestorePixelCode", kPixelCode);

// Takes the guest addresses of the two code globals, so they must stay defined above g_image:
// globals in one source file are initialised in order of definition.
DepthRestoreImage MakeImageDefaults() {
  DepthRestoreImage d{};
  d.cornerA = -1.0f;
  d.cornerB = 1.0f;
  d.constantK = 0.0f;
  d.vertexShaderCode = g_vertex_code.address();
  d.vertexShaderSize = sizeof(kVertexCode);
  d.pixelShaderCode = g_pixel_code.address();
  d.pixelShaderSize = sizeof(kPixelCode);
  return d;
}

GuestGlobal<DepthRestoreImage> g_image("DepthRestoreImage", MakeImageDefaults());
GuestGlobal<be<u32>> g_vertex_shader("DepthRestoreVertexShader");
GuestGlobal<be<u32>> g_pixel_shader("DepthRestorePixelShader");
GuestGlobal<be<u32>> g_vertex_layout("DepthRestoreVertexLayout");

// One position of two floats in stream 0, then the end record.
const std::array<GpuVertexElement, 2> kElements = {{
    {0, 0, kGpuElementFloat2, 0, kGpuUsagePosition, 0, 0},
    {kGpuVertexElementEndStream, 0, kGpuVertexElementEndType, 0, 0, 0, 0},
}};
GuestGlobal<std::array<GpuVertexElement, 2>> g_elements("DepthRestoreVertexElements", kElements);
// Two 4-byte floats per corner make 8 bytes, which must agree with kElements and with the stride
// DrawRectangle passes.
GuestGlobal<be<u32>> g_stride("DepthRestoreStride", be<u32>(8));

constexpr u32 kBlendOneZero = 0x00010001;
constexpr u32 kFilterPoint = 0;
constexpr u32 kFilterLinear = 1;
constexpr u32 kDepthNever = 0;
constexpr u32 kDepthGreaterEqual = 6;
constexpr u32 kDepthAlways = 7;
constexpr u32 kHierarchicalDepthOff = 0;
constexpr u32 kHierarchicalDepthForced = 1;
constexpr u32 kHierarchicalDepthAutomatic = 2;
constexpr u32 kCullNone = 0;
constexpr u32 kRestoreEvent = 1;

u32 Device() { return DeviceInstance()->value(); }

DepthRestorePass& PassAt(u32 pass) { return *Translate<DepthRestorePass>(pass); }

// Creates just the handles that are still 0, so later passes reuse the first pass's objects, and a
// creation that returned 0 is tried again at the next Init.
void MakeSharedObjects() {
  const u32 device = Device();
  const DepthRestoreImage& image = g_image.get();
  bool made = false;
  if (g_vertex_shader.get() == 0u) {
    g_vertex_shader.get() = GpuCreateVertexShader(device, image.vertexShaderCode, image.vertexShaderSize);
    made = true;
  }
  if (g_pixel_shader.get() == 0u) {
    g_pixel_shader.get() = GpuCreatePixelShader(device, image.pixelShaderCode, image.pixelShaderSize);
    made = true;
  }
  if (g_vertex_layout.get() == 0u) {
    g_vertex_layout.get() = GpuCreateVertexLayout(g_elements.address());
    made = true;
  }
  // Binding needs all three handles, and is repeated only when one of them is new.
  if (made && g_vertex_shader.get() != 0u && g_pixel_shader.get() != 0u && g_vertex_layout.get() != 0u) {
    GpuBindVertexShaderToLayout(g_vertex_shader.get(), 0, g_vertex_layout.get(), g_stride.address(),
                                g_pixel_shader.get());
  }
}

// The data address a texture header describes.
u32 TextureDataAddress(u32 record) {
  const u32 header = TextureRecord::Header(record);
  // The mask drops the low 12 bits, which are not part of the address: a word of 0x1A2B3186 gives
  // 0x1A2B3000.
  return header == 0 ? 0 : Translate<GpuTextureHeader>(header)->fetch.words[1] & 0xFFFFF000u;
}

u32 EdramOffsetOf(u32 surface) { return surface == 0 ? 0 : Translate<GpuSurface>(surface)->edramOffset.value(); }

void DrawRectangle(u32 device) {
  const DepthRestoreImage& image = g_image.get();
  GuestStackFrame frame(6 * sizeof(f32));
  auto* corners = frame.as<be<f32>>();
  const f32 a = image.cornerA;
  const f32 b = image.cornerB;
  // With A = -1 and B = 1 the corners are (-1, 1), (1, 1) and (-1, -1): top left, top right,
  // bottom left. A rectangle list needs three vertices and derives the fourth.
  const f32 values[6] = {a, b, b, b, a, a};
  for (u32 i = 0; i < 6; ++i) {
    corners[i] = values[i];
  }
  GpuDrawPrimitiveFromMemory(device, kGpuPrimitiveRectangleList, 3, frame.address(), 8);
}

}  // namespace

// The corners and the constant are read at each draw, but the shader code only when a shader is
// created, so a change to the code must come before that or after the handle is set back to 0.
DepthRestoreImage& DepthRestoreImageData() { return g_image.get(); }
be<u32>& DepthRestoreVertexShader() { return g_vertex_shader.get(); }
be<u32>& DepthRestorePixelShader() { return g_pixel_shader.get(); }
be<u32>& DepthRestoreVertexLayout() { return g_vertex_layout.get(); }

void DepthRestorePass::Init(u32 pass, u32 source, u32 destination) {
  DepthRestorePass& p = PassAt(pass);
  // Must precede CreateTarget, which releases any non-zero colour surface and would otherwise
  // treat leftover memory as a handle. A pass that already holds a surface should be rebuilt
  // through CreateTarget instead.
  p.colourSurface = 0;
  p.depthSurface = 0;
  MakeSharedObjects();
  CreateTarget(pass, source, destination);
}

void DepthRestorePass::CreateTarget(u32 pass, u32 source, u32 destination) {
  DepthRestorePass& p = PassAt(pass);
  // Released before the check for missing sets, so that early return also leaves the handle at 0
  // and Draw idle.
  if (p.colourSurface != 0u) {
    GpuResource::Release(p.colourSurface);
    p.colourSurface = 0;
  }
  // A set the frame targets could not make: no surface, so Draw does
  // nothing until a rebuild binds both.
  if (source == 0 || destination == 0) {
    p.depthSurface = 0;
    return;
  }
  const RenderTargetSet& from = *Translate<RenderTargetSet>(source);
  const RenderTargetSet& to = *Translate<RenderTargetSet>(destination);
  const u32 header = tol::memory::HostToGuest(&p.texture);
  GpuInitTextureHeader(from.width, from.height, 1, 0, kDepthRestoreFormat, 0, 0, 0, 0, header, 0, 0);
  // Runs after the header is initialised, moving it onto the source's existing depth memory; no
  // texels are copied here.
  GpuOffsetTextureAddresses(header, TextureDataAddress(from.depthTexture));

  GuestStackFrame frame(sizeof(GpuSurfaceParameters));
  auto* place = frame.as<GpuSurfaceParameters>();
  *place = {};
  place->edramOffset = EdramOffsetOf(to.depthSurface);
  p.colourSurface = GpuCreateSurface(to.width, to.height, kDepthRestoreFormat, 0, place);

  // This copies the handle, so a destination that later gets another depth surface needs a new
  // CreateTarget.
  p.depthSurface = to.depthSurface;
  // The casts come before the division to keep fractions: 1280 over 640 gives 2.0, and 640 over
  // 1280 gives 0.5 where integers would give 0.
  p.widthRatio = static_cast<f32>(from.width.value()) / static_cast<f32>(to.width.value());
  p.heightRatio = static_cast<f32>(from.height.value()) / static_cast<f32>(to.height.value());
}

void DepthRestorePass::Draw(u32 pass) {
  const DepthRestorePass& p = PassAt(pass);
  // Without its surface or its shaders the pass would draw into EDRAM at
  // offset 0 or with nothing bound.
  if (p.colourSurface == 0u || g_vertex_shader.get() == 0u || g_pixel_shader.get() == 0u ||
      g_vertex_layout.get() == 0u) {
    return;
  }
  const u32 device = Device();
  GpuSetRenderTargetThunk(device, 0, p.colourSurface);
  GpuSetDepthStencilSurface(device, p.depthSurface);
  GpuSetTexture(device, 0, tol::memory::HostToGuest(&p.texture), GpuFetchSlotDirtyBit(0));
  // Each texel is a depth value split over four channels, so blending neighbours would corrupt it:
  // averaging bytes 00 FF with 01 00 channel by channel gives about 00 7F, far from both.
  GpuSetSamplerMagFilter(device, 0, kFilterPoint);
  GpuSetSamplerMinFilter(device, 0, kFilterPoint);

  // From here to the cull mode, everything that could alter or reject a pixel is turned off, so
  // the texels reach EDRAM unchanged and cover the whole rectangle.
  GpuSetBlendControl(device, 0, kBlendOneZero);
  GpuSetAlphaTestEnable(device, 0);
  GpuSetDepthWriteEnable(device, 0);
  GpuSetDepthTestEnable(device, 0);
  GpuSetDepthFunc(device, kDepthAlways);
  GpuSetRenderFlagsHigh(device, kHierarchicalDepthOff);
  GpuSetRenderFlagsLow(device, kHierarchicalDepthOff);
  GpuSetCullMode(device, kCullNone);

  {
    GuestStackFrame frame(4 * sizeof(f32));
    auto* constant = frame.as<be<f32>>();
    const f32 k = g_image->constantK;
    // Register 0 becomes (width ratio, height ratio, K, K); 1280x720 into 640x360 with K = 0 gives
    // (2, 2, 0, 0).
    constant[0] = p.widthRatio;
    constant[1] = p.heightRatio;
    constant[2] = k;
    constant[3] = k;
    GpuSetShaderFloatConstants(device, 0, frame.address(), 1, GpuConstantGroupDirtyBit(0));
  }
  SetShaderStateCached(g_vertex_layout.get(), g_vertex_shader.get(), g_pixel_shader.get());
  DrawRectangle(device);

  // Depth tests that never pass: the draw only refreshes hierarchical depth.
  GpuWriteEventPacket(device, kRestoreEvent);
  GpuSetDepthTestEnable(device, 1);
  GpuSetDepthWriteEnable(device, 1);
  GpuSetRenderFlagsLow(device, kHierarchicalDepthForced);
  // Rejecting each pixel keeps the values the first draw restored, even though depth writes are on
  // and both surfaces are still bound.
  GpuSetDepthFunc(device, kDepthNever);
  DrawRectangle(device);

  // Depth test and depth write stay enabled from the second draw. The render target, depth
  // surface, texture, shaders, blend and cull settings are also left as this pass set them, so
  // later draws must set their own.
  GpuSetRenderFlagsHigh(device, kHierarchicalDepthAutomatic);
  GpuSetRenderFlagsLow(device, kHierarchicalDepthAutomatic);
  GpuSetSamplerMagFilter(device, 0, kFilterLinear);
  GpuSetSamplerMinFilter(device, 0, kFilterLinear);
  GpuSetDepthFunc(device, kDepthGreaterEqual);
}
