#pragma once

// Render-target sets: a colour surface and an optional depth surface in
// EDRAM with the textures they are resolved into, and the tiling layout.
// All drawing between Begin and End lands in the set.

#include <array>
#include <span>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct TileRect {
  be<u32> left;
  be<u32> top;
  be<u32> right;
  be<u32> bottom;
};

struct TilingLayout {
  be<u32> width;            // +0
  be<u32> height;           // +4
  be<u32> multisampleMode;  // +8: 0 one sample, 1 two, 2 four
  be<u32> tilingFlags;      // +12
  be<u32> further;          // +16
  be<u32> tileCount;        // +20: predicated tiling from 2 tiles on
  TileRect tiles[15];       // +24
};
static_assert(sizeof(TilingLayout) == 264);

inline constexpr u32 kTilingLayoutRows = 55;
inline constexpr u32 kMaxTiles = 15;

// A texture the renderer owns: a word, the runtime's 52-byte texture
// header (what resolves and presents are given), the owned texel memory.
struct TextureRecord {
  be<u32> offset;  // +0
  u8 header[52];   // +4: GpuTextureHeader
  be<u32> texels;  // +56: 0 when the texels are the caller's

  u32 address() const { return tol::memory::HostToGuest(this); }
  static u32 Header(u32 record) { return record ? record + 4 : 0; }
  // The creators answer 0, with a log line, when the record, the header
  // or the texels cannot be had; nothing is left allocated then.
  static u32 Create(u32 width, u32 height, u32 format);
  static u32 CreateOver(u32 width, u32 height, u32 format, u32 data);
  // A 64 x 64 cube of one level in kBackBufferFormat, zero-filled.
  static u32 CreateCube();
  static void Destroy(u32 record);
  // A loaded record: +0 by the main base, +56 by the physical base, the
  // header given its data. The record must lie in the allocation that
  // holds the main base and its data start in the one that holds the
  // physical base; a record that does not is left as it is, with a log
  // line, and the answer is 0.
  static u32 Relocate(u32 record, u32 main_base, u32 physical_base);
  static u32 RelocateIfPresent(u32 record, u32 main_base, u32 physical_base);
  // Level 0's size.
  static u32 GetWidth(u32 record);
  static u32 GetHeight(u32 record);
  // The texture type's operation that does nothing.
  static void Nothing(u32 record);
};
static_assert(sizeof(TextureRecord) == 60);
inline constexpr u32 kCubeTextureEdge = 64;
inline constexpr u32 kCubeTextureTexelAttributes = 0xF0004000;

// A 24-byte holder of a texture record: a word set to 0, the record.
struct TextureHolder {
  be<u32> word0;    // +0
  be<u32> texture;  // +4
  u8 unused[16];

  // A holder from the global allocator, 0 without memory.
  static u32 Create(u32 texture);
  static void Init(u32 holder, u32 texture);
  static void Relocate(u32 holder, u32 main_base);
  // Nothing for a null holder or a holder without a record.
  static void RelocateIfPresent(u32 holder, u32 main_base);
  // Destroys the held record and the holder and clears the pointer at
  // `holder_pointer`; nothing when it holds 0.
  static void Destroy(u32 holder_pointer);
  // The two constant operations of the holders' tables.
  static u32 AnswerThree(u32 holder);
  static s32 AnswerMinusOne(u32 holder);
};
static_assert(sizeof(TextureHolder) == 24);

struct RenderTargetSet {
  be<u32> colourSurface;  // +0
  be<u32> depthSurface;   // +4
  be<u32> colourTexture;  // +8: TextureRecord
  be<u32> depthTexture;   // +12: TextureRecord
  be<u32> unused[2];      // +16
  be<u32> width;          // +24
  be<u32> height;         // +28
  be<u32> colourFormat;   // +32
  be<u32> depthFormat;    // +36
  u8 bindDepth;           // +40
  u8 clearDepth;          // +41
  u8 resolveDepth;        // +42
  u8 pad;
  be<u32> clearColour;  // +44
  be<u32> layoutIndex;  // +48: 55 when the layout was computed
  TilingLayout layout;  // +52

  static u32 Create(u32 set, u32 width, u32 height, u32 sample_count, u8 create_depth, u8 bind_depth, u8 clear_depth,
                    u8 resolve_depth, u8 front_buffer_format, u32 colour_memory, u32 depth_memory, u32 colour_format,
                    u32 depth_format);
  static void Begin(u32 set);
  static void End(u32 set);
  static void ResolveDepth(u32 set);
  // Releases the colour and depth surfaces and textures and zeroes their
  // slots; the set's own memory stays.
  static void ReleaseSurfaces(u32 set);
  // Shows the colour texture as the front buffer, scaled to the display.
  static void Present(u32 set);
  // Clears the bound colour targets, and depth when the set has a surface.
  static void Clear(u32 set);
  // Two operations of the group that do nothing.
  static void NothingA();
  static void NothingB();
};
inline constexpr u32 kRenderTargetSetSize = 316;
static_assert(sizeof(RenderTargetSet) == kRenderTargetSetSize);
static_assert(offsetof(RenderTargetSet, colourTexture) == 8 && offsetof(RenderTargetSet, width) == 24);
static_assert(offsetof(RenderTargetSet, layout) == 52);
static_assert(std::is_trivially_copyable_v<RenderTargetSet>);

// Clears of whatever is bound.
void ClearColorTargets(u32 colour);
void ClearDepthTarget();

// Row of the tiling-layout table that matches, or 55.
u32 FindTilingLayout(u32 width, u32 height, u32 sample_count);
// The image's table of tiling layouts. Its rows are not known, so the
// port's own go in at set-up; until then the table is empty and every size
// gets a computed single-tile layout.
std::array<TilingLayout, kTilingLayoutRows>& TilingLayoutTable();
// Writes `rows` into the table from row 0 and empties the rest. A row of
// more than 15 tiles, or past the table's end, is refused with a log line
// (an empty row matches no request): Begin hands the first `tile count`
// rectangles to the runtime. Answers the rows taken.
u32 InstallTilingLayouts(std::span<const TilingLayout> rows);
// The port's rows: 1280 x 720 in one tile at one sample, and in two
// predicated tiles at two samples (colour and depth of one sample pair do
// not fit EDRAM together).
std::span<const TilingLayout> PortTilingLayouts();

inline constexpr u32 kFrontBufferFormat = 0x28280106;
inline constexpr u32 kBackBufferFormat = 0x18280186;
inline constexpr u32 kDepthStencilFormat = 0x1A220197;
inline constexpr u32 kTextureTexelAttributes = 0xB0004000;
