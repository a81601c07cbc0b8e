// The object overlay on a recorded draw device: the constants it hands the
// shaders, the box it draws and what it leaves behind.

#include "port/game/render/components/object_overlay.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/components/object_overlay_test_support.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/renderer/transform_cache.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// The answering functions are plain guest entries with no fixture to refer to, so they reach the
// running test's list through this pointer. SetUp must set it before a screen size is asked for.
std::vector<u32>* g_size_queries = nullptr;
u32 AnswerWidth(u32) {
  g_size_queries->push_back(system_slot::kGetScreenWidth);
  return 1280;
}
u32 AnswerHeight(u32) {
  g_size_queries->push_back(system_slot::kGetScreenHeight);
  return 720;
}
// Fills the dispatch slots the tests give no answer for, so a call through one of them does
// nothing.
void Nothing(u32) {}

using Matrix = std::array<std::array<double, 4>, 4>;

// The affine inverse by its formula, in double precision.
Matrix ReferenceInverse(const Matrix& m) {
  auto cross = [](const std::array<double, 4>& a, const std::array<double, 4>& b) {
    return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  const auto c0 = cross(m[1], m[2]);
  const auto c1 = cross(m[2], m[0]);
  const auto c2 = cross(m[0], m[1]);
  // Must not be zero. For the view matrix in SetUp the first cross product is (1.59375, -0.6875,
  // -0.3125), which makes this 2.765625.
  const double det = m[0][0] * c0[0] + m[0][1] * c0[1] + m[0][2] * c0[2];
  Matrix out{};
  for (u32 i = 0; i < 3; ++i) {
    // Copies the fourth column as the drawing code does, so the two results can be compared
    // element by element, even for the projection.
    out[i] = {c0[i] / det, c1[i] / det, c2[i] / det, m[i][3]};
  }
  for (u32 j = 0; j < 3; ++j) {
    out[3][j] = -(m[3][0] * out[0][j] + m[3][1] * out[1][j] + m[3][2] * out[2][j]);
  }
  out[3][3] = m[3][3];
  return out;
}

// How many floats lie between a and b.
s64 UlpDistance(float a, float b) {
  auto key = [](float f) {
    s32 i;
    // Copying the bytes reads the bit pattern without an aliasing violation. Neighbouring floats
    // of one sign have neighbouring patterns: 1.0f is 0x3F800000 and the next float up is
    // 0x3F800001.
    std::memcpy(&i, &f, 4);
    return i < 0 ? static_cast<s64>(0x80000000LL) - i : static_cast<s64>(i);
  };
  return std::llabs(key(a) - key(b));
}

// Gives each test a recorded draw device, a system object that answers the two screen size calls,
// known matrices and an override camera. The globals it replaces are put back or zeroed in
// TearDown, so tests do not depend on their order.
class ObjectOverlayTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_size_queries = &queries_;
    recorder_ = std::make_unique<overlay_test::OverlayRecorder>(image_);
    // Slots are byte offsets with four bytes to an entry, hence the division. The table ends at
    // the height slot, so the width slot has to lie below it.
    std::vector<u32> slots(system_slot::kGetScreenHeight / 4 + 1, ImageBuilder::Bind(GuestEntry<&Nothing>));
    slots[system_slot::kGetScreenWidth / 4] = ImageBuilder::Bind(GuestEntry<&AnswerWidth>);
    slots[system_slot::kGetScreenHeight / 4] = ImageBuilder::Bind(GuestEntry<&AnswerHeight>);
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    Translate<SystemServicesBase>(system)->classTable = image_.DispatchTable(slots);
    saved_system_ = SystemServicesInstance();
    SystemServicesInstance() = system;
    // The identity lives in guest memory and is filled in here; indices 0, 5, 10 and 15 are the
    // diagonal.
    for (u32 i = 0; i < 16; ++i) Store<f32>(IdentityMatrix() + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    // A view and a projection with every element of their 3 x 3 parts in use.
    const float view[16] = {2, 0.5f, 0.25f, 0, 0.5f, 1.5f, -0.75f, 0, 0.25f, 0.125f, 1, 0, 3, -2, 5, 1};
    // The 1 in the fourth column and the 0.25 in the corner show whether the inverse carries those
    // elements through unchanged.
    const float projection[16] = {1.5f, 0.1f, 0, 0, 0, 2.25f, 0.2f, 0, 0.3f, 0, 1.01f, 1, 0, 0.5f, -0.9f, 0.25f};
    TransformCache& c = GetTransformCache();
    for (u32 i = 0; i < 16; ++i) {
      c.view.m[i] = view[i];
      c.projection.m[i] = projection[i];
    }
    camera_ = Camera(1.0f, 0.5f, 100.0f);
    // With the default camera not forced, the override is the camera that gets drawn with.
    OverrideCamera() = camera_;
  }
  void TearDown() override {
    OverrideCamera() = 0;
    ForceDefaultCamera() = 0;
    SystemServicesInstance() = saved_system_;
    QuadRenderer::VertexShader() = 0;
    QuadRenderer::PixelShader() = 0;
    PlayfieldMode::VertexShader() = 0;
    PlayfieldMode::PixelShader() = 0;
    // Destroyed here and not with the fixture, so that recording stops and the earlier draw device
    // is back before the base class tears down.
    recorder_.reset();
    g_size_queries = nullptr;
    GuestTest::TearDown();
  }
  // A camera whose eye, near and far tell it apart.
  u32 Camera(f32 eye, f32 near_plane, f32 far_plane) {
    const u32 camera = image_.Reserve(sizeof(CameraBase));
    CameraBase& c = *Translate<CameraBase>(camera);
    // One number sets the whole eye: 1 gives (1, 2, 3), so the first component is enough to tell
    // which camera was used.
    c.eye[0] = eye;
    c.eye[1] = eye + 1;
    c.eye[2] = eye + 2;
    c.nearPlane = near_plane;
    c.farPlane = far_plane;
    return camera;
  }
  void Draw(u32 colour, GuestVector4 a, GuestVector4 b, GuestVector4 ra, GuestVector4 rb, GuestVector4 params) {
    ObjectOverlay::Draw(colour, &a, &b, &ra, &rb, &params);
  }
  void DrawDefault() {
    // The ends differ by (3, 4, 0), a length of exactly 5, which keeps the direction at the easy
    // values (0.6, 0.8, 0).
    Draw(0xFF00FF00, {1, 2, 3, 0}, {4, 6, 3, 0}, {0.25f, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 9.0f});
  }
  const GpuDrawRecord& OnlyDraw() {
    // Kept in a member because the recorder returns a copy; the reference handed out lasts until
    // the next call.
    draws_ = recorder_->Draws();
    EXPECT_EQ(draws_.size(), 1u);
    return draws_.back();
  }
  static const GpuConstantGroup* Group(const std::vector<GpuConstantGroup>& groups, u32 group) {
    // Group g holds registers 4g to 4g + 3. The pointer refers into the caller's list, and null
    // means the group was not recorded with the draw.
    for (const GpuConstantGroup& g : groups) {
      if (g.group == group) return &g;
    }
    return nullptr;
  }
  void ExpectStateAfterTheCall() {
    TransformCache& c = GetTransformCache();
    for (u32 i = 0; i < 16; ++i) {
      EXPECT_EQ(f32{c.world.m[i]}, i % 5 == 0 ? 1.0f : 0.0f) << "world element " << i;
    }
    // The box draw's transform update takes bit 0x01 when the box is drawn.
    EXPECT_EQ(c.dirty & 0x50u, 0x50u);
    EXPECT_EQ(MatrixChangeFlags() & 2u, 2u);
    EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kDepthTestEnable), std::optional<u32>(1));
    EXPECT_EQ(QuadRenderer::VertexShaderOverride(), 0u);
    EXPECT_EQ(QuadRenderer::PixelShaderOverride(), 0u);
  }

  ImageBuilder image_;
  std::unique_ptr<overlay_test::OverlayRecorder> recorder_;
  std::vector<u32> queries_;
  std::vector<GpuDrawRecord> draws_;
  u32 saved_system_ = 0;
  u32 camera_ = 0;
};

