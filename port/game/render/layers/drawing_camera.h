#pragma once

// The camera drawing uses, and the switches by which the debug viewer
// puts its own camera there.

#include "port/game/core/classes/layer_hook.h"
#include "port/generated/default/orvendrake_pch.h"

// While set, drawing uses ViewerCamera.
u8& UseViewerCamera();
// The camera the viewer chose while ViewerCamera stands in the first view.
be<u32>& ViewerSelectedCamera();
// The camera drawing uses, never 0: ViewerCamera while UseViewerCamera is
// set; otherwise the default camera in the default-camera mode, else the
// override camera when one is set, else the camera of the current slot,
// else the default camera.
u32 GetActiveCamera();
inline u32 GetDrawingCamera() { return GetActiveCamera(); }
// The renderer's current camera, the one the frame draws with.
inline u32 CurrentCamera() { return GetActiveCamera(); }
// Makes the camera the one the frame draws with when nothing overrides it:
// the camera of the selected view slot.
void SetCurrentCamera(u32 camera);
// Chooses and refreshes the active camera, draws the render item pools from
// its position and empties them. The render bins (system/engine) install it
// before main.
LayerHook<void(u8 draw_second_pool)>& SelectActiveCameraHook();
inline void SelectActiveCamera(u8 draw_second_pool) { SelectActiveCameraHook()(draw_second_pool); }
