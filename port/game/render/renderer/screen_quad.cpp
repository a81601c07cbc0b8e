/*
 * Compiles the screen quad's two shaders, builds its vertex layout and draws the quad, and adds a
 * few one-call render state setters. CreateScreenQuadShaders has to run before DrawScreenQuad
 * shows anything: it leaves the layout and shader handles in the render settings record, and the
 * draw reads the layout and vertex shader back from there. The corner mapping takes its offset and
 * scale from guest memory at each call, so a changed value counts from the next quad on. The pixel
 * shader made here is stored but not bound by the draw.
 */
#include "port/game/render/renderer/screen_quad.h"

#include <array>
#include <bit>
#include <cmath>
#include <string_view>

#include "kit/host/logging.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/shader/shader_compiler.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/generated/default/port_addresses.h"

namespace {

constexpr ScreenQuadImageValues kImageValues = {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 2.0f};
GuestGlobal<ScreenQuadImageValues> g_image_values("ScreenQuadImageValues", kImageValues);

// The compiler reads its texts from guest memory.
template <size_t N>
constexpr std::array<char, N> ToArray(const char (&text)[N]) {
  // N counts the literal's terminating zero, so "main" becomes five bytes.
  std::array<char, N> bytes{};
  for (size_t i = 0; i < N; ++i) {
    bytes[i] = text[i];
  }
  return bytes;
}
constexpr char kEntryName[] = "main";
constexpr char kVertexProfile[] = "vs_3_0";
constexpr char kPixelProfile[] = "ps_3_0";
const GuestGlobal<std::array<char, sizeof(kScreenQuadVertexSource)>> g_vertex_source("ScreenQuadVertexSource",
                                                                                     ToArray(kScreenQuadVertexSource));
const GuestGlobal<std::array<char, sizeof(kScreenQuadPixelSource)>> g_pixel_source("ScreenQuadPixelSource",
                                                                                   ToArray(kScreenQuadPixelSource));
// The entry and profile names go to the compiler by address alone, without a length, so the
// terminating zero must be part of the array. The two source texts are passed with a length that
// leaves it out.
const GuestGlobal<std::array<char, sizeof(kEntryName)>> g_entry("ScreenQuadShaderEntry", ToArray(kEntryName));
const GuestGlobal<std::array<char, sizeof(kVertexProfile)>> g_vertex_profile("ScreenQuadVertexProfile",
                                                                             ToArray(kVertexProfile));
const GuestGlobal<std::array<char, sizeof(kPixelProfile)>> g_pixel_profile("ScreenQuadPixelProfile",
                                                                           ToArray(kPixelProfile));

// The shader made from a text, or 0 when it does not compile (the messages
// logged). The runtime copies the code, so the code object goes back.
u32 Compile(const char* kind, u32 text, u32 length, u32 profile, u32 (*create)(u32, u32, u32)) {
  GuestStackFrame frame(8);
  const u32 code_out = frame.address();
  const u32 messages_out = frame.address() + 4;
  // Both result words are cleared first, so an object the compiler does not deliver reads as 0
  // below.
  Store<u32>(code_out, 0);
  Store<u32>(messages_out, 0);
  const s32 status =
      ShaderCompilerCompileSource(text, length, 0, 0, g_entry.address(), profile, 0, code_out, messages_out, 0);
  const u32 code = Load<u32>(code_out);
  const u32 messages = Load<u32>(messages_out);
  u32 shader = 0;
  // The branch follows the objects that came back, not the status, which is only logged. A message
  // object leaves the shader at 0.
  if (messages != 0) {
    std::string_view text(Translate<const char>(ShaderCompilerObjectData(messages)),
                          ShaderCompilerObjectSize(messages));
    // Strips the line end and terminator the message may carry, so "error\n\0" is logged as
    // "error". The empty test must come first, because back() needs at least one character.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) {
      text.remove_suffix(1);
    }
    TOL_LOG_WARN(RenderLog(), "The screen quad's {} shader did not compile (status {:08X}): {}", kind,
                 static_cast<u32>(status), text);
    // Released only after logging, since the text is a view into this object's memory.
    ShaderCompilerReleaseObject(messages);
  } else if (code != 0) {
    shader = create(DrawDevice(), ShaderCompilerObjectData(code), ShaderCompilerObjectSize(code));
  }
  ShaderCompilerReleaseObject(code);
  return shader;
}

}  // namespace

ScreenQuadImageValues& ScreenQuadValues() { return g_image_values.get(); }

