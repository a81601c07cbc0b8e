#pragma once

// Render-target sets: a colour surface and an optional depth surface in
// EDRAM with the textures they are resolved into, and the tiling layout.
// All drawing between Begin and End lands in the set.

#include <array>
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

// A texture the renderer owns: a word, the runtime's 52-byte texture
// header (what resolves and presents are given), the owned texel memory.
struct TextureRecord {
  be<u32> offset;  // +0
  u8 header[52];   // +4: GpuTextureHeader
  be<u32> texels;  // +56: 0 when the texels are the caller's

  u32 address() const { return tol::memory::HostToGuest(this); }
  static u32 Header(u32 record) { return record ? record + 4 : 0; }
  static u32 Create(u32 width, u32 height, u32 format);
  static u32 CreateOver(u32 width, u32 height, u32 format, u32 data);
  static void Destroy(u32 record);
};
static_assert(sizeof(TextureRecord) == 60);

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
};
inline constexpr u32 kRenderTargetSetSize = 316;
static_assert(sizeof(RenderTargetSet) == kRenderTargetSetSize);
static_assert(offsetof(RenderTargetSet, colourTexture) == 8 && offsetof(RenderTargetSet, width) == 24);
static_assert(offsetof(RenderTargetSet, layout) == 52);
static_assert(std::is_trivially_copyable_v<RenderTargetSet>);

// Row of the tiling-layout table that matches, or 55.
u32 FindTilingLayout(u32 width, u32 height, u32 sample_count);
// The image's table of tiling layouts (its address in the image is not
// known; the port's copy starts empty, so every size gets a computed
// single-tile layout).
std::array<TilingLayout, kTilingLayoutRows>& TilingLayoutTable();

inline constexpr u32 kFrontBufferFormat = 0x28280106;
inline constexpr u32 kBackBufferFormat = 0x18280186;
inline constexpr u32 kDepthStencilFormat = 0x1A220197;
inline constexpr u32 kTextureTexelAttributes = 0xB0004000;
