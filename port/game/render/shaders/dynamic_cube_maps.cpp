/*
 * Paints small cube maps of a view's leading directional lights, one for each view and slot in
 * use. Renderer::CreateDeviceObjects has to run first, as it builds the shaders, quad, shared
 * surface and pool textures. SetCameraDataView then names the current view, and BindDynamicCubeMap
 * claims a pool record on a slot's first use, marks it pending and sets its texture.
 * RenderDynamicCubeMaps later drops removed views, carries out a requested reset and has
 * RenderCubeMap paint the pending records. A view refers to its records by index, and a record
 * refers back by owner address.
 */
#include "port/game/render/shaders/dynamic_cube_maps.h"

#include <cmath>
#include <string_view>

#include "kit/host/logging.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/shader/shader_compiler.h"
#include "port/game/core/memory/alloc_attributes.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/resources/material_parameters.h"

namespace {

// N counts the literal's terminating zero, which is copied too, so the entry and profile names
// stay zero-terminated.
template <size_t N>
constexpr std::array<char, N> ToArray(const char (&text)[N]) {
  std::array<char, N> bytes{};
  for (size_t i = 0; i < N; ++i) {
    bytes[i] = text[i];
  }
  return bytes;
}

// The painting's one text: the face basis in c0..c2, the light colour in c3
// and its direction with the slot parameter in c4.
constexpr char kCubeMapSource[] = R"(float4 faceRight : register(c0);
float4 faceUp : register(c1);
float4 faceForward : register(c2);
float4 lightColour : register(c3);
float4 lightDirection : register(c4);

struct CubeVertex {
  float4 position : POSITION;
  float3 direction : TEXCOORD0;
};

CubeVertex CubeVertexMain(float2 corner : POSITION) {
  CubeVertex o;
  o.position = float4(corner, 0.0, 1.0);
  o.direction = faceForward.xyz + corner.x * faceRight.xyz + corner.y * faceUp.xyz;
  return o;
}

float4 CubePixelMain(CubeVertex i) : COLOR {
  float facing = saturate(dot(normalize(i.direction), -lightDirection.xyz));
  return lightColour * pow(facing, lightDirection.w);
}
)";
constexpr char kVertexEntry[] = "CubeVertexMain";
constexpr char kPixelEntry[] = "CubePixelMain";
constexpr char kVertexProfile[] = "vs_3_0";
constexpr char kPixelProfile[] = "ps_3_0";
// ShaderCompilerCompileSource is handed guest addresses, so the source, entry names and profiles
// are kept in guest memory.
const GuestGlobal<std::array<char, sizeof(kCubeMapSource)>> g_source("CubeMapShaderSource", ToArray(kCubeMapSource));
const GuestGlobal<std::array<char, sizeof(kVertexEntry)>> g_vertex_entry("CubeMapVertexEntry", ToArray(kVertexEntry));
const GuestGlobal<std::array<char, sizeof(kPixelEntry)>> g_pixel_entry("CubeMapPixelEntry", ToArray(kPixelEntry));
const GuestGlobal<std::array<char, sizeof(kVertexProfile)>> g_vertex_profile("CubeMapVertexProfile",
                                                                             ToArray(kVertexProfile));
const GuestGlobal<std::array<char, sizeof(kPixelProfile)>> g_pixel_profile("CubeMapPixelProfile",
                                                                           ToArray(kPixelProfile));

GuestGlobal<CubeMapPool> g_pool("CubeMapPool");
GuestGlobal<CubeMapState> g_state("CubeMapState", CubeMapState{0, 0, 0, 0, {}, {}, -1, 0, {}});
// Exponents for the pixel shader's pow, one per slot; a larger one gives a narrower highlight.
// SelectCubeMapSlot relies on them ascending.
GuestGlobal<std::array<be<f32>, kCubeMapSlotCount>> g_slot_parameters("CubeMapSlotParameters",
                                                                      std::array<be<f32>, kCubeMapSlotCount>{
                                                                          1.0f, 2.0f, 4.0f, 8.0f, 16.0f});

