#pragma once

// The renderer's one record of the current world, view and projection
// matrices and what is derived from them, recomputed lazily behind dirty
// bits: setting a matrix only marks bits, and a drawer asks Update for the
// bits it needs before it reads the derived items.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct alignas(16) TransformMatrix {
  be<f32> m[16];  // rows of four, used with row vectors
};
static_assert(sizeof(TransformMatrix) == 64);

struct alignas(16) TransformCache {
  be<u32> dirty;  // +0
  u8 pad[12];
  TransformMatrix world;                   // +16
  TransformMatrix inverseWorld;            // +80: affine inverse
  TransformMatrix inverseWorldTransposed;  // +144
  be<f32> worldAxisLengths[4];             // +208: rows 0..2 of the world, then 1
  TransformMatrix inverseView;             // +224
  TransformMatrix view;                    // +288
  TransformMatrix projection;              // +352
  TransformMatrix worldView;               // +416
  TransformMatrix worldViewProjection;     // +480
  be<f32> viewDirection[4];                // +544: -normalise(inverse view row 2)

  // Dirty bits.
  static constexpr u32 kWorldProducts = 0x01;
  static constexpr u32 kViewProducts = 0x04;
  static constexpr u32 kProjectionProducts = 0x08;
  static constexpr u32 kInverseWorld = 0x10;
  static constexpr u32 kInverseView = 0x20;
  static constexpr u32 kAxisLengths = 0x40;
  static constexpr u32 kProducts = kWorldProducts | kViewProducts | kProjectionProducts;
  static constexpr u32 kWorldSet = kWorldProducts | kInverseWorld | kAxisLengths;
  static constexpr u32 kViewSet = kViewProducts | kInverseView;
  static constexpr u32 kEverything = 125;

  // Makes the derived items the mask names current; a given world matrix
  // (guest address, 0 for none) becomes the world first.
  static void Update(u32 mask, u32 world = 0);
  // Copy a matrix in and mark what depends on it; setting the world also
  // marks the world change in MatrixChangeFlags.
  static void SetWorld(u32 matrix);
  static void SetView(u32 matrix);
  static void SetProjection(u32 matrix);
  // (world x view) x projection into worldViewProjection, whatever the dirty
  // bits say; worldView and the bits are left alone (the debug drawer's).
  static void ComputeWorldViewProjection();
  // View x projection: the products with the identity as the world.
  static u32 GetViewProjection();
  // Names the two-dimensional pass uses for the view and projection loads.
  static void LoadMatrixA(u32 matrix) { SetView(matrix); }
  static void LoadMatrixB(u32 matrix) { SetProjection(matrix); }
};
static_assert(offsetof(TransformCache, world) == 16 && offsetof(TransformCache, inverseWorld) == 80);
static_assert(offsetof(TransformCache, inverseWorldTransposed) == 144);
static_assert(offsetof(TransformCache, worldAxisLengths) == 208 && offsetof(TransformCache, inverseView) == 224);
static_assert(offsetof(TransformCache, view) == 288 && offsetof(TransformCache, projection) == 352);
static_assert(offsetof(TransformCache, worldView) == 416 && offsetof(TransformCache, worldViewProjection) == 480);
static_assert(offsetof(TransformCache, viewDirection) == 544);
static_assert(sizeof(TransformCache) == 560);
static_assert(std::is_trivially_copyable_v<TransformCache>);

// Update is compiled for the baseline processor and for AVX2 (byte swaps
// of whole rows in one instruction); the copy is chosen when the program
// loads. Both give the same bits: tests run each on the same input.
namespace transform_cache_testing {
bool HostRunsAvx2Copy();
void TakeAvx2Copy(bool avx2);
}  // namespace transform_cache_testing

inline constexpr u32 kTransformCacheAddress = 0x8315AD90;
TransformCache& GlobalTransformCache();
inline TransformCache& GetTransformCache() { return GlobalTransformCache(); }

// The matrix-change flags beside the cache: 0x1 the view data changed, 0x2
// the world matrix changed.
inline constexpr u32 kMatrixChangeFlagsAddress = 0x82527118;
be<u32>& MatrixChangeFlags();

// The game's identity matrix, built before main from the image's rows
// (core/maths/float_constants.h).
inline constexpr u32 kIdentityMatrixAddress = 0x8307E170;
inline u32 IdentityMatrix() { return kIdentityMatrixAddress; }
