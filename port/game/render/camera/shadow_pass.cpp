/*
 * Makes the cascaded shadow map, draws the casters' depth into it slice by slice and binds it for
 * the receivers. The state is one ShadowMap record and one ShadowTuning record in guest memory.
 * Create fills in the texture and surface handles only after every allocation has succeeded, and
 * the pass draws nothing while one of them is zero. The slices share one depth surface, so each is
 * cleared, drawn and resolved before the next begins. After the slices the pass writes what
 * receivers need: split ends, split ratios and the light.
 */
#include "port/game/render/camera/shadow_pass.h"

#include <limits>

#include "kit/host/logging.h"
#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/memory/alloc_attributes.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/resources/render_resource.h"

namespace {

ShadowTuning MakeTuning() {
  // Value initialisation matters: whatever is not assigned below stays zero, such as the clear
  // colour, the first three focus components and the fourth component of the default light.
  ShadowTuning t{};
  // The matrix multiplies row vectors, so the offsets sit in the last row. Clip x -1 gives -1 *
  // 0.5 + 0.5 = 0 and x 1 gives 1; y is negated because texture rows run downwards, so y 1 gives 0
  // and y -1 gives 1.
  const f32 bias[4][4] = {{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}};
  for (u32 r = 0; r < 4; ++r)
    for (u32 c = 0; c < 4; ++c) t.bias[r][c] = bias[r][c];
  const f32 big = std::numeric_limits<f32>::max();
  for (u32 i = 0; i < 4; ++i) {
    t.centreFactor[i] = 0.5f;
    t.overviewOffset[i] = i < 3 ? 100.0f : 0.0f;
    t.lightOffset[i] = i < 3 ? 100.0f : 0.0f;
    // Starting the maximum at the lowest float and the minimum at the highest lets the first point
    // replace both.
    t.boundsMaximumStart[i] = -big;
    t.boundsMinimumStart[i] = big;
  }
  t.focus[3] = 1.0f;
  t.receiverConstant[0] = 1.0f / 1024.0f;
  t.receiverConstant[1] = 1.0f / 1024.0f;
  t.defaultLight[0] = 0.0f;
  t.defaultLight[1] = -1.0f;
  t.defaultLight[2] = -0.5f;
  t.k0 = 0.0f;
  t.k1 = 1.0f;
  t.upZ = 0.0f;
  t.cornerLow = -1.0f;
  t.boxStart = big;
  t.boxEnd = -big;
  t.radiusScale = 1.0f;
  t.widthFactor = 2.0f;
  t.snapResolution = 1024.0f;
  t.snapStep = 1.0f / 1024.0f;
  t.halfFactor = 0.5f;
  t.nearFraction = 0.0f;
  t.overviewSide = 200.0f;
  t.overviewNear = 0.0f;
  t.cropSide = 2.0f;
  t.cropFar = 400.0f;
  t.depthExtension = 50.0f;
  t.cropOffset = -0.5f;
  return t;
}

GuestGlobal<ShadowMap> g_shadow_map("ShadowMap");
GuestGlobal<ShadowTuning> g_tuning("ShadowTuning", MakeTuning());
GuestGlobal<u8> g_light_view_selector("LightViewSelector");
GuestGlobal<u8> g_missing_map_logged("ShadowMapMissingLogged");

void Note(const char* name) { tol::system::CallLog::Record(name); }

constexpr u32 kClearDepth = 16;
constexpr u32 kResolveDepth = 4;
constexpr u32 kGreaterEqual = 6;
constexpr u32 kAllChannels = 15;

// The pinned light of the current view, 0 when there is none or its node
// lies outside its instance.
u32 PinnedEntry() {
  const u32 view = CurrentRenderView();
  if (view == 0 || Translate<RenderView>(view)->pinnedFirst == 0) {
    return 0;
  }
  return view + offsetof(RenderView, entries);
}

}  // namespace

ShadowMap& GlobalShadowMap() { return g_shadow_map.get(); }
u32 ShadowMapAddress() { return g_shadow_map.address(); }
ShadowTuning& ShadowTuningValues() { return g_tuning.get(); }
u32 ShadowTuningAddress() { return g_tuning.address(); }
u8& LightViewSelector() { return g_light_view_selector.get(); }