// Right, up and forward axes of the faces +X, -X, +Y, -Y, +Z, -Z. The row number is also the face
// given to GpuResolve, so the rows cannot be reordered alone. On row 0 the corner (1, 1) looks
// along (1, 0, 0) + (0, 0, -1) + (0, 1, 0) = (1, 1, -1).
constexpr f32 kFaceBasis[6][3][4] = {
    {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}}, {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}},
    {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}}, {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}},
    {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},  {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}},
};

constexpr u32 kAdditive = 0x01010101;
constexpr u32 kClearColour = 15;
constexpr u32 kRectangleList = 8;
constexpr u32 kClampToEdge = 2;
constexpr u32 kLinearMips = 2;

// Returns 0 after a warning when the compiler fails or yields no code. Both out words start at 0,
// so a non-zero one afterwards is an object to release. The code object is released only after
// create has been given its bytes.
u32 Compile(const char* kind, u32 entry, u32 profile, u32 (*create)(u32, u32, u32)) {
  GuestStackFrame frame(8);
  const u32 code_out = frame.address();
  const u32 messages_out = frame.address() + 4;
  Store<u32>(code_out, 0);
  Store<u32>(messages_out, 0);
  // sizeof includes the terminating zero, which is left out of the source length.
  const s32 status = ShaderCompilerCompileSource(g_source.address(), sizeof(kCubeMapSource) - 1, 0, 0, entry, profile,
                                                 0, code_out, messages_out, 0);
  const u32 code = Load<u32>(code_out);
  const u32 messages = Load<u32>(messages_out);
  u32 shader = 0;
  if (status >= 0 && code != 0) {
    shader = create(DrawDevice(), ShaderCompilerObjectData(code), ShaderCompilerObjectSize(code));
  } else {
    TOL_LOG_WARN(RenderLog(), "The cube maps' {} shader did not compile (status {:08X})", kind,
                 static_cast<u32>(status));
  }
  if (messages != 0) {
    ShaderCompilerReleaseObject(messages);
  }
  if (code != 0) {
    ShaderCompilerReleaseObject(code);
  }
  return shader;
}

CubeMapRecord& Record(u32 index) { return g_pool->records[index]; }

// The view's leading directional lights: entries from the first while their
// light is of kind 3, never past the view's count.
template <typename F>
void ForLeadingLights(const RenderView& v, F&& f) {
  const u32 count = std::min<u32>(v.entryCount, RenderView::kMaxEntries);
  for (u32 i = 0; i < count; ++i) {
    const RenderViewEntry& e = v.entries[i];
    // The walk ends at the first light of another kind instead of skipping it: kinds 3, 3, 1, 3
    // visit two lights.
    if (e.record == 0u || Load<u32>(e.record) != kCubeMapLightKind) {
      return;
    }
    f(e);
  }
}

// Sets three 3-bit fields of the sampler's first fetch word and leaves its other bits alone. A
// word of 0 becomes (2 << 10) | (2 << 13) | (2 << 16) = 0x24800. The word is written directly, so
// the dirty bit has to be raised here too.
void SetClampFields(GpuDevice& d, u32 sampler) {
  be<u32>& w0 = d.fetchConstants[sampler].words[0];
  for (const u32 shift : {10u, 13u, 16u}) {
    w0 = (w0 & ~(7u << shift)) | (kClampToEdge << shift);
    d.fetchConstantDirty = d.fetchConstantDirty | GpuFetchSlotDirtyBit(sampler);
  }
}

}  // namespace

CubeMapPool& CubeMaps() { return g_pool.get(); }
CubeMapState& CubeMapObjects() { return g_state.get(); }
std::array<be<f32>, kCubeMapSlotCount>& CubeMapSlotParameters() { return g_slot_parameters.get(); }

