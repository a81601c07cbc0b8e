// An instance camera follows a node of its render instance: its view is
// the inverse of the node's world matrix with the rotation orthonormalised,
// checked against a double-precision inverse.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/renderer/transform_cache.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// These sit at file level because a bound hook is a plain function with no fixture to write to.
// SetUp puts just the call count back to 0, so the argument and the data mean something only once
// a test has seen the count rise.
u32 g_hook_argument = 0;
u32 g_hook_data = 0;
u32 g_hook_calls = 0;
void RecordHook(u32 argument, u32 data) {
  ++g_hook_calls;
  g_hook_argument = argument;
  g_hook_data = data;
}

u32 g_fifth_argument = 0;
// The first argument, the object called on, is ignored. The answer 77 is arbitrary but not 0 or 1,
// so a caller that hands it back can be told from one that makes up its own result.
u32 RecordFifth(u32, u32 argument) {
  g_fifth_argument = argument;
  return 77;
}

// Row-vector matrices: rows R0..R2 the rotation (times a scale), R3 the
// position.
struct Node {
  // The angles are in radians, as std::cos and std::sin take them.
  double yaw, pitch, roll, scale;
  double position[3];
};

// The scale is an argument of its own and n.scale is not read here, so a test can build the same
// node once with its scale and once without.
std::array<double, 16> NodeMatrix(const Node& n, double scale) {
  const double cy = std::cos(n.yaw), sy = std::sin(n.yaw);
  const double cp = std::cos(n.pitch), sp = std::sin(n.pitch);
  const double cr = std::cos(n.roll), sr = std::sin(n.roll);
  // glm takes these values column by column, and r[i] below is a column. Copying column i into row
  // i of m turns the column-vector product into its row-vector counterpart, so a row vector times
  // m is rolled first, then pitched, then yawed.
  const glm::dmat3 rz(cr, sr, 0, -sr, cr, 0, 0, 0, 1);
  const glm::dmat3 rx(1, 0, 0, 0, cp, sp, 0, -sp, cp);
  const glm::dmat3 ry(cy, 0, -sy, 0, 1, 0, sy, 0, cy);
  const glm::dmat3 r = ry * rx * rz;
  std::array<double, 16> m{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i * 4 + j] = r[i][j] * scale;
  }
  for (int j = 0; j < 3; ++j) m[12 + j] = n.position[j];
  m[15] = 1;
  return m;
}

// Builds by hand the guest records an instance camera reads: a model with its counts, an owner
// with node matrices and parameters, and a definition that picks among them. Tests change the
// definition or a node, mark the view dirty and rebuild.
class InstanceCameraTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The expectations below rest on these constants: the field of view is held between 10 and
    // 100, and the far distance is 500.
    InstanceCameraConstants& k = InstanceCameraImage();
    k.lowerFieldOfView = 10.0f;
    k.upperFieldOfView = 100.0f;
    k.factorA = 0.5f;
    k.factorB = 2.0f;
    const f32 ahead[4] = {0, 0, -1, 1};
    const f32 fourth[4] = {0, 0, 0, 1};
    for (u32 i = 0; i < 4; ++i) {
      k.ahead[i] = ahead[i];
      k.fourthRow[i] = fourth[i];
    }
    k.zero = 0.0f;
    k.one = 1.0f;
    k.farDistance = 500.0f;

    // The counts lie in the model (+8 nodes, +84 parameters) while the arrays they bound hang off
    // the owner (+48 and +72). The index tests need both halves to agree.
    model_ = image_.Reserve(96, 4);
    Store<u32>(model_ + 8, kNodes);
    Store<u32>(model_ + 84, kParameters);
    owner_ = image_.Reserve(108, 16);
    Store<u32>(owner_ + 36, model_);
    worlds_ = image_.Reserve(64 * kNodes, 16);
    Store<u32>(owner_ + 48, worlds_);
    parameters_ = image_.Reserve(4 * kParameters, 4);
    Store<u32>(owner_ + 72, parameters_);
    Store<u32>(owner_ + 92, 0x0DDBA11u);
    definition_ = image_.Reserve(sizeof(CameraDefinition), 4);
    Definition().identifier = 0xCA3E4A;
    camera_ = image_.Reserve(kInstanceCameraSize, 16);
    InstanceCamera::Init(camera_, definition_, owner_);
    // Written after Init so that each test starts from known settings. They equal a fixed field of
    // view of 50 and the far distance of 500, so a rebuild with those leaves the projection byte
    // at 0.
    Camera().base.fieldOfView = 50.0f;
    Camera().base.farPlane = 500.0f;
    Camera().base.projectionDirty = 0;
    g_hook_calls = 0;
  }
  CameraDefinition& Definition() { return *Translate<CameraDefinition>(definition_); }
  InstanceCamera& Camera() { return *Translate<InstanceCamera>(camera_); }
  // Narrowing to f32 here is one reason why the views are later compared with a tolerance.
  void SetNode(u32 node, const std::array<double, 16>& m) {
    for (u32 i = 0; i < 16; ++i) Store<f32>(worlds_ + node * 64 + i * 4, static_cast<f32>(m[i]));
  }
  // The definition's word has two readings: with fromParameter 0 it holds the bits of a float,
  // otherwise the index of a parameter of the owner.
  void SetFixedFieldOfView(f32 f) {
    Definition().fromParameter = 0;
    Definition().fieldOfView = std::bit_cast<u32>(f);
  }
  std::vector<f32> View() {
    std::vector<f32> v;
    for (const auto& row : Camera().base.view) {
      for (const auto& x : row) v.push_back(x);
    }
    return v;
  }

  static constexpr u32 kNodes = 3;
  static constexpr u32 kParameters = 2;
  ImageBuilder image_;
  u32 model_ = 0, owner_ = 0, worlds_ = 0, parameters_ = 0, definition_ = 0, camera_ = 0;
};