void RenderSettings::CreateScreenQuadShaders() {
  ShadowSplitSettings& block = RenderSettingsValues();
  const ScreenQuadImageValues& values = ScreenQuadValues();
  for (u32 i = 0; i < 4; ++i) {
    block.values[i] = values.settings[i];
  }
  // This field is an integer word that holds the float's bits: 40.0 is stored as 0x42200000, not
  // as 40.
  block.timeScale = std::bit_cast<u32>(f32{values.settings[4]});

  GuestStackFrame frame(3 * sizeof(GpuVertexElement));
  auto* elements = Translate<GpuVertexElement>(frame.address());
  // Two floats at byte 0 and two at byte 8 match ScreenQuadVertex's 16 bytes. A change to that
  // struct has to be repeated here.
  elements[0] = {0, 0, kScreenQuadPositionType, 0, kGpuUsagePosition, 0, 0};
  elements[1] = {0, 8, kScreenQuadPositionType, 0, kGpuUsageTexcoord, 0, 0};
  elements[2] = {kGpuVertexElementEndStream, 0, kGpuVertexElementEndType, 0, 0, 0, 0};
  block.quadVertexLayout = GpuCreateVertexLayout(frame.address());

  // The length is one less than the array, so the terminating zero is not compiled as source.
  if (const u32 shader = Compile("vertex", g_vertex_source.address(), sizeof(kScreenQuadVertexSource) - 1,
                                 g_vertex_profile.address(), GpuCreateVertexShader);
      shader != 0) {
    block.quadVertexShader = shader;
  }
  if (const u32 shader = Compile("pixel", g_pixel_source.address(), sizeof(kScreenQuadPixelSource) - 1,
                                 g_pixel_profile.address(), GpuCreatePixelShader);
      shader != 0) {
    block.quadPixelShader = shader;
  }
  block.shadowBlock = 0;
}

// Each is one fused multiply-add in double precision, rounded to single
// once; K − y is rounded to single before it.
f32 ScreenQuadClipX(f32 x) {
  // With K = 1 and S = 2, x = 0.25 gives 0.25 · 2 − 1 = −0.5.
  const ScreenQuadImageValues& v = ScreenQuadValues();
  return static_cast<f32>(std::fma(double{x}, double{f32{v.scale}}, -double{f32{v.offset}}));
}

f32 ScreenQuadClipY(f32 y) {
  const ScreenQuadImageValues& v = ScreenQuadValues();
  // Subtracting from K turns the axis over: with K = 1 and S = 2, y = 0.25 gives 0.75 and then
  // 0.75 · 2 − 1 = 0.5, in the upper half.
  const f32 flipped = static_cast<f32>(double{f32{v.offset}} - double{y});
  return static_cast<f32>(std::fma(double{flipped}, double{f32{v.scale}}, -double{f32{v.offset}}));
}

void DrawScreenQuad(f32 x0, f32 y0, f32 x1, f32 y1, f32 s0, f32 t0, f32 s1, f32 t1) {
  const ShadowSplitSettings& block = RenderSettingsValues();
  const u32 layout = block.quadVertexLayout;
  const u32 shader = block.quadVertexShader;
  // Without them the runtime would draw with whatever was bound before.
  if (layout == 0 || shader == 0) {
    return;
  }
  // Both binds go through the filters that remember the last handle, so a run of quads binds once.
  SetVertexLayoutCached(layout);
  SetVertexShaderCached(shader);

  const f32 left = ScreenQuadClipX(x0);
  const f32 right = ScreenQuadClipX(x1);
  const f32 top = ScreenQuadClipY(y0);
  const f32 bottom = ScreenQuadClipY(y1);
  // The three vertices take 48 bytes of guest stack, and the frame must stay alive until the draw
  // call below has returned.
  GuestStackFrame frame(kScreenQuadVertexCount * sizeof(ScreenQuadVertex));
  auto* vertices = Translate<ScreenQuadVertex>(frame.address());
  // The order matters: the shared corner, its neighbour along x, its neighbour along y. The
  // implied fourth corner is then (right, bottom) with (s1, t1).
  vertices[0] = {left, top, s0, t0};
  vertices[1] = {right, top, s1, t0};
  vertices[2] = {left, bottom, s0, t1};
  GpuDrawPrimitiveFromMemory(DrawDevice(), kScreenQuadPrimitive, kScreenQuadVertexCount, frame.address(),
                             sizeof(ScreenQuadVertex));
}

void RenderNoOpA() {}
void RenderNoOpB() {}
void RenderNoOpC() {}
GUEST_FUNCTION(orv::addr::kRenderNoOpA, RenderNoOpA);
GUEST_FUNCTION(orv::addr::kRenderNoOpB, RenderNoOpB);
GUEST_FUNCTION(orv::addr::kRenderNoOpC, RenderNoOpC);

namespace {

constexpr u32 kDefaultBlendWord = 0x01010101;
// The four low bits, 1 + 2 + 4 + 8, one for each colour channel.
constexpr u32 kAllChannels = 15;

}  // namespace

// These setters call the runtime directly with no filter, so a repeated call reaches the device
// again.
void RenderStates::DisableStencil() { GpuSetStencilEnable(DrawDevice(), 0); }
void RenderStates::SetDefaultBlend() { GpuSetBlendControl(DrawDevice(), 0, kDefaultBlendWord); }
void RenderStates::DisableAlphaTest() { GpuSetAlphaTestEnable(DrawDevice(), 0); }
void RenderStates::EnableColorWrites() { GpuSetColorWriteMask(DrawDevice(), kAllChannels); }
// Goes through the layout cache rather than the runtime, so the cache forgets the handle too and
// the next quad binds its layout again.
void RenderStates::ClearVertexLayout() { UnbindCachedVertexLayout(); }
void RenderStates::EnableStencilMarkEntry() { SetStencilDefault(); }