void Renderer::CreateDeviceObjects() {
  CubeMapState& s = g_state.get();
  s.pixelShader = Compile("pixel", g_pixel_entry.address(), g_pixel_profile.address(), GpuCreatePixelShader);
  s.vertexShader = Compile("vertex", g_vertex_entry.address(), g_vertex_profile.address(), GpuCreateVertexShader);
  GuestStackFrame frame(2 * sizeof(GpuVertexElement) + 4);
  auto* elements = Translate<GpuVertexElement>(frame.address());
  // The one real element is the shader's float2 corner at offset 0; the stride of 8 bytes below
  // matches the two floats of a quad row.
  elements[0] = {0, 0, 0x2C23A5, 0, kGpuUsagePosition, 0, 0};
  elements[1] = {kGpuVertexElementEndStream, 0, kGpuVertexElementEndType, 0, 0, 0, 0};
  s.layout = GpuCreateVertexLayout(frame.address());
  const u32 strides = frame.address() + 2 * sizeof(GpuVertexElement);
  Store<u32>(strides, 8);
  if (s.vertexShader != 0u && s.layout != 0u) {
    GpuBindVertexShaderToLayout(s.vertexShader, 0, s.layout, strides, s.pixelShader);
  }
  for (u32 f = 0; f < 6; ++f) {
    for (u32 v = 0; v < 3; ++v) {
      for (u32 c = 0; c < 4; ++c) {
        s.faceBasis[f][v][c] = kFaceBasis[f][v][c];
      }
    }
  }
  const f32 quad[4][2] = {
      {kQuadCornerLow, 1.0f}, {kQuadCornerLow, kQuadCornerLow}, {1.0f, kQuadCornerLow}, {1.0f, 1.0f}};
  for (u32 i = 0; i < 4; ++i) {
    s.quad[i][0] = quad[i][0];
    s.quad[i][1] = quad[i][1];
  }
  GpuSurfaceParameters place{};
  s.surface = GpuCreateSurface(kCubeMapEdge, kCubeMapEdge, kCubeMapFormat, 0, &place);
  if (s.surface == 0u) {
    TOL_LOG_ERROR(RenderLog(), "No surface for the cube maps; they stay unpainted");
  }
  for (u32 i = 0; i < kCubeMapCount; ++i) {
    CubeMapRecord& r = Record(i);
    const u32 header = tol::memory::HostToGuest(&r.texture);
    // The header is first set up without a base address, because that call yields the size to
    // allocate; the relocation below points it at the texels. A map without memory keeps
    // textureData 0, is bound as texture 0 and is skipped by the resolve.
    const u32 size = GpuInitCubeTextureHeader(kCubeMapEdge, 1, 0, kCubeMapFormat, 0, 0, 0, 0, header, 0, 0);
    r.textureData = size != 0 ? AllocateWithAttributes(size, kCubeMapTexelAttributes) : 0u;
    if (r.textureData == 0u) {
      TOL_LOG_ERROR(RenderLog(), "No memory for cube map {} ({} bytes)", i, size);
      continue;
    }
    GpuRelocateResourceHeader(header, r.textureData);
  }
  g_pool->count = 0;
}

void SetCameraDataView(u32 view) { CameraDataView() = view; }

// Picks the slot whose parameter is nearest by comparing with the midpoints of neighbours, at
// first 1.5, 3, 6 and 12. A value of 5 fails 1.5 and 3 and passes 6, which gives slot 2. A value
// exactly on a midpoint goes to the higher slot.
u32 SelectCubeMapSlot(f32 value) {
  const auto& t = g_slot_parameters.get();
  for (u32 i = 0; i + 1 < kCubeMapSlotCount; ++i) {
    if ((t[i] + t[i + 1]) * 0.5f > value) {
      return i;
    }
  }
  return kCubeMapSlotCount - 1;
}

// Does nothing for a slot out of range or without a current view. Claiming a record only marks it
// pending; the painting waits for RenderDynamicCubeMaps.
void BindDynamicCubeMap(s32 slot) {
  const u32 view = CameraDataView();
  if (slot < 0 || slot >= static_cast<s32>(kCubeMapSlotCount) || view == 0) {
    return;
  }
  RenderView& v = *Translate<RenderView>(view);
  CubeMapPool& pool = g_pool.get();
  if (v.constantSlots[slot] == RenderView::kNoSlot) {
    u32 index = pool.count;
    // With the pool full, numbering starts again at record 0, which changes owner at once. The
    // request makes the next RenderDynamicCubeMaps clear the slots of views that own records, so
    // they claim new ones.
    if (index >= kCubeMapCount) {
      g_state->resetRequest = 1;
      index = 0;
    }
    pool.count = index + 1;
    CubeMapRecord& r = Record(index);
    v.constantSlots[slot] = static_cast<u8>(index);
    r.owner = view;
    r.slotParameter = g_slot_parameters.get()[slot];
    r.pending = 1;
  }
  const s32 index = v.constantSlots[slot];
  if (index >= static_cast<s32>(kCubeMapCount)) {
    return;  // a byte the pool never wrote
  }
  // Skips the call when the same map is already set. The cache holds only until
  // RenderDynamicCubeMaps puts lastBound back to -1, which no index equals.
  if (index != g_state->lastBound) {
    const CubeMapRecord& r = Record(static_cast<u32>(index));
    GpuSetTexture(DrawDevice(), kCubeMapSampler, r.textureData != 0u ? tol::memory::HostToGuest(&r.texture) : 0u,
                  GpuFetchSlotDirtyBit(kCubeMapSampler));
    g_state->lastBound = index;
  }
}

