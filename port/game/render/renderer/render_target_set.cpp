/*
 * Creates, fills, resolves, shows and releases groups of EDRAM surfaces together with the textures
 * they resolve into, all handled by 32-bit guest address. Creation looks the requested size up in
 * a table of tiling layouts, or computes a one-tile layout, and places depth behind colour in
 * EDRAM. A frame runs Begin, the drawing, End and then Present, which shows the colour texture End
 * resolved into. Begin and End both go by the set's own layout, so it must not change between
 * them. Parts that could not be made stay 0 in their slots.
 */
#include "port/game/render/renderer/render_target_set.h"

#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/alloc_attributes.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/core/system/video_device.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Read whenever a set is created. A set keeps its own copy of the row it took, so replacing rows
// here does not alter existing sets.
GuestGlobal<std::array<TilingLayout, kTilingLayoutRows>> g_tiling_layouts("TilingLayoutTable");
// The clear colour of tiled targets, four floats.
GuestGlobal<std::array<be<f32>, 4>> g_tiling_clear_colour("TilingClearColour");

// 55 is one past the last index, so it cannot be mistaken for a real row.
constexpr u32 kNoRow = kTilingLayoutRows;

u32 Device() { return DeviceInstance().get(); }

}  // namespace

std::array<TilingLayout, kTilingLayoutRows>& TilingLayoutTable() { return g_tiling_layouts.get(); }

u32 FindTilingLayout(u32 width, u32 height, u32 sample_count) {
  // Only a count of exactly 2 asks for two-sample rows. A request for 1280 x 720 at four samples
  // becomes mode 0 and finds the one-sample row.
  u32 mode = sample_count == 2 ? 1 : 0;
  const auto& table = TilingLayoutTable();
  for (u32 row = 0; row < kTilingLayoutRows; ++row) {
    if (table[row].width == width && table[row].height == height && table[row].multisampleMode == mode) {
      return row;
    }
  }
  return kNoRow;
}

u32 InstallTilingLayouts(std::span<const TilingLayout> rows) {
  auto& table = TilingLayoutTable();
  std::memset(static_cast<void*>(table.data()), 0, sizeof(table));
  u32 taken = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TilingLayout& row = rows[i];
    // A refused row leaves its slot zeroed instead of moving later rows up: with row 3 refused,
    // row 4 still lands at index 4.
    if (i >= kTilingLayoutRows || row.tileCount > kMaxTiles) {
      TOL_LOG_WARN(RenderLog(),
                   "Tiling layout {} ({} x {}, {} tiles) refused: the table holds {} rows of at most {} tiles", i,
                   u32{row.width}, u32{row.height}, u32{row.tileCount}, kTilingLayoutRows, kMaxTiles);
      continue;
    }
    table[i] = row;
    ++taken;
  }
  return taken;
}

std::span<const TilingLayout> PortTilingLayouts() {
  // Built on the first call and kept until the program ends, so the returned span stays valid.
  static const std::array<TilingLayout, 2> rows = [] {
    std::array<TilingLayout, 2> r{};
    r[0].width = 1280;
    r[0].height = 720;
    r[0].multisampleMode = 0;
    r[0].further = 2;
    r[0].tileCount = 1;
    r[0].tiles[0] = {0, 0, 1280, 720};
    r[1].width = 1280;
    r[1].height = 720;
    r[1].multisampleMode = 1;
    r[1].further = 2;
    r[1].tileCount = 2;
    // Create sizes the surfaces from tile 0 alone, so the taller tile has to come first: 384 lines
    // here, 336 in the second.
    r[1].tiles[0] = {0, 0, 1280, 384};
    r[1].tiles[1] = {0, 384, 1280, 720};
    return r;
  }();
  return rows;
}

namespace {

// A fresh record, or 0 (with a log line).
u32 NewTextureRecord(const char* what) {
  const u32 record = AllocateMemory(sizeof(TextureRecord));
  if (record == 0) {
    TOL_LOG_WARN(RenderLog(), "No memory for the record of a {}", what);
  }
  return record;
}

// The texels of a fresh record whose header answered `size`; 0 (the record
// freed, a log line) when there are none.
u32 TexelsFor(u32 record, u32 size, u32 attributes, const char* what) {
  // A size of 0 means the header could not be described; no allocation is tried and the failure
  // path below runs.
  const u32 texels = size != 0 ? AllocateWithAttributes(size, attributes) : 0u;
  if (texels == 0) {
    TOL_LOG_WARN(RenderLog(), "No texels for a {} of {} bytes; no texture", what, size);
    // The record is given back here, so a creator that gets 0 just returns and must not free it
    // again.
    FreeMemory(record);
  }
  return texels;
}

}  // namespace

