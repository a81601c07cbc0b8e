// The global cameras are built before main and leave the camera list and
// the active-camera slots at exit, last built first.
#include "port/game/system/statics/camera_statics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"

namespace {

using CameraStaticsTest = orv::testing::GuestTest;

static_assert(kStaticCameras[4] == ViewSlots::kDefaultCamera, "the fallback drawing camera is built last");

TEST_F(CameraStaticsTest, TheFiveCamerasAndTheSquareCameraAreBuiltAndLeaveAtExitLastFirst) {
  for (u32 camera : kStaticCameras) {
    tol::memory::Fill(camera, 0xAB, kCameraSize);
  }
  RunStaticInitialisers();
  const u32 identifier = HashNameLookup2(CameraName(), kCameraNameLength, kNameSeed);
  for (u32 camera : kStaticCameras) {
    const Camera& c = *Translate<Camera>(camera);
    EXPECT_EQ(c.base.classTable, kCameraClassTable) << std::hex << camera;
    EXPECT_EQ(c.base.identifier, identifier) << std::hex << camera;
    EXPECT_EQ(c.base.next + c.base.previous, 0u) << std::hex << camera;
    EXPECT_EQ(c.words[0], 0xABABABABu) << "not the construction's";
  }
  EXPECT_EQ(DefaultCamera().base.classTable, kCameraClassTable) << "the frame's fallback camera";
  EXPECT_EQ(Load<u32>(GlobalSquareRenderCamera()), SquareRenderCamera::ClassTable());

  // Each registers its destructor last: in the initialisers' order on the
  // list, so the walk runs the fallback camera's first.
  // The square camera's initialiser has a port address, after the game's.
  std::vector<u32> expected(kStaticCameraDestructors.begin(), kStaticCameraDestructors.end());
  expected.push_back(orv::addr::kSquareRenderCameraExitHandler);
  std::vector<u32> registered;
  for (u32 routine : ExitRoutines()) {
    if (std::find(expected.begin(), expected.end(), routine) != expected.end()) registered.push_back(routine);
  }
  EXPECT_EQ(registered, expected);

  // Listed and in slots at exit.
  const std::vector<u32> everyone = {kStaticCameras[0], kStaticCameras[1], kStaticCameras[2],
                                     kStaticCameras[3], kStaticCameras[4], GlobalSquareRenderCamera()};
  for (u32 camera : everyone) CameraList::Add(camera);
  ViewCount() = 3;
  ViewCamera(0) = kStaticCameras[4];
  ViewCamera(1) = kStaticCameras[1];
  ViewCamera(2) = GlobalSquareRenderCamera();
  RunExitRoutines();
  for (u32 camera : everyone) {
    EXPECT_EQ(Load<u32>(camera), kCameraBaseClassTable) << std::hex << camera << ": the base table last";
    EXPECT_FALSE(CameraList::Contains(camera)) << std::hex << camera;
  }
  for (u32 slot = 0; slot < 3; ++slot) EXPECT_EQ(ViewCamera(slot), 0u) << "slot " << slot;
}

}  // namespace
