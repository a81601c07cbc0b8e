#include "port/game/render/camera/camera.h"

#include "kit/system/call_log.h"

namespace {

void Note(const char* name) { tol::system::CallLog::Record(name); }

}  // namespace

u8 Material::TestBinPass(u32 material) {
  Note("Material::TestBinPass");
  return Load<u32>(material + 28) != 0 ? 1 : 0;
}

void RenderCameraViewPass(u32) { Note("RenderCameraViewPass"); }
void RenderOverlayViewPass(u32) { Note("RenderOverlayViewPass"); }