TEST_F(ObjectOverlayTest, ThePixelConstantsCarryTheEndsTheEyeTheScreenAndTheInverses) {
  DrawDefault();
  const GpuDrawRecord& d = OnlyDraw();
  ASSERT_TRUE(d.state);
  const GpuConstantGroup* ends = Group(d.state->pixel_constants, 1);
  ASSERT_NE(ends, nullptr) << "c4-c7 are marked dirty";
  // Reads as c4 to c7 in order: each end with its squared radius (0.25 gives 0.0625, 0.5 gives
  // 0.25), the eye with params.w, then width, height, near and far.
  const std::array<f32, 16> expected = {1, 2, 3, 0.0625f, 4, 6, 3, 0.25f, 1, 2, 3, 9, 1280, 720, 0.5f, 100};
  EXPECT_EQ(ends->values, expected);
  // The height is asked for before the width, and this pins both the order and the single call to
  // each.
  EXPECT_EQ(queries_, (std::vector<u32>{system_slot::kGetScreenHeight, system_slot::kGetScreenWidth}));

  TransformCache& c = GetTransformCache();
  // The matrices are read from the cache after the draw, so the comparison also relies on the call
  // leaving them as they were used.
  for (const auto& [group, matrix] : {std::pair{2u, &c.projection}, std::pair{3u, &c.view}}) {
    SCOPED_TRACE(group);
    Matrix m{};
    for (u32 i = 0; i < 16; ++i) m[i / 4][i % 4] = f32{matrix->m[i]};
    const Matrix inverse = ReferenceInverse(m);
    const GpuConstantGroup* g = Group(d.state->pixel_constants, group);
    ASSERT_NE(g, nullptr);
    for (u32 i = 0; i < 16; ++i) {
      // Two ulps leave room for single-precision rounding in the products and the refined
      // reciprocal, measured against a double result rounded once.
      EXPECT_LE(UlpDistance(g->values[i], static_cast<float>(inverse[i / 4][i % 4])), 2) << "element " << i;
    }
  }
  const GpuConstantGroup* view = Group(d.state->vertex_constants, 1);
  ASSERT_NE(view, nullptr) << "vertex c4-c7";
  for (u32 i = 0; i < 16; ++i) {
    // Compared exactly, since the view is passed on without arithmetic.
    EXPECT_EQ(view->values[i], f32{c.view.m[i]});
  }
  ExpectStateAfterTheCall();
}

