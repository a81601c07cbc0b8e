/*
 * Keeps the box renderer's shaders, vertex layout and lookup table in guest globals and opens its
 * draws. CreateResources fills the globals and ReleaseResources sets them back to 0, so a nonzero
 * global marks something still held. BeginBoxDraw sets the device state, copies the transform into
 * the vertex constants, picks each shader with the overrides first, and leaves the address for the
 * vertices in the write pointer. The caller writes its 36 vertices there, and
 * RestoreDeviceSavedWord then ends the draw.
 */
#include "port/game/render/draw/quad_renderer.h"

#include <array>
#include <cstring>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/shader/shader_microcode.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/generated/default/port_addresses.h"

namespace {

// The globals hold guest handles and addresses in big-endian form, with 0 for none. The accessors
// below return references, so callers can set the overrides directly.
GuestGlobal<be<u32>> g_vertex_shader("QuadRendererVertexShader");
GuestGlobal<be<u32>> g_first_pixel_shader("QuadRendererFirstPixelShader");
GuestGlobal<be<u32>> g_pixel_shader("QuadRendererPixelShader");
GuestGlobal<be<u32>> g_vertex_layout("QuadRendererVertexLayout");
GuestGlobal<be<u32>> g_vertex_override("QuadRendererVertexShaderOverride");
GuestGlobal<be<u32>> g_pixel_override("QuadRendererPixelShaderOverride");
GuestGlobal<be<u32>> g_primitive_index("QuadRendererPrimitiveIndex");
GuestGlobal<be<u32>> g_vertex_count("QuadRendererVertexCount");
GuestGlobal<be<u32>> g_write_pointer("QuadRendererWritePointer");
GuestGlobal<be<u32>> g_lookup_table("QuadRendererLookupTable");

// The image's data: the shaders' microcode, the vertex elements, the cull
// and primitive-type tables. Placeholders until the image supplies them.
// The microcode is what the stand-in compiler makes of three port texts.
constexpr auto kVertexMicrocode =
    FixedShaderMicrocode("vs_3_0", "float4 main(float4 position : POSITION) : POSITION { return position; }\n");
constexpr auto kFirstPixelMicrocode =
    FixedShaderMicrocode("ps_3_0", "float4 colour : register(c0);\nfloat4 main() : COLOR0 { return colour; }\n");
// Differs from the first pixel shader only in the register its colour comes from, c1 in place of
// c0.
constexpr auto kSecondPixelMicrocode =
    FixedShaderMicrocode("ps_3_0", "float4 colour : register(c1);\nfloat4 main() : COLOR0 { return colour; }\n");
GuestGlobal<decltype(kVertexMicrocode)> g_vertex_microcode("QuadRendererVertexMicrocode", kVertexMicrocode);
GuestGlobal<decltype(kFirstPixelMicrocode)> g_first_pixel_microcode("QuadRendererFirstPixelMicrocode",
                                                                    kFirstPixelMicrocode);
GuestGlobal<decltype(kSecondPixelMicrocode)> g_second_pixel_microcode("QuadRendererSecondPixelMicrocode",
                                                                      kSecondPixelMicrocode);
constexpr u32 kPositionType = 0x2C23A5;
// One position at the start of stream 0, then the end marker. The marker is needed because
// GpuCreateVertexLayout gets an address and no count.
std::array<GpuVertexElement, 2> PortElements() {
  return {GpuVertexElement{0, 0, kPositionType, 0, kGpuUsagePosition, 0, 0},
          GpuVertexElement{kGpuVertexElementEndStream, 0, kGpuVertexElementEndType, 0, 0, 0, 0}};
}
GuestGlobal<std::array<GpuVertexElement, 2>> g_elements("QuadRendererVertexElements", PortElements());
GuestGlobal<std::array<u8, 4>> g_cull_table("QuadRendererCullTable", std::array<u8, 4>{0, 0, 2, 0});
// BeginBoxDraw reads entry 3, the triangle list: 36 vertices make 12 triangles, two for each of a
// box's six faces.
GuestGlobal<std::array<be<u32>, 4>> g_primitive_table("QuadRendererPrimitiveTypes",
                                                      std::array<be<u32>, 4>{2, 6, 6, kGpuPrimitiveTriangleList});

constexpr u32 kBlendSourceAlphaAdd = 0x01060106;
constexpr u32 kBoxPrimitiveIndex = 3;
constexpr u32 kBoxCullEntry = 2;
constexpr u32 kTransformSelection = 13;
constexpr u32 kLookupRowBytes = 40;

u32 Device() { return DeviceInstance()->value(); }

// Clearing the slot stops a later release from using the same handle again, and lets
// CreateResources see that nothing is held.
void ReleaseInto(be<u32>& slot) {
  GpuResource::Release(slot);
  slot = 0;
}

}  // namespace

be<u32>& QuadRenderer::VertexShader() { return g_vertex_shader.get(); }
be<u32>& QuadRenderer::PixelShader() { return g_pixel_shader.get(); }
be<u32>& QuadRenderer::FirstPixelShader() { return g_first_pixel_shader.get(); }
be<u32>& QuadRenderer::VertexLayout() { return g_vertex_layout.get(); }
be<u32>& QuadRenderer::VertexShaderOverride() { return g_vertex_override.get(); }
be<u32>& QuadRenderer::PixelShaderOverride() { return g_pixel_override.get(); }
be<u32>& QuadRenderer::LookupTable() { return g_lookup_table.get(); }
be<u32>& QuadRenderer::WritePointer() { return g_write_pointer.get(); }

