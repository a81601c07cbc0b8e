/*
 * Reserves two camera-sized, 16-byte aligned guest globals and returns their guest addresses as
 * plain numbers; nothing here constructs a camera in them.
 */
#include "port/game/render/instance/viewer_cameras.h"

#include <array>

#include "port/game/render/instance/camera.h"

namespace {
// 16-byte aligned, as the cameras' vectors are.
struct alignas(16) CameraBlock {
  std::array<u8, kCameraSize> bytes;
};
GuestGlobal<CameraBlock> g_viewer_camera("ViewerCamera");
GuestGlobal<CameraBlock> g_alt_viewer_camera("AltViewerCamera");
}  // namespace

u32 ViewerCamera() { return g_viewer_camera.address(); }
u32 AltViewerCamera() { return g_alt_viewer_camera.address(); }
