#pragma once

// Cameras as the frame reads them, the render item pools drawn from the
// active camera, and the shadow-map pass. Least forms: the cameras' matrix
// refreshes and the passes' draws are not built yet; the records keep the
// fields the frame reads and the calls record their names in the kit's call
// log, so call orders can be checked.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// A camera as the frame loop reads it: its position, the rows of its view
// matrix, its aspect ratio and its two dirty flags.
struct Camera {
  be<u32> classTable;      // +0x00
  u8 padding4[12];         // +0x04
  be<f32> position[4];     // +0x10
  be<f32> viewRows[3][4];  // +0x20: rows of the view matrix
  be<f32> aspectRatio;     // +0x50
  u8 viewDirty;            // +0x54
  u8 projectionDirty;      // +0x55
  u8 padding56[10];        // +0x56

  u32 address() const { return tol::memory::HostToGuest(this); }

  static void RebuildView(u32 camera);
  static void Update(u32 camera);
  static void UpdateMatrices(u32 camera);
  static void UpdateWithVector(u32 camera, u32 vector);
  // The third and second components of the three view rows, as vectors.
  static void GetViewColumnZ(u32 camera, f32 out[4]);
  static void GetViewColumnY(u32 camera, f32 out[4]);
};
static_assert(sizeof(Camera) == 0x60);
static_assert(offsetof(Camera, position) == 0x10 && offsetof(Camera, aspectRatio) == 0x50);
static_assert(std::is_trivially_copyable_v<Camera>);

// A pool of render items drawn from the active camera.
struct RenderItemPool {
  be<u32> head;      // +0
  be<u32> tail;      // +4
  be<u32> third;     // +8
  be<u32> used;      // +12
  be<u32> capacity;  // +16
  be<u32> items;     // +20

  static void Sort(u32 pool, const f32 eye[4]);
};
static_assert(sizeof(RenderItemPool) == 24);

void RenderCameraViewPass(u32 pool);
void RenderShadowMapPass(u32 camera, u32 view);
// Binds the shadow map's texture; answers the shadow-map block.
u32 BindShadowMapTexture();

namespace ShadowMap {
void CreateResources();
}
namespace RenderViews {
void Init();
}
