#pragma once

// The lighting cube maps of the render views that materials sample: a pool
// of twenty 64 x 64 cube textures handed to (view, slot) pairs on first use
// and painted at the end of the frame with the view's leading directional
// lights, one additive pass per light and face; and the device objects the
// painting draws with.

#include <array>

#include "platform/gpu/gpu_types.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kCubeMapCount = 20;
inline constexpr u32 kCubeMapSlotCount = 5;
inline constexpr u32 kCubeMapEdge = 64;
inline constexpr u32 kCubeMapFormat = 0x18280186;
inline constexpr u32 kCubeMapSampler = 15;
// Physical, zero-filled memory.
inline constexpr u32 kCubeMapTexelAttributes = 0xF0004000;
// The light kind the painting walks (a directional light).
inline constexpr u32 kCubeMapLightKind = 3;

struct CubeMapRecord {
  be<f32> slotParameter;     // +0: the slot's table value when assigned
  GpuTextureHeader texture;  // +4
  be<u32> textureData;       // +56
  be<u32> owner;             // +60: the RenderView last assigned, 0 before any
  be<u32> pending;           // +64: 1: paint at the next end of frame
};
static_assert(sizeof(CubeMapRecord) == 68);

struct CubeMapPool {
  be<u32> count;  // records assigned in this cycle
  CubeMapRecord records[kCubeMapCount];
};

// The objects of the painting and its per-frame state.
struct CubeMapState {
  be<u32> vertexShader;
  be<u32> pixelShader;
  be<u32> layout;
  be<u32> surface;
  be<f32> faceBasis[6][3][4];  // per face: right, up, forward
  be<f32> quad[4][2];
  be<s32> lastBound;  // the record on sampler 15, -1 for none
  u8 resetRequest;
  u8 padding[3];
};

CubeMapPool& CubeMaps();
CubeMapState& CubeMapObjects();
// Five ascending values of the image; `SelectCubeMapSlot` and the material
// class of the mesh code choose the nearest.
std::array<be<f32>, kCubeMapSlotCount>& CubeMapSlotParameters();
// The image's low corner of the painting's quad.
inline constexpr f32 kQuadCornerLow = -1.0f;

namespace Renderer {
// Once after the device exists: the painting's shader pair from the port's
// own text, its layout, the face bases and quad, the surface and the twenty
// cube textures. A shader that does not compile stays 0; a texture without
// memory keeps no data and is never bound.
void CreateDeviceObjects();
}  // namespace Renderer

// Binds the light-constant view's cube map of the slot (0..4) on sampler
// 15, assigning the pair a record on first use (the twenty-first in a cycle
// takes record 0 and asks for every owner's selections to be dropped at the
// end of the frame). Slots outside 0..4 and no light-constant view bind
// nothing.
void BindDynamicCubeMap(s32 slot);
// At the end of the frame: drops the records of views taken out of the list
// and, on a reset request, every owner's selections; paints each pending
// record; forgets sampler 15's cube and resets its sampling states.
void RenderDynamicCubeMaps();
// Paints one record's six faces from its owner view's leading directional
// lights. With no light of an intensity above 0 the faces stay cleared.
void RenderCubeMap(u32 record);
// The slot whose parameter is nearest to value (ties to the higher slot).
u32 SelectCubeMapSlot(f32 value);
void SetCameraDataView(u32 view);
