/*
 * Tests pad input, box framing, instance focus and the eye reset on the two viewer cameras. The
 * fixture gives the main camera a view with a known direction, so an expected eye can be worked
 * out by hand as the target minus the reach in y. FocusTest adds builders for one-node instances
 * that the bounds walk can measure.
 */
#include <gtest/gtest.h>

#include <array>

#include "port/game/core/input/input_manager.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/viewer_cameras.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/world/debug_viewer/viewer_test_support.h"

namespace {

using Vec = std::array<f32, 4>;

Camera& Cam(u32 camera) { return *Translate<Camera>(camera); }
Vec Read(const be<f32>* v) { return {v[0], v[1], v[2], v[3]}; }

class ViewerCameraTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    NewViewer();
    Camera::Construct(ViewerCamera());
    Camera::Construct(AltViewerCamera());
    // A view whose second column is (0, 1, 0): the eye sits below the target.
    Cam(ViewerCamera()).base.view[1][1] = 1.0f;
    // With the dirty flags clear, UpdateMatrices leaves the hand-set view alone, and the eye
    // positions expected below depend on that.
    Cam(ViewerCamera()).base.viewDirty = 0;
    Cam(ViewerCamera()).base.projectionDirty = 0;
  }
};

TEST_F(ViewerCameraTest, ModeCyclesAndItsFlagsAccumulate) {
  InstallPad();
  const u32 camera = AltViewerCamera();
  const struct {
    u32 mode;
    u32 flags;
  } rows[] = {{2, 0x200}, {3, 0x600}, {0, 0x700}, {1, 0x700}};
  // The viewer starts in mode 1, so four presses go through 2, 3 and 0 and back to 1. Mode 1 has
  // no flag, so the last row keeps 0x700.
  for (const auto& row : rows) {
    ReleaseAll();
    Press(1);
    ReadDebugInput(camera, 0);
    EXPECT_EQ(V().controlMode, row.mode);
    EXPECT_EQ(Cam(camera).controlBits, row.flags) << "after mode " << row.mode;
  }
}

TEST_F(ViewerCameraTest, ChannelsFeedTheControlInputs) {
  InstallPad();
  Hold(9, 0.5f);
  Hold(10, -0.25f);
  Hold(30, 1.0f);
  Hold(32, 0.75f);
  Hold(11, 0.125f);
  Hold(12, -1.0f);
  // Both values must give the same result, as the input code ignores this argument.
  for (u8 menu_shown : {0, 1}) {
    ReadDebugInput(ViewerCamera(), menu_shown);
    const Camera& c = Cam(ViewerCamera());
    EXPECT_EQ((Vec{c.controlValues[0], c.controlValues[1], c.controlValues[2], c.controlValues[3]}),
              (Vec{0.5f, 0.25f, -0.25f, 0.125f}))
        << "menu shown " << int{menu_shown};
    EXPECT_EQ(c.controlValues[4], -1.0f);
  }
  Release(32);
  ReadDebugInput(ViewerCamera(), 0);
  EXPECT_EQ(Cam(ViewerCamera()).controlValues[1], 1.0f) << "a channel not held reads 0";
}

TEST_F(ViewerCameraTest, NoPadInSlotZeroChangesNothing) {
  // No input manager at all.
  ReadDebugInput(ViewerCamera(), 0);
  EXPECT_EQ(V().controlMode, 1u);

  InstallPad(1);  // slot 0 stays empty
  Press(1);
  Hold(9, 1.0f);
  // Only slot 0 is read, so channels held on the pad in slot 1 must not reach the camera.
  ReadDebugInput(ViewerCamera(), 0);
  EXPECT_EQ(V().controlMode, 1u);
  EXPECT_EQ(Cam(ViewerCamera()).controlValues[0], 0.0f);
}

TEST_F(ViewerCameraTest, ADisabledPadChangesNothing) {
  InstallPad(0);
  // The pad is in the right slot but not reported as connected, which alone must stop the input.
  Translate<InputController>(pad())->connectedReported = 0;
  Press(1);
  Hold(9, 1.0f);
  ReadDebugInput(ViewerCamera(), 0);
  EXPECT_EQ(V().controlMode, 1u);
  EXPECT_EQ(Cam(ViewerCamera()).controlValues[0], 0.0f);
  EXPECT_EQ(Cam(ViewerCamera()).controlBits, 0u);
}

TEST_F(ViewerCameraTest, FrameCameraOnBoxKeepsAtLeastUnitReach) {
  const struct {
    Vec min, max;
    f32 reach;
  } rows[] = {
      {{0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.0f}, 1.0f},    // small box
      {{0.0f, -5.0f, 0.0f, 0.0f}, {1.0f, 5.0f, 2.0f, 0.0f}, 10.0f},  // 10 long in y
  };
  for (const auto& row : rows) {
    FrameCameraOnBox(row.min.data(), row.max.data());
    const CameraBase& c = Cam(ViewerCamera()).base;
    const Vec centre = {(row.min[0] + row.max[0]) * 0.5f, (row.min[1] + row.max[1]) * 0.5f,
                        (row.min[2] + row.max[2]) * 0.5f, 0.0f};
    EXPECT_EQ(Read(c.viewVectorB), centre);
    // The direction is +y, so only that lane moves: the small box uses the floor of 1, the long
    // one its y size of 10.
    EXPECT_EQ(Read(c.eye), (Vec{centre[0], centre[1] - row.reach, centre[2], 0.0f})) << "reach " << row.reach;
  }
}