TEST_F(InstanceCameraTest, TheViewIsTheInverseOfTheNodesRotationAndPositionWithAnyUniformScaleRemoved) {
  const Node nodes[] = {
      {0, 0, 0, 1, {0, 0, 0}},         {0.7, 0, 0, 1, {3, -2, 5}},        {-1.2, 0.4, 0.3, 1, {-10, 4, 0.5}},
      {2.5, -0.9, 1.1, 3, {7, 8, -9}}, {0.3, 0.2, -0.1, 0.25, {1, 1, 1}},
  };
  SetFixedFieldOfView(50.0f);
  for (const Node& n : nodes) {
    Definition().node = 2;
    SetNode(2, NodeMatrix(n, n.scale));
    // Node 1 is a decoy far from the others: a camera that followed the wrong index would show 99
    // in its eye.
    SetNode(1, NodeMatrix({0, 0, 0, 1, {99, 99, 99}}, 1));
    // Set again for each node, since the rebuild before it cleared the byte.
    Camera().base.viewDirty = 1;
    Camera::UpdateMatrices(camera_);  // through the class table's slot 5
    EXPECT_EQ(Camera().base.viewDirty, 0);

    // The expected view comes from the node without its scale. For the node scaled by 3, a plain
    // inverse of the stored matrix would have a rotation part three times too small.
    const std::array<double, 16> unscaled = NodeMatrix(n, 1);
    // No transpose is needed: the row-vector matrix stored by rows has the same memory layout as
    // glm's column-vector matrix stored by columns, and value_ptr gives the inverse back in that
    // layout.
    const glm::dmat4 inverse = glm::inverse(glm::make_mat4(unscaled.data()));
    const double* expected = glm::value_ptr(inverse);
    const std::vector<f32> view = View();
    for (u32 i = 0; i < 16; ++i) {
      // The tolerance is absolute near 0 and relative for large elements: 2e-5 for an expected 0,
      // 2.2e-4 for an expected 10.
      EXPECT_NEAR(view[i], expected[i], 2e-5 * (1 + std::abs(expected[i]))) << "scale " << n.scale << " element " << i;
    }
    for (u32 j = 0; j < 3; ++j) {
      EXPECT_EQ(f32{Camera().base.eye[j]}, static_cast<f32>(n.position[j])) << "the eye is the node's position";
      // One unit along the node's -z: the position minus its third row.
      EXPECT_NEAR(f32{Camera().base.viewVectorB[j]}, n.position[j] - unscaled[8 + j], 2e-5) << "ahead " << j;
    }
    EXPECT_EQ(f32{Camera().base.eye[3]}, 1.0f);
    EXPECT_EQ(f32{Camera().base.viewVectorB[3]}, 1.0f);
  }
}

