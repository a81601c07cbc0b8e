// The global cameras are built before main by their static initialisers,
// each putting its destructor on the exit list: five free cameras (the
// last the frame's fallback drawing camera) and the square-render camera.
#include "port/game/system/statics/camera_statics.h"

#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/instance/camera.h"
#include "port/generated/default/port_addresses.h"

namespace {

// The index is a template argument because a static initialiser takes no parameters, so each
// camera needs a function of its own. Index 4, for example, ties camera 0x8315B710 to initialiser
// 0x824E0280 and destructor 0x824E2B40, so the three arrays must keep the same order.
template <u32 Index>
void InitStaticCamera() {
  static_family::ConstructAndRegister(
      kStaticCameras[Index], [](u32 camera) { Camera::Construct(camera); }, kStaticCameraDestructors[Index]);
}

template <u32 Index>
void DestroyStaticCamera() {
  Camera::Destruct(kStaticCameras[Index]);
}

template <u32 Index>
struct StaticCameraEntries {
  // Static locals of a class template's constructor exist once per index, so each camera gets its
  // own three registrars, and they outlive this call.
  StaticCameraEntries() {
    static const tol::runtime::GuestFunctionRegistrar init(kStaticCameraInitialisers[Index],
                                                           ::GuestEntry<&InitStaticCamera<Index>>, "InitStaticCamera");
    static const tol::runtime::GuestFunctionRegistrar destroy(
        kStaticCameraDestructors[Index], ::GuestEntry<&DestroyStaticCamera<Index>>, "DestroyStaticCamera");
    // The host function goes in under the same address as its guest entry above; the two must
    // agree.
    static const StaticInitialiserRegistrar registrar(kStaticCameraInitialisers[Index], &InitStaticCamera<Index>);
  }
};
const StaticCameraEntries<0> g_camera0;
const StaticCameraEntries<1> g_camera1;
const StaticCameraEntries<2> g_camera2;
const StaticCameraEntries<3> g_camera3;
const StaticCameraEntries<4> g_camera4;

void DestroySquareRenderCamera() { StaticCamera::Destruct(GlobalSquareRenderCamera()); }
GUEST_FUNCTION(orv::addr::kSquareRenderCameraExitHandler, DestroySquareRenderCamera);

// The exit routine is registered only after construction, and by address, so the handler above
// must be registered under that same address.
void InitSquareRenderCameraStatic() {
  InitSquareRenderCamera();
  RegisterExitRoutine(orv::addr::kSquareRenderCameraExitHandler);
}
GUEST_FUNCTION(orv::addr::kSquareRenderCameraStaticInit, InitSquareRenderCameraStatic);
const StaticInitialiserRegistrar g_square_camera(orv::addr::kSquareRenderCameraStaticInit,
                                                 &InitSquareRenderCameraStatic);

}  // namespace
