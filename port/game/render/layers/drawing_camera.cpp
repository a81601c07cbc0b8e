/*
 * Picks the camera for drawing by testing the viewer switch, the default mode, the override and
 * the selected slot in that order. Nothing is cached, so a changed switch counts from the next
 * call.
 */
#include "port/game/render/layers/drawing_camera.h"

#include "port/game/render/instance/viewer_cameras.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/generated/default/port_addresses.h"

namespace {
GuestGlobal<u8> g_use_viewer_camera("UseViewerCamera");
GuestGlobal<be<u32>> g_viewer_selected_camera("ViewerSelectedCamera");
}  // namespace

u8& UseViewerCamera() { return g_use_viewer_camera.get(); }
be<u32>& ViewerSelectedCamera() { return g_viewer_selected_camera.get(); }

u32 GetActiveCamera() {
  if (UseViewerCamera() != 0) {
    return ViewerCamera();
  }
  if (ForceDefaultCamera() != 0) {
    return ViewSlots::kDefaultCamera;
  }
  if (const u32 override_camera = OverrideCamera(); override_camera != 0) {
    return override_camera;
  }
  // The range test must come before ViewCamera; an index past the slots, or a slot holding 0,
  // falls through to the default.
  if (const u32 slot = SelectedViewIndex(); slot < ViewSlots::kSlotCount) {
    if (const u32 camera = ViewCamera(slot); camera != 0) {
      return camera;
    }
  }
  return ViewSlots::kDefaultCamera;
}
void SetCurrentCamera(u32 camera) { ViewSlots::SetCamera(camera, SelectedViewIndex()); }

LayerHook<void(u8)>& SelectActiveCameraHook() {
  // Built on first call, so code installing the hook before main finds it constructed.
  static LayerHook<void(u8)> hook;
  return hook;
}

// The game keeps two more copies of this routine in its tables of
// operations.
GUEST_FUNCTION(orv::addr::kActiveCameraCopyA, GetActiveCamera);
GUEST_FUNCTION(orv::addr::kActiveCameraCopyB, GetActiveCamera);
