#pragma once

// Render-target sets: a colour surface and an optional depth surface with
// the textures they are resolved into. All drawing between Begin and End
// lands in the set.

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

struct RenderTargetSet {
  be<u32> colourSurface;  // +0
  be<u32> depthSurface;   // +4
  be<u32> colourTexture;  // +8
  be<u32> depthTexture;   // +12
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
  be<u32> layoutIndex;  // +48
  TilingLayout layout;  // +52

  static void Begin(u32 set);
  static void End(u32 set);
};
static_assert(sizeof(RenderTargetSet) == 316);
static_assert(offsetof(RenderTargetSet, colourTexture) == 8 && offsetof(RenderTargetSet, width) == 24);
static_assert(offsetof(RenderTargetSet, layout) == 52);
static_assert(std::is_trivially_copyable_v<RenderTargetSet>);
