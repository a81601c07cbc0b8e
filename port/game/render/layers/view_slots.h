#pragma once

// The view slots the frame draws: activating a slot for drawing, the slots'
// per-frame update and vector broadcast, a slot's aspect and the frame
// render's mode word, least forms that record their names in the kit's
// call log; and the slots' cameras and rectangles with the camera list.

#include "port/generated/default/orvendrake_pch.h"

// Makes the slot current for drawing; 1 when it has a camera.
u32 ActivateViewSlot(u32 slot);
// The per-frame update of the slots' cameras.
void UpdateViewSlots();
namespace ViewSlots {
inline constexpr u32 kSlotCount = 4;
// The rectangles scripts write, four floats each, one per slot.
inline constexpr u32 kScriptRects = 0x8266C330;
// The image's rectangle of a slot that was given none.
inline constexpr u32 kDefaultRect = 0x8252CD98;
// The camera of a slot that was given none.
inline constexpr u32 kDefaultCamera = 0x8315B710;
// The front-end mode flag (a byte), and the camera slot 0 takes once the
// front end lets it go.
inline constexpr u32 kFrontEndModeFlag = 0x8267CE2E;
inline constexpr u32 kPendingCamera = 0x8267CEE0;
// Of a camera: its identifier (virtual +8), a check value (virtual +12)
// and its view rebuild (virtual +20).
inline constexpr u32 kCameraIdentifierSlot = 8;
inline constexpr u32 kCameraCheckSlot = 12;
inline constexpr u32 kCameraRebuildSlot = 20;

// The slot cameras' vector call with the 16-byte vector at `vector`.
void BroadcastVector(u32 vector);
// The camera's view rebuild (virtual +20); a camera without a class table
// (the default camera while the camera classes are least forms) rebuilds
// through the base operation.
void RebuildCameraView(u32 camera);
// guest 0x8248DEF8
// The camera (0: the default camera) into a slot below four and at most the
// filled count (the count grows when it is the count); its view is rebuilt
// and a slot without a rectangle gets the default one.
void SetCamera(u32 camera, u32 slot);
// guest 0x8248E1D8
// The listed camera with the identifier, into the slot `argument` when
// `expected` is 0 or its check value; 1 when it was put there.
u32 SetCameraChecked(u32 identifier, u32 expected, u32 argument);
// guest 0x8248D948
// A slot holding a camera is taken out: the later slots move down.
void Remove(u32 slot);
}  // namespace ViewSlots

// The list of cameras scripts may use (core/containers/sorted_list.h).
namespace CameraList {
// guest 0x8248DAA8
// The first listed camera whose identifier (virtual +8) is `identifier`, or
// 0; no further than the list counts.
u32 FindById(u32 identifier);
// Whether the camera is listed.
bool Contains(u32 camera);
}  // namespace CameraList

namespace ObjectList {
// guest 0x8248DB20
// A listed camera leaves the list and every view slot that holds it.
void Unlink(u32 camera);
}  // namespace ObjectList

// guest 0x8248DE20
// The four floats of the slot's rectangle, 0 for a slot without one.
void ComputeItemLayoutFloats(u32 slot, f32 out[4]);
// The aspect of the slot: the first of its rectangle's floats.
f32 ComputeViewAspect(u32 slot);

// Draws the node layers through the active camera in its viewport. Least
// form: the layer drawing is not built yet; the call is recorded in the
// kit's call log.
void DrawLayerWithViewport();
be<u32>& RenderModeWord();
