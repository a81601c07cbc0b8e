#pragma once

// The shadow map: one record of four slices' texture matrices and
// projections, the receivers' parameters and the target the pass draws.

#include <type_traits>

#include "port/game/core/classes/layer_hook.h"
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

  // Makes the four-slice array texture and the two EDRAM surfaces once, at
  // the game's start; the first pass then draws all four slices. Without
  // memory or a surface the record keeps no texture and the pass skips.
  static void Create();
  // The slice's light view and projection by fitting a texel-snapped square
  // around the slice (slices 0 to 2) or the fixed overview (slice 3): made
  // current in the transform cache with its products, and the slice's
  // texture matrix and projection stored.
  static void SetupLightViewA(u32 slice, u32 camera);
  // The same by a crop fitted to the slice's corners, from a fixed light
  // position: only the cache's view and projection, marked dirty. `scratch`
  // is 64 bytes, 16-byte aligned.
  static void SetupLightViewB(u32 slice, u32 camera, u32 scratch);
  // Set-up B's eight world-space corners of slice 0 to 2 at `out` (16
  // bytes each): the near plane's four, then the far plane's, at the split
  // distances along the viewing direction.
  static void ComputeSliceCorners(u32 slice, u32 camera, u32 out);
  // The projection that crops the light's view onto the eight corners;
  // `out` is also its working area.
  static void FitCropProjection(u32 corners, u32 view, u32 out);
  // The cache's products with the identity as the world, then the slice's
  // texture matrix (products x bias) and projection.
  static void ComputeTextureMatrix(u32 slice);
};
static_assert(offsetof(ShadowMap, receiverParameters) == 512 && offsetof(ShadowMap, width) == 576);
static_assert(offsetof(ShadowMap, allSlices) == 604 && sizeof(ShadowMap) == 608);
static_assert(std::is_trivially_copyable_v<ShadowMap>);

// The fitting's tuning: constants of the image and settings of the game
// data. The defaults are the values the fitting's uses are consistent with.
struct alignas(16) ShadowTuning {
  be<f32> bias[4][4];             // +0: clip x, y in [-1, 1] to texture [0, 1]
  be<f32> centreFactor[4];        // +64
  be<f32> overviewOffset[4];      // +80: per component, from the focus point
  be<f32> focus[4];               // +96
  be<f32> lightOffset[4];         // +112: set-up B's viewpoint from the origin
  be<f32> boundsMaximumStart[4];  // +128
  be<f32> boundsMinimumStart[4];  // +144
  be<f32> clearColour[4];         // +160
  be<f32> receiverConstant[4];    // +176
  be<f32> defaultLight[4];        // +192: the light when the view has no pinned light
  be<f32> k0;                     // +208: 0, the far end of the reversed depth range
  be<f32> k1;                     // +212: 1
  be<f32> upZ;                    // +216: third component of the up vector
  be<f32> cornerLow;              // +220: the low corner coordinate in clip space
  be<f32> boxStart;               // +224: the running minimum's start
  be<f32> boxEnd;                 // +228: the running maximum's start
  be<f32> radiusScale;            // +232
  be<f32> widthFactor;            // +236
  be<f32> snapResolution;         // +240: texels across
  be<f32> snapStep;               // +244
  be<f32> halfFactor;             // +248
  be<f32> nearFraction;           // +252: of the light distance
  be<f32> overviewSide;           // +256
  be<f32> overviewNear;           // +260
  be<f32> cropSide;               // +264
  be<f32> cropFar;                // +268
  be<f32> depthExtension;         // +272
  be<f32> cropOffset;             // +276
};
static_assert(offsetof(ShadowTuning, k0) == 208 && sizeof(ShadowTuning) == 288);
ShadowTuning& ShadowTuningValues();
u32 ShadowTuningAddress();
// 0 selects set-up A, anything else set-up B.
u8& LightViewSelector();

ShadowMap& GlobalShadowMap();
u32 ShadowMapAddress();

// The shadow pass of one active camera; the layer index goes to the
// casters' draw (negative: every node layer). Without a shadow map it
// draws nothing.
void RenderShadowMapPass(u32 camera, u32 layer);
// The light vector of the pass: the third row of the current view's pinned
// light's node matrix, else the default light.
void ShadowLightVector(f32 out[4]);

// Operations that sit in other classes' tables: one that does nothing, and
// the third word of a counted table's first entry (0 for an empty table).
// Camera::OrControlFlags is the third (camera.h).
void EmptyTableOperation(u32 object);
u32 FirstEntryThirdWord(u32 table);
// Binds the shadow map's texture to its sampler for the scene pass, clamped
// and point-sampled (without a texture the sampler is unbound); answers the
// shadow map.
u32 BindShadowMapTexture();

inline constexpr u32 kShadowMapSampler = 12;
inline constexpr u32 kShadowMapEdge = 1024;
inline constexpr u32 kShadowMapDepthFormat = 0x1A220197;
inline constexpr u32 kShadowMapColourFormat = 0x2D20AB8D;
// Physical, zero-filled memory.
inline constexpr u32 kShadowMapTexelAttributes = 0xF0004000;
// The fetch constant's clamp fields (word 0) and mip filter (word 3).
inline constexpr u32 kShadowClamp = 2;
inline constexpr u32 kShadowClampShiftU = 10;
inline constexpr u32 kShadowClampShiftV = 13;
inline constexpr u32 kShadowClampShiftW = 16;
inline constexpr u32 kShadowMipFilterShift = 23;

// The shadow pass's draw of a view's casters: the pass calls it; the object
// layers install it before main.
LayerHook<void(u32 app, u32 view)>& DrawShadowCastersHook();
inline void DrawShadowCasters(u32 app, u32 view) { DrawShadowCastersHook()(app, view); }