TEST_F(InstanceCameraTest, TheFieldOfViewIsClampedAndTheProjectionMarkedOnlyWhenASettingChanges) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Case {
    const char* name;
    bool from_parameter;
    f32 value;  // fixed value or the parameter's
    f32 stored_fov, stored_far;
    f32 fov_after;
    u8 dirty_after;
  } cases[] = {
      {"an equal fixed value changes nothing", false, 50.0f, 50.0f, 500.0f, 50.0f, 0},
      {"below the lower limit", false, 2.0f, 50.0f, 500.0f, 10.0f, 1},
      {"above the upper limit", false, 400.0f, 50.0f, 500.0f, 100.0f, 1},
      {"from the parameter", true, 60.0f, 50.0f, 500.0f, 60.0f, 1},
      {"the far distance alone", false, 50.0f, 50.0f, 20.0f, 50.0f, 1},
      {"a value at the limit stays", true, 10.0f, 10.0f, 500.0f, 10.0f, 0},
      {"not a number passes the clamp", false, nan, 50.0f, 500.0f, nan, 1},
  };
  SetNode(0, NodeMatrix({0, 0, 0, 1, {0, 0, 0}}, 1));
  for (const Case& k : cases) {
    if (k.from_parameter) {
      // The word is now an index: parameter 1 is the second float, at +4.
      Definition().fromParameter = 1;
      Definition().fieldOfView = 1;
      Store<f32>(parameters_ + 4, k.value);
    } else {
      SetFixedFieldOfView(k.value);
    }
    // Each rebuild overwrites the stored settings, so they are put back per case. With 50 stored
    // and 400 asked for, the clamp gives 100, which differs from 50, and the byte becomes 1.
    Camera().base.fieldOfView = k.stored_fov;
    Camera().base.farPlane = k.stored_far;
    Camera().base.projectionDirty = 0;
    InstanceCamera::RebuildView(camera_, 0);
    // A NaN is unequal to itself, so EXPECT_EQ could not pass here. Ordered comparisons with it
    // are false too, which is how it gets past both limits.
    if (std::isnan(k.fov_after)) {
      EXPECT_TRUE(std::isnan(f32{Camera().base.fieldOfView})) << k.name;
    } else {
      EXPECT_EQ(f32{Camera().base.fieldOfView}, k.fov_after) << k.name;
    }
    EXPECT_EQ(f32{Camera().base.farPlane}, 500.0f) << k.name;
    EXPECT_EQ(Camera().base.projectionDirty, k.dirty_after) << k.name;
  }
  // A set byte is never cleared here.
  SetFixedFieldOfView(10.0f);
  Camera().base.projectionDirty = 1;
  InstanceCamera::RebuildView(camera_, 0);
  EXPECT_EQ(Camera().base.projectionDirty, 1);
}

// With 3 nodes, index 3 is the first one outside. Index 0xFFFFFFFF times 64 wraps in 32 bits to 64
// bytes before the matrices, so a check on the address offset alone could miss it.
TEST_F(InstanceCameraTest, AnIndexTheInstanceDoesNotHoldKeepsTheViewAndIsReportedOnce) {
  struct Case {
    const char* name;
    u32 node;
    u32 from_parameter;
    u32 parameter;
  } cases[] = {
      {"the node past the count", kNodes, 0, 0},
      {"a huge node index", 0xFFFFFFFFu, 0, 0},
      {"the parameter past the count", 0, 1, kParameters},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Definition().node = k.node;
    Definition().fromParameter = k.from_parameter;
    // The fixed 70 lies within the limits and differs from the stored 50, so a field of view still
    // at 50 afterwards shows that the settings were left alone as well as the view.
    Definition().fieldOfView = k.from_parameter != 0 ? k.parameter : std::bit_cast<u32>(70.0f);
    for (auto& row : Camera().base.view) {
      for (auto& x : row) x = 3.0f;
    }
    orv::testing::ScopedLogCapture log;
    // The second pass must add no message. The dirty byte is cleared both times although the view
    // is kept.
    for (int i = 0; i < 2; ++i) {
      Camera().base.viewDirty = 1;
      InstanceCamera::RebuildView(camera_, 0);
      EXPECT_EQ(Camera().base.viewDirty, 0);
    }
    EXPECT_EQ(View(), std::vector<f32>(16, 3.0f));
    EXPECT_EQ(f32{Camera().base.fieldOfView}, 50.0f);
    EXPECT_EQ(log.Messages().size(), 1u);
    EXPECT_TRUE(log.Contains("the view is kept"));
    // Another camera's report lets this one report again.
    const u32 other = image_.Reserve(kInstanceCameraSize, 16);
    // The other camera shares the bad definition, so its rebuild reports too. This has to come
    // after the message count is checked, and it lets the next case expect a report from camera_
    // again.
    InstanceCamera::Init(other, definition_, owner_);
    InstanceCamera::RebuildView(other, 0);
  }
}