void ShadowLightVector(f32 out[4]) {
  const be<f32>* source = g_tuning.get().defaultLight;
  if (const u32 entry = PinnedEntry(); entry != 0) {
    const RenderViewEntry& e = *Translate<RenderViewEntry>(entry);
    const u32 node = Load<u32>(u32{e.record} + light_record::kNodeIndex);
    const u32 definition = e.instance != 0u ? u32{RenderInstance::At(e.instance).definition} : 0u;
    // A missing instance or definition counts as zero nodes, so the range test below fails for
    // every index. With two nodes, indices 0 and 1 pass and 2 falls back to the default light.
    const u32 nodes = definition != 0 ? u32{Translate<RenderResource>(definition)->nodeCount} : 0u;
    if (node < nodes && e.nodeMatrix != 0u) {
      source = Translate<be<f32>>(u32{e.nodeMatrix} + 32);
    } else {
      TOL_LOG_WARN(RenderLog(), "shadow light {:08X}: node {} is not one of its instance's {} nodes", u32{e.record},
                   node, nodes);
    }
  }
  for (u32 i = 0; i < 4; ++i) out[i] = source[i];
}

void RenderShadowMapPass(u32 camera, u32 layer) {
  ShadowMap& map = GlobalShadowMap();
  if (map.shadowTexture == 0u || map.colourSurface == 0u || map.depthSurface == 0u) {
    // Until the shadow map is created the skipped pass records its call, so
    // the frame's order stays checkable.
    Note("RenderShadowMapPass");
    if (g_missing_map_logged.get() == 0) {
      g_missing_map_logged.get() = 1;
      TOL_LOG_INFO(RenderLog(), "no shadow map: the shadow pass draws nothing");
    }
    return;
  }
  const ShadowTuning& t = g_tuning.get();
  const u32 device = DeviceInstance().get();
  GuestStackFrame frame(64 + sizeof(GpuViewport) + 32);
  // Rounded up to 16 bytes, for example 0x1004 to 0x1010. Rounding costs at most 15 bytes and the
  // clear colour and scratch take 80, so the frame's 96 bytes besides the viewport are enough.
  const u32 locals = (frame.address() + 15) & ~15u;
  const u32 clear_colour = locals;
  const u32 scratch = locals + 16;
  const u32 viewport = scratch + 64;
  tol::memory::Copy(clear_colour, g_tuning.address() + offsetof(ShadowTuning, clearColour), 16);

  GpuSetRenderTargetThunk(device, 0, map.colourSurface);
  GpuSetDepthStencilSurface(device, map.depthSurface);
  GpuViewport& v = *Translate<GpuViewport>(viewport);
  // Depth runs from 1 at the near end to 0 at the far end, which is why the clear below uses 0 and
  // the depth test keeps greater or equal values.
  v = GpuViewport{0, 0, map.width, map.height, t.k1, t.k0};
  GpuSetViewport(device, &v);
  GpuSetColorWriteMask(device, 0);
  GpuSetClipPlaneEnable(device, 0);
  u32 slices = 3;
  if (map.allSlices != 0) {
    // The request is used up here: later passes stop at slice 2 until the flag is set again.
    map.allSlices = 0;
    slices = ShadowMap::kSliceCount;
  }
  for (u32 slice = 0; slice < slices; ++slice) {
    GpuSetDeviceModeFlag(device, 0);
    GpuSetAlphaTestEnable(device, 1);
    GpuSetDepthTestEnable(device, 1);
    GpuSetDepthWriteEnable(device, 1);
    GpuSetDepthFunc(device, kGreaterEqual);
    if (LightViewSelector() == 0) {
      ShadowMap::SetupLightViewA(slice, camera);
    } else {
      ShadowMap::SetupLightViewB(slice, camera, scratch);
      // Set-up A stores the slice's matrices itself; set-up B only changes the cache, so this call
      // must follow it and come before the next slice overwrites the cache.
      ShadowMap::ComputeTextureMatrix(slice);
    }
    GpuClear(device, 0, 0, kClearDepth, 0, t.k0, 0);
    // The casters' draw takes the layer; the slice is not its business.
    DrawShadowCasters(GameAppInstance(), layer);
    GpuResolve(device, kResolveDepth, 0, map.shadowTexture, 0, 0, slice, clear_colour, t.k0, 0, 0);
  }
  GpuSetColorWriteMask(device, kAllChannels);

  const ShadowSplitSettings& s = ShadowSplits();
  const f32 s0 = s.values[0], s1 = s.values[1], s2 = s.values[2], s3 = s.values[3];
  // Split lengths 1, 2, 4, 8 give the running ends 3, 7 and 15, without the camera's near
  // distance. The ratios below compare slice 0's length with those of slices 1 and 2: 2 / 4 and 2
  // / 8.
  const f32 e0 = s0 + s1;
  const f32 e1 = e0 + s2;
  const f32 e2 = e1 + s3;
  f32 light[4];
  if (const u32 entry = PinnedEntry(); entry != 0) {
    const u32 record = Translate<RenderViewEntry>(entry)->record;
    for (u32 i = 0; i < 4; ++i) light[i] = Load<f32>(record + light_record::kShadowVector + 4 * i);
  } else {
    for (u32 i = 0; i < 4; ++i) light[i] = t.defaultLight[i];
  }
  const f32 vectors[4][4] = {
      {t.receiverConstant[0], t.receiverConstant[1], t.receiverConstant[2], t.receiverConstant[3]},
      {e0, e1, e2, t.k0},
      {t.k1, s1 / s2, s1 / s3, t.k1},
      {light[0], light[1], light[2], light[3]},
  };
  for (u32 r = 0; r < 4; ++r)
    for (u32 c = 0; c < 4; ++c) map.receiverParameters[r][c] = vectors[r][c];
}

