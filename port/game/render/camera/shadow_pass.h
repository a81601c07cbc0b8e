#pragma once

// The shadow map: one record of four slices' texture matrices and
// projections, the receivers' parameters and the target the pass draws.

#include <type_traits>

#include "port/game/render/renderer/transform_cache.h"
#include "port/generated/default/orvendrake_pch.h"

struct alignas(16) ShadowMap {
  static constexpr u32 kSliceCount = 4;
  TransformMatrix textureMatrices[kSliceCount];  // +0: world to the slice's texture coordinates
  TransformMatrix projections[kSliceCount];      // +256
  be<f32> receiverParameters[4][4];              // +512
  be<u32> width;                                 // +576
  be<u32> height;                                // +580
  be<u32> shadowTexture;                         // +584: four slices receive the resolves
  be<u32> colourSurface;                         // +588
  be<u32> depthSurface;                          // +592
  be<u32> unused[2];                             // +596
  u8 allSlices;                                  // +604: the next pass draws slice 3 too
  u8 padding[3];

  // Makes the texture and surfaces at renderer set-up. Least form: records
  // its call; the record stays without a target, and the pass skips.
  static void CreateResources();
};
static_assert(offsetof(ShadowMap, receiverParameters) == 512 && offsetof(ShadowMap, width) == 576);
static_assert(offsetof(ShadowMap, allSlices) == 604 && sizeof(ShadowMap) == 608);
static_assert(std::is_trivially_copyable_v<ShadowMap>);

ShadowMap& GlobalShadowMap();
u32 ShadowMapAddress();

// The shadow pass of one active camera; the layer index goes to the
// casters' draw (negative: every node layer).
void RenderShadowMapPass(u32 camera, u32 layer);
// Binds the shadow map's texture for the scene pass; answers the shadow
// map. Least form: records its call.
u32 BindShadowMapTexture();