// The three extents differ, so a component applied to the wrong axis would move a corner and fail.
TEST_F(ObjectOverlayTest, TheBoxIsDrawnFaceByFaceFromItsEightCorners) {
  Draw(0x6040FFFF, {1, 2, 3, 0}, {4, 6, 3, 0}, {0.25f, 0, 0, 0}, {0.5f, 1.0f, 2.0f, 0}, {0, 0, 0, 0});
  const GpuDrawRecord& d = OnlyDraw();
  ASSERT_EQ(d.count, 36u);
  ASSERT_EQ(d.stride, 36u);
  ASSERT_EQ(d.vertices.size(), 36u * 36u);
  // n = (0.6, 0.8, 0), s = n x R = (0.8, -0.6, 0); the axes scaled by
  // radiusB componentwise.
  const std::array<f32, 3> big_n = {0.3f, 0.8f, 0.0f};
  const std::array<f32, 3> big_s = {0.4f, -0.6f, 0.0f};
  const std::array<f32, 3> big_u = {0.0f, 0.0f, 2.0f};
  auto corner = [&](int a, int b, int c) {
    std::array<f32, 3> p;
    for (u32 k = 0; k < 3; ++k) {
      // The A end is pushed back along the segment and the B end forward. Signs (-1, -1, 1) give
      // (1 - 0.3 - 0.4, 2 - 0.8 + 0.6, 3 + 2) = (0.3, 1.8, 5).
      const f32 end = a < 0 ? std::array<f32, 3>{1, 2, 3}[k] - big_n[k] : std::array<f32, 3>{4, 6, 3}[k] + big_n[k];
      p[k] = end + b * big_s[k] + c * big_u[k];
    }
    return p;
  };
  // The signs are written out again instead of being taken from the drawing code's table, so a
  // change of vertex order or winding there shows up here.
  const int faces[36][3] = {
      {-1, -1, 1},  {-1, 1, 1},   {1, 1, 1},   {1, 1, 1},   {1, -1, 1},   {-1, -1, 1},   // +U
      {-1, -1, -1}, {1, -1, -1},  {1, 1, -1},  {1, 1, -1},  {-1, 1, -1},  {-1, -1, -1},  // -U
      {-1, 1, 1},   {-1, 1, -1},  {1, 1, -1},  {1, 1, -1},  {1, 1, 1},    {-1, 1, 1},    // +S
      {-1, -1, 1},  {1, -1, 1},   {1, -1, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, -1, 1},   // -S
      {-1, -1, 1},  {-1, -1, -1}, {-1, 1, -1}, {-1, 1, -1}, {-1, 1, 1},   {-1, -1, 1},   // A end
      {1, -1, 1},   {1, 1, 1},    {1, 1, -1},  {1, 1, -1},  {1, -1, -1},  {1, -1, 1},    // B end
  };
  auto word = [&](u32 at) {
    // The recorder holds the vertex bytes as guest memory has them, high byte first, so words are
    // put together by hand.
    return (u32{d.vertices[at]} << 24) | (u32{d.vertices[at + 1]} << 16) | (u32{d.vertices[at + 2]} << 8) |
           d.vertices[at + 3];
  };
  for (u32 v = 0; v < 36; ++v) {
    SCOPED_TRACE(v);
    const auto expected = corner(faces[v][0], faces[v][1], faces[v][2]);
    for (u32 k = 0; k < 3; ++k) {
      const u32 bits = word(36 * v + 4 * k);
      f32 value;
      std::memcpy(&value, &bits, 4);
      EXPECT_NEAR(value, expected[k], 1e-5f);
    }
    EXPECT_EQ(word(36 * v + 12), 0x6040FFFFu);
  }
}

