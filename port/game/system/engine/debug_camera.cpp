/*
 * Hands out the one debug camera in guest memory, constructing it on demand, and records its stick
 * values in the call log on update.
 */
#include "port/game/system/engine/debug_camera.h"

#include <fmt/format.h>

#include "kit/core/guest_globals.h"
#include "kit/system/call_log.h"

namespace {

GuestGlobal<DebugCameraRecord> g_debug_camera("DebugCamera");

}  // namespace

u32 DebugCamera::Instance() {
  const u32 camera = g_debug_camera.address();
  // Construct runs only while the class-table word is zero.
  if (At(camera).camera.base.classTable == 0u) {
    Camera::Construct(camera);
  }
  return camera;
}

void DebugCamera::Update(u32 camera) {
  const DebugCameraRecord& d = At(camera);
  tol::system::CallLog::Record(fmt::format("DebugCamera::Update {} {} {} {}", f32{d.stickInputs[0]},
                                           f32{d.stickInputs[1]}, f32{d.stickInputs[2]}, f32{d.stickInputs[3]}));
}
