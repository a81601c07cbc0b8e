// The square-render camera is built before main by its static initialiser.
#include "port/game/render/instance/camera.h"
#include "port/game/system/statics/static_initialisers.h"
#include "port/generated/default/port_addresses.h"

namespace {

void InitSquareRenderCameraStatic() { InitSquareRenderCamera(); }
GUEST_FUNCTION(orv::addr::kSquareRenderCameraStaticInit, InitSquareRenderCameraStatic);
const StaticInitialiserRegistrar g_square_camera(orv::addr::kSquareRenderCameraStaticInit,
                                                 &InitSquareRenderCameraStatic);

}  // namespace