u32 TextureRecord::Create(u32 width, u32 height, u32 format) {
  const u32 record = NewTextureRecord("texture");
  if (record == 0) {
    return 0;
  }
  auto* r = Translate<TextureRecord>(record);
  r->offset = 0;
  // The header comes before the texels because its answer is the number of bytes to allocate. It
  // is pointed at them in a last step, once their address is known.
  const u32 size = GpuInitTextureHeader(width, height, 1, 0, format, 0, 0, 0, 0, Header(record), 0, 0);
  const u32 texels = TexelsFor(record, size, kTextureTexelAttributes, "texture");
  if (texels == 0) {
    return 0;
  }
  r->texels = texels;
  GpuRelocateResourceHeader(Header(record), texels);
  return record;
}

u32 TextureRecord::CreateOver(u32 width, u32 height, u32 format, u32 data) {
  const u32 record = NewTextureRecord("texture over given texels");
  if (record == 0) {
    return 0;
  }
  auto* r = Translate<TextureRecord>(record);
  r->offset = 0;
  // The size serves just as a success test and is not compared with the memory at `data`, which
  // the caller must make large enough.
  if (GpuInitTextureHeader(width, height, 1, 0, format, 0, 0, 0, 0, Header(record), 0, 0) == 0) {
    TOL_LOG_WARN(RenderLog(), "A texture of {} x {} in format {:08X} cannot be described; no texture", width, height,
                 format);
    FreeMemory(record);
    return 0;
  }
  // Leaving 0 here is what makes Destroy free the record alone; the data address lives in the
  // header. The caller must keep that memory alive while the texture is in use.
  r->texels = 0;
  GpuRelocateResourceHeader(Header(record), data);
  return record;
}

// guest 0x8240BEB0: the small cube texture of the frame's cube target.
u32 TextureRecord::CreateCube() {
  const u32 record = NewTextureRecord("cube texture");
  if (record == 0) {
    return 0;
  }
  // Word 0 is left as the allocator gave it.
  auto* r = Translate<TextureRecord>(record);
  const u32 size =
      GpuInitCubeTextureHeader(kCubeTextureEdge, 1, 0, kBackBufferFormat, 0, 1, 0, 0xFFFFFFFF, Header(record), 0, 0);
  const u32 texels = TexelsFor(record, size, kCubeTextureTexelAttributes, "cube texture");
  if (texels == 0) {
    return 0;
  }
  r->texels = texels;
  GpuRelocateResourceHeader(Header(record), texels);
  return record;
}
GUEST_FUNCTION(0x8240BEB0, TextureRecord::CreateCube);

void TextureRecord::Destroy(u32 record) {
  if (record == 0) {
    return;
  }
  // Read before the record is freed, since the address lives inside it.
  u32 texels = Translate<TextureRecord>(record)->texels;
  if (texels != 0) {
    FreeWithAttributes(texels, kTextureTexelAttributes);
  }
  FreeMemory(record);
}

u32 TextureRecord::Relocate(u32 record, u32 main_base, u32 physical_base) {
  auto* r = Translate<TextureRecord>(record);
  const u32 data = r->texels + physical_base;
  HoldingAllocation main_block;
  HoldingAllocation physical_block;
  // Both checks finish before the first write, which is what leaves a refused record unchanged.
  // The record must fit with all its 60 bytes; for the data just the first byte is tested.
  if (!FindHoldingAllocation(main_base, &main_block) || !main_block.Holds(record, sizeof(TextureRecord)) ||
      !FindHoldingAllocation(physical_base, &physical_block) || !physical_block.Holds(data, 1)) {
    TOL_LOG_WARN(RenderLog(),
                 "Texture record {:08X} refused: it or its data at offset {:08X} from {:08X} lies outside the blocks "
                 "of its bases",
                 record, u32{r->texels}, physical_base);
    return 0;
  }
  // The bases are added in place, so a record goes through this once. Stored words 0x20 and 0x400
  // become main_base + 0x20 and physical_base + 0x400.
  r->offset = r->offset + main_base;
  r->texels = data;
  GpuRelocateResourceHeader(Header(record), data);
  return record;
}
GUEST_FUNCTION(orv::addr::kTextureRecordRelocate, TextureRecord::Relocate);

// An answer of 0 can mean no record or a refused one.
u32 TextureRecord::RelocateIfPresent(u32 record, u32 main_base, u32 physical_base) {
  return record != 0 ? Relocate(record, main_base, physical_base) : 0u;
}
GUEST_FUNCTION(orv::addr::kTextureRecordRelocateIfPresent, TextureRecord::RelocateIfPresent);