TEST_F(ObjectOverlayTest, TheDrawingCameraIsChosenAsTheFrameChoosesIt) {
  // Each candidate camera has its own first eye component: 20 for the slot's, 30 for the default
  // and 1 for the fixture's override.
  const u32 slot_camera = Camera(20.0f, 0.25f, 50.0f);
  const u32 default_camera = ViewSlots::kDefaultCamera;
  Translate<CameraBase>(default_camera)->eye[0] = 30.0f;
  struct Row {
    const char* what;
    bool forceDefault;
    u32 override_camera;
    f32 eye;
  };
  SelectedViewIndex() = 0;
  ViewCamera(0) = slot_camera;
  // Ordered by precedence: each row takes away the choice that won the row before, which exposes
  // the next one.
  const Row rows[] = {
      {"the default-camera mode wins over an override", true, camera_, 30.0f},
      {"the override camera", false, camera_, 1.0f},
      {"the current slot's camera", false, 0, 20.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ForceDefaultCamera() = r.forceDefault ? 1 : 0;
    OverrideCamera() = r.override_camera;
    // Without the mark, the draws of earlier rows would be counted and OnlyDraw would fail.
    recorder_->Mark();
    DrawDefault();
    const GpuDrawRecord& d = OnlyDraw();
    ASSERT_TRUE(d.state);
    EXPECT_EQ(Group(d.state->pixel_constants, 1)->values[8], r.eye);
  }
  // TearDown does not clear the view slot, so it is emptied here.
  ViewCamera(0) = 0;
}

TEST_F(ObjectOverlayTest, DegenerateSegmentsDrawNothingAndLeaveTheSameState) {
  struct Row {
    const char* what;
    GuestVector4 a, b;
  };
  const Row rows[] = {
      {"zero length", {1, 2, 3, 0}, {1, 2, 3, 0}},
      {"along the third axis", {1, 2, 3, 0}, {1, 2, 7, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Any non-zero values would do. They prove that the early exits clear the overrides
    // themselves, though they return before Draw sets them.
    QuadRenderer::VertexShaderOverride() = 5;
    QuadRenderer::PixelShaderOverride() = 6;
    // Cleared so that the bits checked afterwards can only come from this call.
    GetTransformCache().dirty = 0;
    MatrixChangeFlags() = 0;
    recorder_->Mark();
    // In the second row the difference is (0, 0, 4) and the direction (0, 0, 1), whose cross
    // product with the third axis is zero. The radii are ordinary, so only the segment can stop
    // the draw.
    Draw(0xFFFFFFFF, r.a, r.b, {1, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0});
    EXPECT_TRUE(recorder_->Draws().empty());
    ExpectStateAfterTheCall();
  }
}

TEST_F(ObjectOverlayTest, ABoxDrawWithoutRoomWritesNoVerticesAndLeavesTheSameState) {
  // Makes the vertex request fail after the constants and overrides are set, the one exit the
  // degenerate segments do not reach. The 1296 bytes in the message are 36 vertices of 36 bytes.
  GpuRecorder::Get().FailNextDrawRoom();
  recorder_->Mark();
  orv::testing::ScopedLogCapture capture;
  DrawDefault();
  EXPECT_TRUE(recorder_->Draws().empty());
  EXPECT_TRUE(capture.Contains("No room for a draw from memory of 1296 bytes"));
  ExpectStateAfterTheCall();
}

TEST_F(ObjectOverlayTest, TheOverlayShadersStandInForTheQuadRenderersWhileTheyExist) {
  const auto vertex_code = orv::testing::PlaceTestMicrocode(image_, false);
  const auto pixel_code = orv::testing::PlaceTestMicrocode(image_, true);
  const u32 device = recorder_->device();
  // The overlay pair is made from the same code as the quad renderer's pair, so only the handles
  // tell which was bound.
  const u32 quad_vs = GpuCreateVertexShader(device, vertex_code.address, vertex_code.size);
  const u32 quad_ps = GpuCreatePixelShader(device, pixel_code.address, pixel_code.size);
  const u32 overlay_vs = GpuCreateVertexShader(device, vertex_code.address, vertex_code.size);
  const u32 overlay_ps = GpuCreatePixelShader(device, pixel_code.address, pixel_code.size);
  QuadRenderer::VertexShader() = quad_vs;
  QuadRenderer::PixelShader() = quad_ps;
  // The playfield's shaders are still 0 here, so the overrides are 0 and the quad renderer's pair
  // must show through.
  DrawDefault();
  ASSERT_TRUE(OnlyDraw().state);
  EXPECT_EQ(draws_.back().state->vertex_shader, quad_vs) << "no overlay shaders: the quad renderer's";
  EXPECT_EQ(draws_.back().state->pixel_shader, quad_ps);
  PlayfieldMode::VertexShader() = overlay_vs;
  PlayfieldMode::PixelShader() = overlay_ps;
  recorder_->Mark();
  DrawDefault();
  ASSERT_TRUE(OnlyDraw().state);
  EXPECT_EQ(draws_.back().state->vertex_shader, overlay_vs);
  EXPECT_EQ(draws_.back().state->pixel_shader, overlay_ps);
  ExpectStateAfterTheCall();
}

}  // namespace