// Paints all six faces through one shared surface: clear, add up the lights, then resolve into the
// face. The lights are walked once for the strongest value and again for each face to draw them
// relative to it.
void RenderCubeMap(u32 index) {
  CubeMapRecord& r = Record(index);
  CubeMapState& s = g_state.get();
  const u32 device = DrawDevice();
  GpuSetDepthTestEnable(device, 0);
  GpuSetDepthWriteEnable(device, 0);
  GpuSetAlphaTestEnable(device, 0);
  GpuSetDeviceModeFlag(device, 1);
  GpuSetColorWriteMask(device, 15);
  GpuSetCullMode(device, 0);
  GpuSetStencilEnable(device, 0);
  GpuSetBlendControl(device, 0, kAdditive);
  SetShaderStateCached(0, s.vertexShader, s.pixelShader);
  GuestStackFrame frame(sizeof(GpuViewport) + sizeof(GpuRect) + 16 * 3 + 32);
  GpuViewport& viewport = *Translate<GpuViewport>(frame.address());
  viewport = GpuViewport{0, 0, kCubeMapEdge, kCubeMapEdge, 1.0f, 0.0f};
  GpuSetViewport(device, &viewport);
  GpuRect& scissor = *Translate<GpuRect>(frame.address() + sizeof(GpuViewport));
  scissor = GpuRect{0, 0, static_cast<s32>(kCubeMapEdge), static_cast<s32>(kCubeMapEdge)};
  GpuSetScissorRect(device, &scissor);
  // Offsets in this area follow the registers, 16 bytes each: c3 at 48 and c4 at 64. The colour
  // scratch at 16 does not collide, since c0 to c2 are uploaded from faceBasis.
  const u32 constants = frame.address() + sizeof(GpuViewport) + sizeof(GpuRect);
  const u32 colour = constants + 16;

  const RenderView* v = r.owner != 0u ? Translate<RenderView>(r.owner) : nullptr;
  f32 m = 0.0f;
  if (v != nullptr) {
    ForLeadingLights(*v, [&](const RenderViewEntry& e) {
      const f32 scaled = MaterialParams::GetScaledFloat(e.record, e.instance);
      if (scaled > m) {
        m = scaled;
      }
    });
  }
  // With no light above 0 the faces stay cleared: 1 / 0 would paint
  // infinities.
  const bool lit = m > 0.0f;
  const f32 reciprocal = lit ? 1.0f / m : 0.0f;
  const u32 texture = r.textureData != 0u ? tol::memory::HostToGuest(&r.texture) : 0u;
  for (u32 f = 0; f < 6; ++f) {
    GpuSetRenderTargetThunk(device, 0, s.surface);
    GpuClear(device, 0, 0, kClearColour, 0, 1.0f, 0);
    GpuSetShaderFloatConstants(device, 0, tol::memory::HostToGuest(&s.faceBasis[f][0][0]), 3,
                               GpuConstantGroupDirtyBit(0));
    if (lit && v != nullptr) {
      ForLeadingLights(*v, [&](const RenderViewEntry& e) {
        MaterialParams::GetVector4(colour, e.record, e.instance);
        // The fourth component scales the whole vector, itself included. With m = 4, a colour of
        // (0.5, 0.25, 0, 2) has scale 2 * 0.25 = 0.5 and becomes (0.25, 0.125, 0, 1).
        const f32 scale = Load<f32>(colour + 12) * reciprocal;
        for (u32 c = 0; c < 4; ++c) {
          Store<f32>(constants + 16 * 3 + 4 * c, Load<f32>(colour + 4 * c) * scale);
        }
        f32 d[3] = {0.0f, 0.0f, 0.0f};
        if (e.nodeMatrix != 0u) {
          for (u32 c = 0; c < 3; ++c) {
            d[c] = Load<f32>(e.nodeMatrix + 32 + 4 * c);
          }
        }
        // The direction is the matrix's third row, brought to length 1: (0, 3, 4) has length 5 and
        // becomes (0, 0.6, 0.8). A missing matrix or zero row gives a zero direction without
        // dividing by 0; the shader's dot product is then 0, and with a positive exponent the
        // light adds nothing.
        const f32 length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const f32 k = length > 0.0f ? 1.0f / length : 0.0f;
        const u32 c4 = constants + 16 * 4;
        Store<f32>(c4, d[0] * k);
        Store<f32>(c4 + 4, d[1] * k);
        Store<f32>(c4 + 8, d[2] * k);
        Store<f32>(c4 + 12, r.slotParameter);
        // The two registers straddle a group boundary, c3 in group 0 and c4 in group 1, so both
        // dirty bits are passed.
        GpuSetShaderFloatConstants(device, 3, constants + 16 * 3, 2,
                                   GpuConstantGroupDirtyBit(0) | GpuConstantGroupDirtyBit(1));
        // A rectangle list takes three vertices per rectangle, so the quad's fourth corner is not
        // read by this draw.
        GpuDrawPrimitiveFromMemory(device, kRectangleList, 3, tol::memory::HostToGuest(&s.quad[0][0]), 8);
      });
    }
    // Has to happen before the next face clears the shared surface. Unlit faces are resolved as
    // well, which replaces whatever an earlier owner left in the texture.
    if (texture != 0) {
      GpuResolve(device, 0, 0, texture, 0, 0, f, 0, 1.0f, 0, 0);
    }
  }
  r.pending = 0;
  GpuSetDepthTestEnable(device, 1);
  GpuSetDepthWriteEnable(device, 1);
  GpuSetCullMode(device, 2);
}