u32 TextureRecord::GetWidth(u32 record) {
  GpuTextureDesc desc{};
  GpuGetTextureDesc(Header(record), 0, &desc);
  return desc.width;
}

u32 TextureRecord::GetHeight(u32 record) {
  GpuTextureDesc desc{};
  GpuGetTextureDesc(Header(record), 0, &desc);
  return desc.height;
}

void TextureRecord::Nothing(u32 /*record*/) {}
GUEST_FUNCTION(orv::addr::kTextureRecordNothing, TextureRecord::Nothing);

// On success the holder takes over the record. Without memory the record remains the caller's to
// destroy.
u32 TextureHolder::Create(u32 texture) {
  const u32 holder = AllocateMemory(sizeof(TextureHolder));
  if (holder != 0) {
    Init(holder, texture);
  }
  return holder;
}

void TextureHolder::Init(u32 holder, u32 texture) {
  auto* h = Translate<TextureHolder>(holder);
  h->word0 = 0;
  h->texture = texture;
}

// Moves the pointer to the record, not the record's own words; those need TextureRecord::Relocate.
void TextureHolder::Relocate(u32 holder, u32 main_base) {
  auto* h = Translate<TextureHolder>(holder);
  h->texture = h->texture + main_base;
}
GUEST_FUNCTION(orv::addr::kTextureHolderRelocate, TextureHolder::Relocate);

void TextureHolder::RelocateIfPresent(u32 holder, u32 main_base) {
  // Adding the base to an empty slot would make it look like a record, which Destroy would then
  // follow.
  if (holder != 0 && Translate<TextureHolder>(holder)->texture != 0u) {
    Relocate(holder, main_base);
  }
}
GUEST_FUNCTION(orv::addr::kTextureHolderRelocateIfPresent, TextureHolder::RelocateIfPresent);

void TextureHolder::Destroy(u32 holder_pointer) {
  const u32 holder = Load<u32>(holder_pointer);
  if (holder == 0) {
    return;
  }
  // The record goes first because its address is read from the holder.
  TextureRecord::Destroy(Translate<TextureHolder>(holder)->texture);
  FreeMemory(holder);
  Store<u32>(holder_pointer, 0);
}

u32 TextureHolder::AnswerThree(u32 /*holder*/) { return 3; }
GUEST_FUNCTION(orv::addr::kTextureHolderAnswerThree, TextureHolder::AnswerThree);
s32 TextureHolder::AnswerMinusOne(u32 /*holder*/) { return -1; }
GUEST_FUNCTION(orv::addr::kTextureHolderAnswerMinusOne, TextureHolder::AnswerMinusOne);

