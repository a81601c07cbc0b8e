#pragma once

// The debug camera: a free camera kept for the program's life, which tools
// (the avatar viewer) steer with four stick values and draw through.

#include <type_traits>

#include "port/game/render/instance/camera.h"
#include "port/generated/default/orvendrake_pch.h"

struct DebugCameraRecord {
  Camera camera;           // +0: a free camera
  be<f32> stickInputs[4];  // +304: the four stick values of the last frame
  u8 padding320[16];       // +320
};
static_assert(sizeof(DebugCameraRecord) == 336);
static_assert(offsetof(DebugCameraRecord, stickInputs) == 304);
static_assert(std::is_trivially_copyable_v<DebugCameraRecord>);

namespace DebugCamera {
// The camera, built on first use in each address space.
u32 Instance();
inline DebugCameraRecord& At(u32 camera) { return *Translate<DebugCameraRecord>(camera); }
// Its update operation.
void Update(u32 camera);
}  // namespace DebugCamera
