#pragma once

// The renderer's one record of the current world, view and projection
// matrices and what is derived from them, recomputed lazily behind dirty
// bits. The least form: the record, the world update, the two loadable
// matrices and the two products; the inverses and axis lengths follow with
// the renderer.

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
  TransformMatrix inverseWorld;            // +80
  TransformMatrix inverseWorldTransposed;  // +144
  be<f32> worldAxisLengths[4];             // +208
  TransformMatrix inverseView;             // +224
  TransformMatrix view;                    // +288
  TransformMatrix projection;              // +352
  TransformMatrix worldView;               // +416
  TransformMatrix worldViewProjection;     // +480
  be<f32> viewDirection[4];                // +544

  // Dirty bits.
  static constexpr u32 kProducts = 0x01 | 0x04 | 0x08;
  static constexpr u32 kWorldSet = 0x51;

  // Makes the derived items the mask names current; a given world matrix
  // (guest address, 0 for none) becomes the world first.
  static void Update(u32 mask, u32 world = 0);
  // Copy a matrix into the view (A) or the projection (B) and mark the
  // products that depend on it dirty.
  static void LoadMatrixA(u32 matrix);
  static void LoadMatrixB(u32 matrix);
};
static_assert(offsetof(TransformCache, world) == 16 && offsetof(TransformCache, view) == 288);
static_assert(offsetof(TransformCache, worldViewProjection) == 480);
static_assert(sizeof(TransformCache) == 560);
static_assert(std::is_trivially_copyable_v<TransformCache>);

TransformCache& GlobalTransformCache();