// Fills memory the caller owns and answers its address even when parts are missing, so success has
// to be read from the slots. The slots are zeroed without releasing what they held; a set in use
// must go through ReleaseSurfaces first.
u32 RenderTargetSet::Create(u32 set, u32 width, u32 height, u32 sample_count, u8 create_depth, u8 bind_depth,
                            u8 clear_depth, u8 resolve_depth, u8 front_buffer_format, u32 colour_memory,
                            u32 depth_memory, u32 colour_format, u32 depth_format) {
  auto* s = Translate<RenderTargetSet>(set);
  s->colourSurface = 0;
  s->depthSurface = 0;
  s->colourTexture = 0;
  s->depthTexture = 0;
  s->clearColour = 0;
  u32 row = FindTilingLayout(width, height, sample_count);
  s->layoutIndex = row;
  s->bindDepth = bind_depth;
  s->clearDepth = clear_depth;
  s->resolveDepth = resolve_depth;
  // 0xFFFFFFFF asks for a default, and front_buffer_format matters only then.
  s->colourFormat =
      colour_format != 0xFFFFFFFFu ? colour_format : (front_buffer_format ? kFrontBufferFormat : kBackBufferFormat);
  s->depthFormat = depth_format != 0xFFFFFFFFu ? depth_format : kDepthStencilFormat;
  u32 bytes_per_pixel = GpuFormatBitsPerPixel(s->colourFormat) / 8;

  u32 surface_width;
  u32 surface_height;
  u32 colour_bytes;
  if (row != kNoRow) {
    s->layout = TilingLayoutTable()[row];
    const TileRect& first = s->layout.tiles[0];
    // Surfaces cover the first tile, not the whole target, with both sides rounded up to multiples
    // of 32: 720 gives (720 + 31) & ~31 = 736, while 384 stays 384.
    surface_width = (first.right - first.left + 31) & ~31u;
    surface_height = (first.bottom - first.top + 31) & ~31u;
    u32 mode = s->layout.multisampleMode;
    // Each mode step doubles the samples: 1280 x 384 x 4 bytes at mode 1 make 3932160 bytes.
    colour_bytes = mode < 3 ? surface_width * surface_height * bytes_per_pixel * (1u << mode) : 0;
  } else {
    // The computed layout ignores the requested sample count: the zeroed mode means one sample.
    // Its size is not rounded.
    std::memset(static_cast<void*>(&s->layout), 0, sizeof(s->layout));
    s->layout.width = width;
    s->layout.height = height;
    s->layout.further = 2;
    s->layout.tileCount = 1;
    s->layout.tiles[0] = {0, 0, width, height};
    surface_width = width;
    surface_height = height;
    colour_bytes = width * height * bytes_per_pixel;
  }
  u32 mode = s->layout.multisampleMode;

  GuestStackFrame frame(sizeof(GpuSurfaceParameters));
  auto* placement = frame.as<GpuSurfaceParameters>();
  *placement = {};
  s->colourSurface = GpuCreateSurface(surface_width, surface_height, s->colourFormat, mode, placement);
  if (create_depth) {
    // Depth starts at the first whole EDRAM tile behind colour. 100 x 100 x 4 = 40000 bytes are
    // 7.8 tiles of 5120, so it goes to tile 8; rounding down would make the two overlap.
    placement->edramOffset = (colour_bytes + kGpuEdramTileBytes - 1) / kGpuEdramTileBytes;
    s->depthSurface = GpuCreateSurface(surface_width, surface_height, s->depthFormat, mode, placement);
  }
  u32 layout_width = s->layout.width;
  u32 layout_height = s->layout.height;
  // Textures take the full layout size because all tiles resolve into one texture: at two samples
  // a 1280 x 384 surface feeds a 1280 x 720 texture.
  s->colourTexture = colour_memory
                         ? TextureRecord::CreateOver(layout_width, layout_height, s->colourFormat, colour_memory)
                         : TextureRecord::Create(layout_width, layout_height, s->colourFormat);
  if (create_depth) {
    if (resolve_depth) {
      s->depthTexture = depth_memory
                            ? TextureRecord::CreateOver(layout_width, layout_height, s->depthFormat, depth_memory)
                            : TextureRecord::Create(layout_width, layout_height, s->depthFormat);
    }
  } else {
    s->depthSurface = 0;
    s->depthTexture = 0;
    // Clears the flags in the set's copy; the table row keeps them.
    s->layout.tilingFlags = 0;
  }
  s->width = layout_width;
  s->height = layout_height;
  // The slots stay 0 and every later operation skips them; one line tells
  // which parts are missing.
  const bool no_colour = s->colourSurface == 0u || s->colourTexture == 0u;
  const bool no_depth = create_depth && (s->depthSurface == 0u || (resolve_depth && s->depthTexture == 0u));
  if (no_colour || no_depth) {
    TOL_LOG_WARN(RenderLog(),
                 "Render-target set {:08X} of {} x {} is incomplete: colour surface {:08X}, colour texture {:08X}, "
                 "depth surface {:08X}, depth texture {:08X}",
                 set, layout_width, layout_height, u32{s->colourSurface}, u32{s->colourTexture}, u32{s->depthSurface},
                 u32{s->depthTexture});
  }
  return set;
}

void RenderTargetSet::Begin(u32 set) {
  TOL_LOG_TRACE(RenderLog(), "begin render-target set {:08X}", set);
  auto* s = Translate<RenderTargetSet>(set);
  u32 device = Device();
  GpuSetRenderTarget(device, 0, s->colourSurface);
  // With bindDepth off, the device's current depth binding is left as it was.
  if (s->bindDepth) {
    GpuSetDepthStencilSurface(device, s->depthSurface);
  }
  u32 tiles = s->layout.tileCount;
  // End makes the same test on tileCount. The two must agree, or a tiling pass would be left open
  // or ended without a start.
  if (tiles >= 2) {
    GpuBeginTiling(device, s->layout.tilingFlags, tiles, tol::memory::HostToGuest(&s->layout.tiles[0]),
                   g_tiling_clear_colour.address(), 0.0f, 0);
  }
  GuestStackFrame frame(sizeof(GpuViewport));
  auto* viewport = frame.as<GpuViewport>();
  *viewport = {0, 0, s->layout.width, s->layout.height, 1.0f, 0.0f};
  GpuSetViewport(device, viewport);
  // Depth and stencil are cleared together or not at all: the flags are 0x3F with clearDepth and
  // 0x0F without. The clear comes last because it acts on what was bound above.
  u32 flags = kGpuClearColor | (s->clearDepth ? kGpuClearDepth | kGpuClearStencil : 0u);
  GpuClear(device, 0, 0, flags, s->clearColour, 0.0f, 0);
}

