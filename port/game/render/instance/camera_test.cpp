// Cameras rebuild their matrices only behind their dirty bytes; the current
// view is found by identifier; the projected view is the product of the
// matrix library's view, projection and the world matrix.
#include "port/game/render/instance/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/render/matrix/matrix_math.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

u32 g_rebuilds = 0;
void CountingRebuild(u32 camera) {
  ++g_rebuilds;
  Translate<CameraBase>(camera)->view[0][2] = 7.0f;
}

class CameraTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_rebuilds = 0;
    camera_ = image_.Reserve(kCameraSize, 16);
    const u32 rebuild = orv::testing::ImageBuilder::Bind(GuestEntry<&CountingRebuild>, "CountingRebuild");
    C().classTable = image_.DispatchTable({0, 0, 0, 0, 0, rebuild});
    C().fieldOfView = std::numbers::pi_v<f32> / 2;
    C().aspectRatio = 1.0f;
    C().nearPlane = 1.0f;
    C().farPlane = 101.0f;
  }
  CameraBase& C() { return *Translate<CameraBase>(camera_); }
  std::vector<f32> Projection() {
    std::vector<f32> p;
    for (const auto& row : C().projection) {
      for (const auto& v : row) p.push_back(v);
    }
    return p;
  }
  orv::testing::ImageBuilder image_;
  u32 camera_ = 0;
};

TEST_F(CameraTest, MatricesAreRebuiltOnlyBehindTheirDirtyBytes) {
  struct Case {
    const char* name;
    u8 view_dirty;
    u8 projection_dirty;
    u32 rebuilds;
    bool projection_built;
  } cases[] = {
      {"neither dirty", 0, 0, 0, false},
      {"the view dirty", 1, 0, 1, false},
      {"the projection dirty", 0, 1, 0, true},
      {"both dirty", 1, 1, 1, true},
  };
  for (const Case& c : cases) {
    g_rebuilds = 0;
    for (auto& row : C().projection) {
      for (auto& v : row) v = 0.0f;
    }
    C().viewDirty = c.view_dirty;
    C().projectionDirty = c.projection_dirty;
    Camera::UpdateMatrices(camera_);
    EXPECT_EQ(g_rebuilds, c.rebuilds) << c.name;
    EXPECT_EQ(C().viewDirty, c.view_dirty) << c.name << ": the class's rebuild clears its own byte";
    EXPECT_EQ(C().projectionDirty, 0) << c.name;
    EXPECT_EQ(Projection()[14], c.projection_built ? -1.01f : 0.0f) << c.name;
  }
  // The same projection as the library makes from the camera's settings.
  const u32 expected = image_.Reserve(64, 16);
  MatrixPerspectiveFov(expected, C().fieldOfView, 1.0f, 1.0f, 101.0f);
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(Projection()[i], Load<f32>(expected + i * 4)) << "element " << i;
  }
}

TEST_F(CameraTest, TheBaseSettingsGiveAnIdentityViewAndADefaultProjectionBothMarkedOutOfDate) {
  tol::memory::Fill(camera_, 0xCD, kCameraSize);
  Camera::SetPerspective(camera_, 0x12345678);
  const CameraBase& c = C();
  EXPECT_EQ(c.classTable, CameraRootTable());
  EXPECT_EQ(c.next + c.previous, 0u);
  EXPECT_EQ(c.identifier, 0x12345678u);
  EXPECT_EQ(c.viewDirty, 1);
  EXPECT_EQ(c.projectionDirty, 1) << "built once, still out of date";
  EXPECT_EQ(f32{c.aspectRatio}, camera_defaults::kAspectRatio);
  EXPECT_EQ(f32{c.fieldOfView}, camera_defaults::kFieldOfView);
  EXPECT_EQ(f32{c.nearPlane}, 1.0f);
  EXPECT_EQ(f32{c.farPlane}, camera_defaults::kFarPlane);
  for (u32 r = 0; r < 4; ++r) {
    EXPECT_EQ(f32{c.eye[r]} + f32{c.viewVectorB[r]}, 0.0f);
    for (u32 k = 0; k < 4; ++k) {
      EXPECT_EQ(f32{c.view[r][k]}, r == k ? 1.0f : 0.0f) << "view row " << r << " column " << k;
    }
  }
  const u32 expected = image_.Reserve(64, 16);
  MatrixPerspectiveFov(expected, camera_defaults::kFieldOfView, camera_defaults::kAspectRatio, 1.0f,
                       camera_defaults::kFarPlane);
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(Projection()[i], Load<f32>(expected + i * 4)) << "element " << i;
  }
  EXPECT_EQ(Load<u32>(camera_ + 224), 0xCDCDCDCDu) << "a derived class's fields are its own";
  // The root class's slot 0 keeps its own table and answers the camera.
  EXPECT_EQ(GuestVirtualCall<u32>(camera_, 0, 0u), camera_);
  EXPECT_EQ(C().classTable, CameraRootTable());
}

TEST_F(CameraTest, ACameraWithoutAClassRebuildsThroughTheBaseOperation) {
  C().classTable = 0;
  C().viewDirty = 1;
  tol::system::ScopedCallLog log;
  Camera::UpdateMatrices(camera_);
  EXPECT_EQ(log.Only({"Camera::RebuildView"}).size(), 1u);
  EXPECT_EQ(C().viewDirty, 0);
}