void QuadRenderer::CreateResources() {
  // Start-up calls this twice; the second call would otherwise leak what
  // the first made.
  if (VertexShader() != 0 || FirstPixelShader() != 0 || PixelShader() != 0 || VertexLayout() != 0 ||
      LookupTable() != 0) {
    // One nonzero global is enough to get here, so a set that was only partly made is cleared as
    // well.
    ReleaseResources();
  }
  const u32 device = Device();
  VertexShader() = GpuCreateVertexShader(device, g_vertex_microcode.address(), sizeof(kVertexMicrocode));
  FirstPixelShader() = GpuCreatePixelShader(device, g_first_pixel_microcode.address(), sizeof(kFirstPixelMicrocode));
  PixelShader() = GpuCreatePixelShader(device, g_second_pixel_microcode.address(), sizeof(kSecondPixelMicrocode));
  VertexLayout() = GpuCreateVertexLayout(g_elements.address());
  const u32 table = AllocateMemory(kLookupTableBytes);
  LookupTable() = table;
  // If the allocation gives 0, the global stays 0 and the shaders and layout are kept.
  if (table != 0) {
    u8* t = Translate<u8>(table);
    // Every byte starts as 0xFF and just six are then changed. Row 0 keeps 0xFF throughout.
    std::memset(t, 0xFF, kLookupTableBytes);
    // Indices are row * 40 + byte, so this is byte 48 of the table, and the last one set below is
    // 2 * 40 + 12 = 92.
    t[kLookupRowBytes + 8] = 0;
    t[kLookupRowBytes + 9] = 0;
    t[2 * kLookupRowBytes + 8] = 0;
    t[2 * kLookupRowBytes + 9] = 0;
    t[2 * kLookupRowBytes + 11] = 0;
    t[2 * kLookupRowBytes + 12] = 1;
  }
}

void QuadRenderer::ReleaseResources() {
  tol::system::CallLog::Record("QuadRenderer::ReleaseResources");
  ReleaseInto(VertexShader());
  ReleaseInto(FirstPixelShader());
  ReleaseInto(PixelShader());
  ReleaseInto(VertexLayout());
  // The array is freed only when there is one, and the global is cleared after the call because
  // the call needs its value.
  if (LookupTable() != 0) {
    FreeMemoryArray(LookupTable());
    LookupTable() = 0;
  }
}

// The device state, constants and shaders are all set before the draw is opened, since from then
// on the caller is writing vertices into the command buffer.
u32 QuadRenderer::BeginBoxDraw() {
  tol::system::CallLog::Record("QuadRenderer::BeginBoxDraw");
  const u32 device = DrawDevice();
  g_primitive_index.get() = kBoxPrimitiveIndex;
  g_vertex_count.get() = kBoxVertexCount;
  GpuSetCullMode(device, g_cull_table.get()[kBoxCullEntry]);
  GpuSetBlendControl(device, 0, kBlendSourceAlphaAdd);
  GpuSetDepthWriteEnable(device, 0);
  // Must come before the copy below, which reads the matrix from the cache that this call updates.
  TransformCache::Update(kTransformSelection, 0);
  if (device != 0) {
    GpuDevice& d = *Translate<GpuDevice>(device);
    const TransformMatrix& m = GlobalTransformCache().worldViewProjection;
    for (u32 r = 0; r < 4; ++r) {
      for (u32 k = 0; k < 4; ++k) {
        // Register r takes four consecutive floats of the matrix: r = 2, k = 1 is m[9].
        d.vertexConstants[r][k] = m.m[4 * r + k];
      }
    }
    // The matrix fills registers 0 to 3, which are one group, so a single bit marks all of it.
    d.vertexConstantDirty = d.vertexConstantDirty.value() | 0x8000000000000000ull;
  }
  const u32 vertex_override = VertexShaderOverride();
  const u32 pixel_override = PixelShaderOverride();
  // The overrides are independent: a caller may replace one shader and keep the renderer's own for
  // the other.
  SetShaderStateCached(VertexLayout(), vertex_override != 0 ? vertex_override : u32{VertexShader()},
                       pixel_override != 0 ? pixel_override : u32{PixelShader()});
  const u32 primitive = g_primitive_table.get()[g_primitive_index.get()];
  // Asks for room for 36 * 36 = 1296 bytes. An answer of 0 is stored and returned like any other,
  // so the caller must check it before writing vertices.
  const u32 out = GpuBeginDrawFromMemory(device, primitive, kBoxVertexCount, kBoxVertexStride);
  g_write_pointer.get() = out;
  return out;
}

u32 QuadRenderer::BeginBoxDrawEntry() { return BeginBoxDraw(); }
GUEST_FUNCTION(orv::addr::kQuadRendererBeginBoxDrawEntry, QuadRenderer::BeginBoxDrawEntry);

// Looks the device up again, so the caller need not carry anything over from BeginBoxDraw.
void RestoreDeviceSavedWord() { GpuDevice::RestoreSavedWord(Device()); }
GUEST_FUNCTION(orv::addr::kRestoreDeviceSavedWord, RestoreDeviceSavedWord);
