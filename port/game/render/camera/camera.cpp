/*
 * Each pass here records its own name in the call log and leaves its pool argument unread.
 */
#include "port/game/render/camera/camera.h"

#include "kit/system/call_log.h"

namespace {

void Note(const char* name) { tol::system::CallLog::Record(name); }

}  // namespace

void RenderCameraViewPass(u32) { Note("RenderCameraViewPass"); }
void RenderOverlayViewPass(u32) { Note("RenderOverlayViewPass"); }