TEST_F(InstanceCameraTest, TheHookIsCalledWithTheArgumentAndItsDataAndAnUnknownOneIsSkipped) {
  SetFixedFieldOfView(50.0f);
  SetNode(0, NodeMatrix({0, 0, 0, 1, {1, 2, 3}}, 1));
  InstanceCamera::RebuildView(camera_, 5);
  EXPECT_EQ(g_hook_calls, 0u) << "no hook, no call";

  Camera().hookFunction = ImageBuilder::Bind(GuestEntry<&RecordHook>, "RecordHook");
  Camera().hookData = 0xDA7A;
  InstanceCamera::RebuildView(camera_, 5);
  EXPECT_EQ(g_hook_calls, 1u);
  EXPECT_EQ(g_hook_argument, 5u);
  EXPECT_EQ(g_hook_data, 0xDA7Au);

  Camera().hookFunction = 0x824E2FF0;  // nothing there
  Camera().base.viewDirty = 1;
  orv::testing::ScopedLogCapture log;
  InstanceCamera::RebuildView(camera_, 5);
  EXPECT_TRUE(log.Contains("824E2FF0"));
  EXPECT_EQ(Camera().base.viewDirty, 0) << "the rebuild goes on";
  // An unrotated node at (1, 2, 3) gives a view whose fourth row starts with -1, -2, -3.
  EXPECT_EQ(f32{Camera().base.view[3][0]}, -1.0f);
}

TEST_F(InstanceCameraTest, InvalidateForwardsMinusOneAndTheOwnersIdentifierIsAnswered) {
  EXPECT_EQ(GuestVirtualCall<u32>(camera_, 28), 0x0DDBA11u) << "through the class table";
  EXPECT_EQ(InstanceCamera::GetOwnerIdentifier(camera_), 0x0DDBA11u);
  GuestVirtualCall<void>(camera_, 32);  // Invalidate on the class's empty fifth entry
  const u32 fifth = ImageBuilder::Bind(GuestEntry<&RecordFifth>, "RecordFifth");
  // The camera's first word refers to its dispatch table. The replacement fills just the fifth
  // entry, so other virtual calls on this camera no longer work and this part comes last.
  Store<u32>(camera_, image_.DispatchTable({0, 0, 0, 0, fifth}));
  EXPECT_EQ(InstanceCamera::Invalidate(camera_), 77u);
  EXPECT_EQ(g_fifth_argument, 0xFFFFFFFFu);
}

TEST_F(InstanceCameraTest, TheViewSlotsPrepareEntryLoadsTheFollowedViewIntoTheTransformCache) {
  // Drawn after the shadow pass, a view slot must see through its own
  // camera: the entry brings the view up to date and hands it on.
  SetFixedFieldOfView(50.0f);
  Definition().node = 1;
  SetNode(1, NodeMatrix({0, 0, 0, 1, {0, 0, 40}}, 1));
  Camera().base.viewDirty = 1;
  TransformCache& cache = GlobalTransformCache();
  cache.dirty = 0;
  // No element of the expected view is 3, so one that was not loaded stands out.
  for (u32 i = 0; i < 16; ++i) {
    cache.view.m[i] = 3.0f;
    cache.projection.m[i] = 3.0f;
  }
  GuestVirtualCall<void>(camera_, 24);
  EXPECT_EQ(Camera().base.viewDirty, 0) << "rebuilt first";
  // Element 14 is row 3, column 2: the z translation.
  EXPECT_EQ(f32{cache.view.m[14]}, -40.0f) << "the eye 40 along z, seen from itself";
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(f32{cache.view.m[i]}, View()[i]) << "view element " << i;
    EXPECT_EQ(f32{cache.projection.m[i]}, f32{Camera().base.projection[i / 4][i % 4]}) << "projection element " << i;
  }
  // The mask checks three bits and lets others be set as well.
  EXPECT_EQ(cache.dirty & 0x2Cu, 0x2Cu) << "view and projection marked";
}

TEST_F(InstanceCameraTest, AListedInstanceCameraIsFoundByItsIdentifierAndTakesAViewSlot) {
  CameraList::Add(camera_);
  EXPECT_EQ(CameraList::FindById(0xCA3E4A), camera_);
  EXPECT_EQ(CameraList::FindById(0x0DDBA11u), 0u) << "the owner's identifier is not the camera's";
  EXPECT_EQ(AssignCameraById(0xCA3E4A, 0, 0), 1u);
  EXPECT_EQ(ViewCamera(0), camera_);
  // Removal from the list also empties the view slot that held the camera.
  CameraList::Remove(camera_);
  EXPECT_EQ(ViewCamera(0), 0u);
}

}  // namespace