TEST_F(ViewerCameraTest, MeshItemFramingIgnoresTheTranslation) {
  const u32 item = image_.Reserve(sizeof(MeshBatch), 16);
  Translate<MeshBatch>(item)->sphere[0] = 1.0f;
  Translate<MeshBatch>(item)->sphere[1] = 2.0f;
  Translate<MeshBatch>(item)->sphere[2] = 3.0f;
  Translate<MeshBatch>(item)->sphere[3] = 4.0f;
  const u32 matrix = image_.Reserve(64, 16);
  for (u32 i = 0; i < 4; ++i) {
    // Steps of 20 bytes run down the diagonal of the 4x4 matrix, so the ones make it the identity.
    Store<f32>(matrix + i * 20, 1.0f);
  }
  FrameMeshItemAction(item, matrix);
  const Vec eye = Read(Cam(ViewerCamera()).base.eye);
  const Vec target = Read(Cam(ViewerCamera()).base.viewVectorB);
  for (u32 lane = 0; lane < 3; ++lane) {
    // Fills the translation row at +48; both framings must still agree.
    Store<f32>(matrix + 48 + lane * 4, 100.0f);
  }
  FrameMeshItemAction(item, matrix);
  EXPECT_EQ(Read(Cam(ViewerCamera()).base.viewVectorB), target);
  EXPECT_EQ(Read(Cam(ViewerCamera()).base.eye), eye);
  EXPECT_EQ(target[1], 2.0f);
  EXPECT_EQ(eye[1], 2.0f - 8.0f) << "the box is the sphere's diameter across";
}

class FocusTest : public ViewerCameraTest {
 protected:
  u32 Item(f32 x, f32 y, f32 z, f32 r) {
    const u32 item = image_.Reserve(sizeof(MeshBatch), 16);
    MeshBatch& b = *Translate<MeshBatch>(item);
    b.sphere[0] = x;
    b.sphere[1] = y;
    b.sphere[2] = z;
    b.sphere[3] = r;
    return item;
  }
  // An instance whose definition has one node holding the item.
  u32 Instance(u32 item) {
    // The node has no child or sibling, and its single-object flag makes objectOrCount the item's
    // address rather than a count. The table holds node addresses, so one word is enough for one
    // node.
    const u32 node = image_.Reserve(sizeof(HierarchyNode), 4);
    HierarchyNode& n = *Translate<HierarchyNode>(node);
    n.firstChild = kNoHierarchyNode;
    n.nextSibling = kNoHierarchyNode;
    n.flags = kHierarchyNodeSingleObject;
    n.objectOrCount = item;
    const u32 table = image_.Reserve(4, 4);
    Store<u32>(table, node);
    const u32 definition = image_.Reserve(sizeof(RenderResource), 4);
    Translate<RenderResource>(definition)->nodeCount = 1;
    Translate<RenderResource>(definition)->nodeTable = table;
    const u32 instance = image_.Reserve(kRenderInstanceSize, 16);
    // The next link is not written here; a test that wants a chain stores it itself.
    Store<u32>(instance + kRenderInstanceDefinitionOffset, definition);
    return instance;
  }
  void SwitchG(s32 on) { V().switchG = tol::memory::HostToGuest(Int(on)); }
};

TEST_F(FocusTest, FocusFramesOneOrAllOfAChain) {
  const u32 a = Instance(Item(0.0f, 0.0f, 0.0f, 1.0f));
  const u32 b = Instance(Item(0.0f, 20.0f, 0.0f, 1.0f));
  Store<u32>(a + kRenderInstanceNextOffset, b);
  SwitchG(1);

  DebugViewer::FocusInstance(a, 0);
  EXPECT_EQ(Read(Cam(ViewerCamera()).base.viewVectorB)[1], 0.0f) << "only the given instance";
  // A unit sphere gives a box 2 across, so the eye sits 2 below the target at y 0.
  EXPECT_EQ(Read(Cam(ViewerCamera()).base.eye)[1], -2.0f);

  DebugViewer::FocusInstance(a, 1);
  EXPECT_EQ(Read(Cam(ViewerCamera()).base.viewVectorB)[1], 10.0f) << "both instances";
  // Cubes around y 0 and 20 join to y from -1 to 21: centre 10, reach 22, eye -12.
  EXPECT_EQ(Read(Cam(ViewerCamera()).base.eye)[1], 10.0f - 22.0f);
}

TEST_F(FocusTest, FocusDoesNothingWhileTheSwitchIsOff) {
  const u32 a = Instance(Item(5.0f, 5.0f, 5.0f, 1.0f));
  SwitchG(0);
  DebugViewer::FocusInstance(a, 0);
  // With the switch on, this item would put the eye at (5, 3, 5), so zeros show that nothing was
  // framed.
  EXPECT_EQ(Read(Cam(ViewerCamera()).base.eye), (Vec{0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(FocusTest, ResetCameraVectorClearsTheChosenCamerasEye) {
  for (u32 camera : {ViewerCamera(), AltViewerCamera()}) {
    Cam(camera).base.eye[0] = 3.0f;
  }
  V().cameraChoice = tol::memory::HostToGuest(Int(1));
  DebugViewer::ResetCameraVector();
  EXPECT_EQ(Cam(AltViewerCamera()).base.eye[0], 0.0f);
  EXPECT_EQ(Cam(ViewerCamera()).base.eye[0], 3.0f);
  // The same value now reads 0, so the reset turns to the main camera, whose eye the first call
  // left at 3.
  Translate<ScriptValue>(V().cameraChoice)->payload = 0;
  DebugViewer::ResetCameraVector();
  EXPECT_EQ(Cam(ViewerCamera()).base.eye[0], 0.0f);
}

}  // namespace
