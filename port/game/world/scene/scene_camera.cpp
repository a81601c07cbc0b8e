#include "port/game/world/scene/scene_camera.h"

#include "kit/system/call_log.h"

void SceneCamera::ResetToStart(u32 /*camera*/) { tol::system::CallLog::Record("SceneCamera::ResetToStart"); }