// Has to run while the depth surface is still bound. If the depth texture is missing, Header gives
// 0 and the resolve is issued without a destination.
void RenderTargetSet::ResolveDepth(u32 set) {
  auto* s = Translate<RenderTargetSet>(set);
  if (s->depthSurface != 0u && s->bindDepth && s->resolveDepth) {
    GpuResolve(Device(), 0x14, 0, TextureRecord::Header(s->depthTexture), 0, 0, 0, 0, 0.0f, 0, 0);
  }
}

void RenderTargetSet::End(u32 set) {
  TOL_LOG_TRACE(RenderLog(), "end render-target set {:08X}", set);
  auto* s = Translate<RenderTargetSet>(set);
  u32 device = Device();
  u32 colour = TextureRecord::Header(s->colourTexture);
  if (s->layout.tileCount >= 2) {
    // With a depth resolve, both resolves are issued inside the tiling pass, which then ends
    // without a texture. Otherwise the end of the pass is given the colour texture and no separate
    // resolve is made.
    if (s->depthSurface != 0u && s->bindDepth && s->resolveDepth) {
      GpuResolve(device, 0, 0, colour, 0, 0, 0, 0, 0.0f, 0, 0);
      ResolveDepth(set);
      GpuEndTiling(device, 0, 0, 0, 0, 0.0f, 0, 0);
    } else {
      GpuEndTiling(device, 0, 0, colour, 0, 0.0f, 0, 0);
    }
  } else {
    GpuResolve(device, 0x100, 0, colour, 0, 0, 0, 0, 0.0f, 0, 0);
    ResolveDepth(set);
  }
  // Unbinding follows the resolves, which read the bound surfaces.
  GpuSetRenderTarget(device, 0, 0);
  if (s->depthSurface != 0u && s->bindDepth) {
    GpuSetDepthStencilSurface(device, 0);
  }
}
// The script instances' render-target hook ends the pending set through this.
const LayerHookInstaller<void(u32)> g_end_hook(EndRenderTargetSetHook(), &RenderTargetSet::End);

void RenderTargetSet::ReleaseSurfaces(u32 set) {
  auto* s = Translate<RenderTargetSet>(set);
  // Slots a failed creation or an earlier release left at 0 are skipped.
  for (be<u32>* surface : {&s->colourSurface, &s->depthSurface}) {
    if (*surface != 0u) GpuResource::Release(*surface);
  }
  for (be<u32>* texture : {&s->colourTexture, &s->depthTexture}) {
    if (*texture != 0u) TextureRecord::Destroy(*texture);
  }
  // Zeroed slots turn a second call into a no-op and keep later steps from using freed addresses.
  s->colourSurface = 0;
  s->depthSurface = 0;
  s->colourTexture = 0;
  s->depthTexture = 0;
}

// Belongs after End, which fills the colour texture. The display size is read at each call, so a
// changed mode applies from the next present.
void RenderTargetSet::Present(u32 set) {
  const auto* s = Translate<RenderTargetSet>(set);
  GuestStackFrame frame(sizeof(GpuPresentRect));
  auto* rect = frame.as<GpuPresentRect>();
  *rect = {0, 0, s->layout.width, s->layout.height, VideoModeCopy()->display_width, VideoModeCopy()->display_height, 0};
  GpuPresent(Device(), TextureRecord::Header(s->colourTexture), rect);
}

void RenderTargetSet::Clear(u32 set) {
  // The set just decides whether depth is included; the clear hits whatever is bound. Unlike
  // Begin, it uses colour 0 instead of clearColour and leaves stencil alone.
  const u32 flags = kGpuClearColor | (Translate<RenderTargetSet>(set)->depthSurface != 0u ? kGpuClearDepth : 0u);
  GpuClear(Device(), 0, 0, flags, 0, 0.0f, 0);
}

void ClearColorTargets(u32 colour) { GpuClear(Device(), 0, 0, kGpuClearColor, colour, 0.0f, 0); }

void ClearDepthTarget() { GpuClear(Device(), 0, 0, kGpuClearDepth, 0, 0.0f, 0); }

void RenderTargetSet::NothingA() {}
void RenderTargetSet::NothingB() {}