u32 BindShadowMapTexture() {
  Note("BindShadowMapTexture");
  const u32 device = DeviceInstance().get();
  const u32 texture = GlobalShadowMap().shadowTexture;
  if (texture == 0) {
    // Without a shadow map nothing may sample a stale texture here.
    GpuSetTexture(device, kShadowMapSampler, 0, GpuFetchSlotDirtyBit(kShadowMapSampler));
    return ShadowMapAddress();
  }
  // The slot's own fields are written only on a real device record.
  GpuDevice* d = device != 0 ? Translate<GpuDevice>(device) : nullptr;
  if (d != nullptr) {
    be<u32>* fetch = d->fetchConstants[kShadowMapSampler].words;
    for (const u32 shift : {kShadowClampShiftU, kShadowClampShiftV, kShadowClampShiftW}) {
      // Each field is three bits wide and is cleared before it is set. The three together turn
      // bits 10 to 18 into 0x24800; the other bits of the word are kept.
      fetch[0] = (fetch[0] & ~(7u << shift)) | (kShadowClamp << shift);
      d->fetchConstantDirty = d->fetchConstantDirty | GpuFetchSlotDirtyBit(kShadowMapSampler);
    }
  }
  GpuSetSamplerMagFilter(device, kShadowMapSampler, 0);
  GpuSetSamplerMinFilter(device, kShadowMapSampler, 0);
  if (d != nullptr) {
    be<u32>& word3 = d->fetchConstants[kShadowMapSampler].words[3];
    word3 = word3 & ~(3u << kShadowMipFilterShift);
    d->fetchConstantDirty = d->fetchConstantDirty | GpuFetchSlotDirtyBit(kShadowMapSampler);
  }
  GpuSetTexture(device, kShadowMapSampler, texture, GpuFetchSlotDirtyBit(kShadowMapSampler));
  return ShadowMapAddress();
}

void ShadowMap::Create() {
  Note("ShadowMap::Create");
  ShadowMap& map = GlobalShadowMap();
  map.width = kShadowMapEdge;
  map.height = kShadowMapEdge;
  const u32 header = AllocateMemory(sizeof(GpuTextureHeader));
  if (header == 0) {
    TOL_LOG_ERROR(RenderLog(), "No memory for the shadow map's texture header; no shadows");
    return;
  }
  const u32 size = GpuInitArrayTextureHeader(kShadowMapEdge, kShadowMapEdge, kSliceCount, 1, 0, kShadowMapDepthFormat,
                                             0, 0, ~0u, 0, header, 0, 0);
  const u32 texels = size != 0 ? AllocateWithAttributes(size, kShadowMapTexelAttributes) : 0u;
  if (texels == 0) {
    TOL_LOG_ERROR(RenderLog(), "No memory for the shadow map's {} bytes of texels; no shadows", size);
    FreeMemory(header);
    return;
  }
  GpuRelocateResourceHeader(header, texels);
  GpuSurfaceParameters place{};
  const u32 colour = GpuCreateSurface(kShadowMapEdge, kShadowMapEdge, kShadowMapColourFormat, 0, &place);
  if (colour == 0) {
    TOL_LOG_ERROR(RenderLog(), "No colour surface for the shadow map; no shadows");
    return;
  }
  // The depth surface starts where the colour surface ends. The offset counts tiles, so the size
  // in bytes is divided by a tile's bytes; both surfaces are bound at once and must not overlap.
  place.edramOffset = Translate<GpuSurface>(colour)->edramSize.value() / kGpuEdramTileBytes;
  const u32 depth = GpuCreateSurface(kShadowMapEdge, kShadowMapEdge, kShadowMapDepthFormat, 0, &place);
  if (depth == 0) {
    TOL_LOG_ERROR(RenderLog(), "No depth surface for the shadow map; no shadows");
    return;
  }
  // The handles reach the record only here, because the pass and the binding take a non-zero
  // handle to mean that the map is usable.
  map.shadowTexture = header;
  map.colourSurface = colour;
  map.depthSurface = depth;
  map.allSlices = 1;
}

LayerHook<void(u32, u32)>& DrawShadowCastersHook() {
  // Built on first use, so an installer that runs during static initialisation in another file
  // finds it ready whatever the order.
  static LayerHook<void(u32, u32)> hook;
  return hook;
}