void RenderDynamicCubeMaps() {
  CubeMapPool& pool = g_pool.get();
  // Removed views go first because the reset below follows owner addresses. A dropped record is
  // not handed back: count stays as it is, and the record is claimed again only after numbering
  // restarts.
  CubeMapState& s = g_state.get();
  // Views taken out of the list are freed after this: their records go.
  for (u32 view = RenderViewList::RemovedViews(); view != 0; view = Translate<RenderView>(view)->next) {
    for (CubeMapRecord& r : pool.records) {
      if (r.owner == view) {
        r.owner = 0;
        r.pending = 0;
      }
    }
  }
  if (s.resetRequest != 0) {
    for (const CubeMapRecord& r : pool.records) {
      if (r.owner != 0u) {
        for (u8& slot : Translate<RenderView>(r.owner)->constantSlots) {
          slot = RenderView::kNoSlot;
        }
      }
    }
    s.resetRequest = 0;
  }
  for (u32 i = 0; i < pool.count && i < kCubeMapCount; ++i) {
    if (Record(i).pending != 0u && Record(i).owner != 0u) {
      RenderCubeMap(i);
    }
  }
  // Painting and the sampler changes below are followed by a fresh start: the next bind sets its
  // texture again even if the index is the same.
  s.lastBound = -1;
  const u32 device = DrawDevice();
  if (device != 0) {
    SetClampFields(*Translate<GpuDevice>(device), kCubeMapSampler);
  }
  GpuSetSamplerMaxAnisotropy(device, kCubeMapSampler, 1);
  GpuSetSamplerMinFilter(device, kCubeMapSampler, 1);
  GpuSetSamplerMagFilter(device, kCubeMapSampler, 1);
  if (device != 0) {
    GpuDevice& d = *Translate<GpuDevice>(device);
    // The mip filter is the two-bit field at bit 23 of the fourth fetch word. Like the clamp
    // fields it is written directly, which needs a device and the dirty bit.
    be<u32>& w3 = d.fetchConstants[kCubeMapSampler].words[3];
    w3 = (w3 & ~(3u << 23)) | (kLinearMips << 23);
    d.fetchConstantDirty = d.fetchConstantDirty | GpuFetchSlotDirtyBit(kCubeMapSampler);
  }
}