TEST_F(CameraTest, TheNegatedColumnIsReadAfterTheRebuild) {
  const f32 rows[3][4] = {{1, 2, 3, 4}, {5, 6, 8, 9}, {10, 11, 12, 13}};
  for (u32 r = 0; r < 3; ++r) {
    for (u32 c = 0; c < 4; ++c) C().view[r][c] = rows[r][c];
  }
  const u32 out = image_.Reserve(16, 16);
  Camera::GetNegatedColumnZ(out, camera_);
  EXPECT_EQ((std::vector<f32>{Load<f32>(out), Load<f32>(out + 4), Load<f32>(out + 8), Load<f32>(out + 12)}),
            (std::vector<f32>{-3, -8, -12, -3}));
  C().viewDirty = 1;
  Camera::GetNegatedColumnZ(out, camera_);
  EXPECT_EQ(g_rebuilds, 1u);
  EXPECT_EQ(Load<f32>(out), -7.0f) << "the rebuilt row is read";
  EXPECT_EQ(Load<f32>(out + 12), -7.0f) << "the fourth element repeats the first";
  f32 z[4], y[4];
  Camera::GetViewColumnZ(camera_, z);
  Camera::GetViewColumnY(camera_, y);
  EXPECT_EQ((std::vector<f32>{z[0], z[1], z[2], z[3]}), (std::vector<f32>{7, 8, 12, 0}));
  EXPECT_EQ((std::vector<f32>{y[0], y[1], y[2], y[3]}), (std::vector<f32>{2, 6, 11, 0}));
}

TEST_F(CameraTest, TheCurrentViewIsTheFirstWithTheIdentifierAndTheChangeIsMarkedAlways) {
  const u32 a = image_.Reserve(kRenderViewNextOffset + 4, 16);
  const u32 b = image_.Reserve(kRenderViewNextOffset + 4, 16);
  const u32 c = image_.Reserve(kRenderViewNextOffset + 4, 16);
  Store<u32>(a, 5);
  Store<u32>(b, 6);
  Store<u32>(c, 6);
  Store<u32>(a + kRenderViewNextOffset, b);
  Store<u32>(b + kRenderViewNextOffset, c);
  Store<u32>(kRenderViewListHead, a);
  Store<u32>(kRenderViewStateWord, 0x10);
  tol::system::ScopedCallLog log;
  SetCurrentViewById(6);
  EXPECT_EQ(Load<u32>(kCurrentRenderView), b) << "the first of the two";
  EXPECT_EQ(Load<u32>(kSecondRenderView), b);
  EXPECT_EQ(Load<u32>(kRenderViewStateWord), 0x11u);
  Store<u32>(kRenderViewStateWord, 0);
  SetCurrentViewById(9);
  EXPECT_EQ(Load<u32>(kCurrentRenderView), 0u) << "no view has it";
  EXPECT_EQ(Load<u32>(kSecondRenderView), 0u);
  EXPECT_EQ(Load<u32>(kRenderViewStateWord), 1u) << "the change bit is set anyway";
  EXPECT_EQ(log.Only({"RenderView::UpdateCameraData"}).size(), 2u) << "also for no view";
}

TEST_F(CameraTest, TheProjectedViewIsTheCallersMatrixTimesViewProjectionAndWorld) {
  Store<f32>(kProjectedViewAspect, 1.0f);
  Store<f32>(kProjectedViewNear, 0.5f);
  const u32 identity = image_.Reserve(64, 16);
  for (u32 i = 0; i < 4; ++i) Store<f32>(identity + i * 20, 1.0f);
  tol::memory::Copy(kProjectedViewWorldMatrix, identity, 64);
  // Parameters: the larger float is the field of view.
  const u32 parameters = image_.Reserve(16, 4);
  Store<f32>(parameters + 4, 0.5f);
  Store<f32>(parameters + 8, std::numbers::pi_v<f32> / 2);
  const u32 record = image_.Reserve(32, 16);
  Store<f32>(record + 16 + 8, -4.0f);  // looking down -z, not yet normalised
  const u32 object = image_.Reserve(0x580, 16);
  Store<u32>(object + 36, parameters);
  Store<u32>(object + 40, record);
  Store<u32>(object + kProjectedViewIndexOffset, 2);
  const u32 vectors = image_.Reserve(64, 16);
  Store<f32>(vectors + 48 + 4, 1.0f);  // up; the eye at the origin
  const u32 outputs = image_.Reserve(3 * 64, 16);
  // The caller's matrix doubles x.
  const u32 caller = image_.Reserve(64, 16);
  tol::memory::Copy(caller, identity, 64);
  Store<f32>(caller, 2.0f);
  BuildProjectedViewMatrix(object, outputs, vectors, caller);
  // View: identity (eye at the origin looking down -z). Projection with
  // near 0.5 and far 1: A = 1 / -0.5 = -2, B = 0.5 / -0.5 = -1.
  const f32 expected[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -1, 0};
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_NEAR(Load<f32>(outputs + 128 + i * 4), expected[i], 1e-6f) << "element " << i;
  }
  EXPECT_EQ(Load<f32>(outputs), 0.0f) << "only matrix 2 is written";
  EXPECT_EQ(Load<f32>(outputs + 64), 0.0f);
}

}  // namespace
