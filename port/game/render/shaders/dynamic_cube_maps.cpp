#include "port/game/render/shaders/dynamic_cube_maps.h"

#include <string>

#include "kit/system/call_log.h"

void BindDynamicCubeMap(s32 slot) {
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record("BindDynamicCubeMap " + std::to_string(slot));
  }
}
