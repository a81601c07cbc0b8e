#pragma once

// Making and removing render views by identifier, and the view fields the
// debug viewer reads. Least forms until the render views are built: a
// view is a zeroed block with its identifier at +0, the next view at
// +0xC40 and the port's placement of the fields below; it holds no layers
// of its own.

#include "port/game/render/instance/camera.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kRenderViewSize = 0xC50;
// The number of render instances the view holds (its second word).
inline constexpr u32 kRenderViewInstanceCountOffset = 4;
// The port's placement: the camera-edit byte and the camera of the first
// layer record.
inline constexpr u32 kRenderViewCameraEditOffset = 8;
inline constexpr u32 kRenderViewLayerCameraOffset = 12;
// The camera's edit vector: the four floats after its first four words.
inline constexpr u32 kCameraEditVectorOffset = 16;

namespace RenderView {
// Makes a view of the identifier (16-byte aligned, allocator A) at the
// head of the view list unless one exists. Answers the view, 0 without
// memory.
u32 GetOrCreate(u32 identifier);
// The first view of the identifier, or 0.
u32 Find(u32 identifier);
// Adds the render instance to the view's sorted instance array. Least
// form: the view holds no instances yet; records its call.
void AddInstance(u32 view, u32 instance);
}  // namespace RenderView

namespace RenderViewList {
// Unlinks and frees the first view of the identifier; the current view
// words no longer name it afterwards.
void RemoveById(u32 identifier);
// Takes the instance's lights out of every view. Least form: records its
// call.
void RemoveInstance(u32 instance);
}  // namespace RenderViewList

// The current render view, or 0.
u32 CurrentRenderView();
