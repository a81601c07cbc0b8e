/*
 * Runs the shadow pass on guest memory with a recording GPU and compares its results with call
 * lists, numbers and matrices worked out apart from it. The functions under test return little, so
 * the tests read the shadow map record, the transform cache and the recorded calls. The first
 * fixture puts made-up handles into the record, which is enough for the pass; the second makes a
 * device and allocators, which Create and the binding need. The records are global, so whatever a
 * test wants in them, such as splits, a current view or a texture, has to be set before the call.
 */
#include "port/game/render/camera/shadow_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/renderer/transform_cache.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using glm::dvec4;

// Sets up the data the fits read: an identity matrix, splits and a default light. The splits are
// powers of two, so their sums and ratios are exact floats. The light differs from the tuning's
// own default, with different values in x, y and z, so a swapped component shows.
class ShadowPassTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    for (u32 i = 0; i < 16; ++i) Store<f32>(IdentityMatrix() + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    GameAppInstance() = image_.Reserve(sizeof(GameApp));
    ShadowSplitSettings& s = ShadowSplits();
    const f32 splits[4] = {1, 2, 4, 8};
    for (u32 i = 0; i < 4; ++i) s.values[i] = splits[i];
    // The field holds a float's bits in an integer: a plain assignment would convert 100.0f to the
    // integer 100 instead of storing 0x42C80000.
    s.timeScale = std::bit_cast<u32>(100.0f);
    ShadowTuningValues().defaultLight[0] = 0.3f;
    ShadowTuningValues().defaultLight[1] = -1.0f;
    ShadowTuningValues().defaultLight[2] = 0.2f;
    ShadowTuningValues().defaultLight[3] = 0.0f;
  }
  // The pass only tests the handles for zero and hands them to recorded GPU calls, so any non-zero
  // numbers will do. They differ from each other so that a mix-up is visible in the arguments.
  void GiveShadowMap() {
    ShadowMap& m = GlobalShadowMap();
    m.width = 1024;
    m.height = 1024;
    m.shadowTexture = 0x1000;
    m.colourSurface = 0x2000;
    m.depthSurface = 0x3000;
    m.allSlices = 1;
  }
  // A camera at `eye` looking along -z (near 1, far 500), its matrices
  // current.
  u32 NewCamera(f32 x, f32 y, f32 z) {
    const u32 camera = image_.Reserve(304);
    CameraBase& c = *Translate<CameraBase>(camera);
    c.classTable = image_.DispatchTable({0, 0, 0, 0, 0, 0});
    c.aspectRatio = 16.0f / 9.0f;
    c.fieldOfView = 1.0f;
    c.nearPlane = 1.0f;
    c.farPlane = 500.0f;
    const f32 eye[4] = {x, y, z, 1};
    for (u32 i = 0; i < 4; ++i) c.eye[i] = eye[i];
    // Row vectors, so the translation is the last row and is the negated eye. For an eye at (0, 2,
    // 10) the world origin comes out at (0, -2, -10), ahead of the camera.
    const f32 view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -x, -y, -z, 1};
    for (u32 i = 0; i < 16; ++i) c.view[i / 4][i % 4] = view[i];
    MatrixPerspectiveFov(camera + offsetof(CameraBase, projection), c.fieldOfView, c.aspectRatio, c.nearPlane,
                         c.farPlane);
    // Marked up to date, because a set flag makes the fit rebuild the projection, as a test below
    // shows.
    c.viewDirty = 0;
    c.projectionDirty = 0;
    return camera;
  }
  static std::vector<f32> Rows(const TransformMatrix& m) {
    std::vector<f32> r;
    for (const auto& v : m.m) r.push_back(v);
    return r;
  }
  static GpuRecorder& gpu() { return GpuRecorder::Get(); }
  orv::testing::ImageBuilder image_;
};

// One slice's calls: the five depth states, the light set-up (no device
// calls), the depth clear, the casters (no device calls from the least-form
// layers) and the resolve.
std::vector<std::string> SliceCalls() {
  return {"GpuSetDeviceModeFlag",
          "GpuSetDepthTestEnable",
          "GpuSetDepthWriteEnable",
          "GpuSetDepthFunc",
          "GpuClear",
          "GpuResolve"};
}

TEST_F(ShadowPassTest, TheFirstPassDrawsFourSlicesAndLaterPassesThree) {
  GiveShadowMap();
  const u32 camera = NewCamera(0, 2, 10);
  // Both passes use the same record: the first one clears allSlices, and that alone makes the
  // second stop after slice 2.
  for (u32 pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first pass" : "second pass");
    const u32 slices = pass == 0 ? 4 : 3;
    gpu().SetRecording(true);
    gpu().ClearCalls();
    tol::system::ScopedCallLog log;
    RenderShadowMapPass(camera, 2);
    // Made by hand from the pass's steps: targets, viewport, no colour and
    // no clip planes; per slice the states, clear and resolve; colour back on.
    std::vector<std::string> want = {"GpuSetRenderTargetThunk", "GpuSetDepthStencilSurface", "GpuSetViewport",
                                     "GpuSetColorWriteMask", "GpuSetClipPlaneEnable"};
    for (u32 s = 0; s < slices; ++s) {
      std::vector<std::string> one = SliceCalls();
      // SliceCalls leaves out the alpha test; the pass sets it second, right after the device mode
      // flag.
      one.insert(one.begin() + 1, "GpuSetAlphaTestEnable");
      want.insert(want.end(), one.begin(), one.end());
    }
    want.push_back("GpuSetColorWriteMask");
    // The whole sequence is compared, so an extra or misplaced call fails too: 5 + 4 * 7 + 1 = 34
    // calls in the first pass and 5 + 3 * 7 + 1 = 27 in the second.
    EXPECT_EQ(gpu().names(), want);
    const auto resolves = gpu().CallsNamed("GpuResolve");
    ASSERT_EQ(resolves.size(), slices);
    for (u32 s = 0; s < slices; ++s) {
      EXPECT_EQ(resolves[s].args[1], 4u) << "from the depth surface";
      EXPECT_EQ(resolves[s].args[3], 0x1000u) << "into the shadow texture";
      EXPECT_EQ(resolves[s].args[6], s) << "slice";
    }
    const auto clears = gpu().CallsNamed("GpuClear");
    EXPECT_EQ(clears[0].args[3], 16u) << "depth only";
    EXPECT_EQ(gpu().CallsNamed("GpuSetDepthFunc")[0].args[1], 6u) << "greater or equal";
    EXPECT_EQ(gpu().CallsNamed("GpuSetColorWriteMask").back().args[1], 15u);
    EXPECT_EQ(log.Only({"NodeLayers::DrawSimple"}).size(), slices) << "the casters once per slice";
    EXPECT_EQ(GlobalShadowMap().allSlices, 0);
  }
}

TEST_F(ShadowPassTest, ReceiverVectorsComeFromTheSplitsAndTheLight) {
  GiveShadowMap();
  const u32 camera = NewCamera(0, 0, 0);
  RenderShadowMapPass(camera, -1);
  const ShadowMap& m = GlobalShadowMap();
  const auto row = [&](u32 r) {
    return std::vector<f32>{m.receiverParameters[r][0], m.receiverParameters[r][1], m.receiverParameters[r][2],
                            m.receiverParameters[r][3]};
  };
  const ShadowTuning& t = ShadowTuningValues();
  EXPECT_EQ(row(0), (std::vector<f32>{t.receiverConstant[0], t.receiverConstant[1], t.receiverConstant[2],
                                      t.receiverConstant[3]}));
  EXPECT_EQ(row(1), (std::vector<f32>{3, 7, 15, 0}));
  EXPECT_EQ(row(2), (std::vector<f32>{1, 0.5f, 0.25f, 1}));
  EXPECT_EQ(row(3), (std::vector<f32>{0.3f, -1.0f, 0.2f, 0.0f})) << "no current view: the default light";

  // A view whose first light is pinned gives its record's vector, whatever
  // the other entries hold.
  const u32 view = RenderView::FindOrCreate(5);
  Store<u32>(kCurrentRenderView, view);
  // The pass reads the vector 16 bytes into the record; the leading zeros would show up if it read
  // from the start.
  const u32 record = image_.Floats({0, 0, 0, 0, 4, 5, 6, 7});
  RenderView& v = *Translate<RenderView>(view);
  v.entryCount = 1;
  v.entries[0].record = record;
  RenderShadowMapPass(camera, -1);
  // One entry is present but pinnedFirst is still 0, so the flag decides and not the entry count.
  EXPECT_EQ(row(3), (std::vector<f32>{0.3f, -1.0f, 0.2f, 0.0f})) << "not pinned";
  v.pinnedFirst = 1;
  RenderShadowMapPass(camera, -1);
  EXPECT_EQ(row(3), (std::vector<f32>{4, 5, 6, 7}));
}

TEST_F(ShadowPassTest, WithoutAShadowMapThePassDrawsNothing) {
  gpu().SetRecording(true);
  gpu().ClearCalls();
  RenderShadowMapPass(NewCamera(0, 0, 0), 0);
  // The second call takes the path on which the missing map has already been logged; it must not
  // reach the device either.
  RenderShadowMapPass(NewCamera(0, 0, 0), 0);
  EXPECT_TRUE(gpu().names().empty());
}

TEST_F(ShadowPassTest, SetUpBRunsForEverySliceThenTheTextureMatrix) {
  GiveShadowMap();
  LightViewSelector() = 1;
  const u32 camera = NewCamera(0, 2, 10);
  // allSlices is 1, so slices 0 to 3 are drawn and the cache is left with slice 3, the only one
  // that can be compared with it.
  RenderShadowMapPass(camera, 0);
  // The last slice drawn was 3: the overview, whose view looks at the focus.
  const TransformCache& cache = GlobalTransformCache();
  const ShadowMap& m = GlobalShadowMap();
  EXPECT_EQ(Rows(m.projections[3]), Rows(cache.projection));
  const u32 expected = image_.Reserve(64);
  Matrix4x4Multiply(expected, kTransformCacheAddress + offsetof(TransformCache, worldViewProjection),
                    ShadowTuningAddress() + offsetof(ShadowTuning, bias));
  EXPECT_EQ(Rows(m.textureMatrices[3]), Rows(*Translate<TransformMatrix>(expected)));
}

// Set-up A in double precision: corners, box, centre, basis and snapping.
struct Reference {
  glm::dmat4 view;
  double width;
};
// Repeats the fit with glm, taking the camera's matrices and the default light as its input. It
// handles slices 0 to 2 only, since it reads the split after the slice's own.
Reference FitA(u32 slice, u32 camera) {
  const CameraBase& c = *Translate<CameraBase>(camera);
  const ShadowTuning& t = ShadowTuningValues();
  glm::dmat4 projection, view;
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) {
      // The indices are swapped because glm puts the column first; after this the glm matrices
      // equal the camera's.
      projection[k][r] = c.projection[r][k];
      view[k][r] = c.view[r][k];
    }
  const double splits[4] = {1, 2, 4, 8};
  double split_near = c.nearPlane;
  // With near 1 and splits 1, 2, 4, 8, slice 0 covers 2 to 4, slice 1 covers 4 to 8 and slice 2
  // covers 8 to 16.
  for (u32 k = 0; k <= slice; ++k) split_near += splits[k];
  const double split_far = split_near + splits[slice + 1];
  // Row vectors: p·Q is glm's transpose(Q) * p.
  const glm::dmat4 q = glm::inverse(projection);
  dvec4 v[8];
  for (int k = 0; k < 8; ++k) {
    // Bit 0 of k chooses x, bit 1 y and bit 2 z, so k = 5 is (1, -1, 1). Corners j and j + 4 thus
    // share x and y and lie on one edge of the frustum.
    const dvec4 p((k & 1) ? 1.0 : -1.0, (k & 2) ? 1.0 : -1.0, (k & 4) ? 1.0 : -1.0, 1.0);
    const dvec4 w = glm::transpose(q) * p;
    v[k] = w / w.w;
  }
  glm::dvec3 lo(1e300), hi(-1e300);
  for (int j = 0; j < 4; ++j) {
    const glm::dvec3 d = glm::normalize(glm::dvec3(v[j + 4] - v[j]));
    for (const glm::dvec3 point : {glm::dvec3(v[j]) + d * split_near, glm::dvec3(v[j]) + d * split_far}) {
      lo = glm::min(lo, point);
      hi = glm::max(hi, point);
    }
  }
  const glm::dvec3 centre = (lo + hi) * 0.5;
  // Half the box's diagonal. The box is taken in view space, so the radius does not depend on
  // where the camera stands, and the snapping step stays the same while it moves.
  const double radius = glm::length(hi - centre);
  const dvec4 world = glm::transpose(glm::inverse(view)) * dvec4(centre, 1.0);
  const glm::dvec3 n = glm::normalize(glm::dvec3(t.defaultLight[0], t.defaultLight[1], t.defaultLight[2]));
  // This needs a light that is not parallel to the y axis, since the cross product would then be
  // zero and could not be normalised.
  const glm::dvec3 right = glm::normalize(glm::cross(glm::dvec3(0, 1, 0), n));
  const glm::dvec3 up = glm::normalize(glm::cross(n, right));
  const double u = radius;
  const double step = u / 1024.0;
  const glm::dvec3 w3(world);
  // Rounds up to a multiple of the step: with a radius of 1024 the step is 1, and a distance of
  // 3.2 becomes 4.
  const double p = std::ceil(glm::dot(w3, up) * 1024.0 / u) * step;
  const double qq = std::ceil(glm::dot(w3, right) * 1024.0 / u) * step;
  const glm::dvec3 snapped = up * p + right * qq + n * glm::dot(w3, n);
  const glm::dvec3 eye = snapped + n * 50.0;
  // The right-handed look-at: z from the target to the eye.
  const glm::dvec3 z = glm::normalize(eye - (snapped - n * 50.0));
  const glm::dvec3 x = glm::normalize(glm::cross(up, z));
  const glm::dvec3 y = glm::cross(z, x);
  Reference r;
  r.view = glm::dmat4(1.0);
  for (int i = 0; i < 3; ++i) {
    // Stored as row, then column, like the cache's matrix, although glm itself puts the column
    // first; the axes therefore form the columns of the row-vector view.
    r.view[i][0] = x[i];
    r.view[i][1] = y[i];
    r.view[i][2] = z[i];
  }
  r.view[3] = dvec4(-glm::dot(x, eye), -glm::dot(y, eye), -glm::dot(z, eye), 1.0);
  r.width = 2.0 * u;
  return r;
}

TEST_F(ShadowPassTest, SetUpAFitsEachCascadeAsADoublePrecisionFitDoes) {
  const u32 camera = NewCamera(3, 2, 10);
  for (u32 slice = 0; slice < 3; ++slice) {
    SCOPED_TRACE(slice);
    ShadowMap::SetupLightViewA(slice, camera);
    const Reference ref = FitA(slice, camera);
    const TransformCache& cache = GlobalTransformCache();
    // The width is twice the radius, so this is FitA's step. A rounding difference near a multiple
    // can push the float fit to the neighbouring step, hence the allowance of two steps for the
    // translation row.
    const double step = ref.width / 2048.0;
    for (int r = 0; r < 4; ++r) {
      for (int k = 0; k < 3; ++k) {
        // The basis closely; the translation within a snapping step.
        EXPECT_NEAR(f32{cache.view.m[r * 4 + k]}, ref.view[r][k], r < 3 ? 1e-5 : 2 * step) << r << "," << k;
      }
    }
    EXPECT_NEAR(f32{cache.projection.m[0]}, 2.0 / ref.width, 1e-4 * (2.0 / ref.width)) << "the box's sphere";
    EXPECT_EQ(f32{cache.projection.m[0]}, f32{cache.projection.m[5]}) << "a square";
  }
}

TEST_F(ShadowPassTest, SetUpALeavesTheCacheCurrentWithTheIdentityWorld) {
  // Starting from 0 makes the final mask exact: 0x2C | 0x51 is 0x7D, and clearing 0x0D leaves
  // 0x70.
  GlobalTransformCache().dirty = 0;
  ShadowMap::SetupLightViewA(0, NewCamera(0, 0, 0));
  const TransformCache& cache = GlobalTransformCache();
  EXPECT_EQ(cache.dirty.value(), 0x70u) << "0x2C and 0x51 set, mask 13 cleared";
  EXPECT_EQ(Rows(cache.world), Rows(*Translate<TransformMatrix>(IdentityMatrix())));
  const u32 expected = image_.Reserve(64);
  Matrix4x4Multiply(expected, kTransformCacheAddress + offsetof(TransformCache, worldViewProjection),
                    ShadowTuningAddress() + offsetof(ShadowTuning, bias));
  EXPECT_EQ(Rows(GlobalShadowMap().textureMatrices[0]), Rows(*Translate<TransformMatrix>(expected)));
  EXPECT_EQ(Rows(GlobalShadowMap().projections[0]), Rows(cache.projection));
}

TEST_F(ShadowPassTest, TheSnappedCentreStaysAcrossTheLightUnderSmallMoves) {
  ShadowMap::SetupLightViewA(1, NewCamera(3, 2, 10));
  // The projection's scale is 2 / width, and the step is half the width over 1024, as in FitA.
  const f32 width = 2.0f / f32{GlobalTransformCache().projection.m[0]};
  const f32 step = (width / 2.0f) / 1024.0f;
  // Forty moves over three steps: the translation across the light takes a
  // few values a whole step apart, and follows the camera along the light.
  std::vector<f32> across;
  std::vector<f32> along;
  for (u32 i = 0; i < 40; ++i) {
    // The last move is 39 / 40 of three steps, 2.925 steps along x. The light's right axis takes
    // about 0.55 of that, some 1.6 steps, so the snapped value has to change at least once.
    const f32 move = 3.0f * step * static_cast<f32>(i) / 40.0f;
    ShadowMap::SetupLightViewA(1, NewCamera(3.0f + move, 2.0f, 10.0f));
    across.push_back(GlobalTransformCache().view.m[12]);
    along.push_back(GlobalTransformCache().view.m[14]);
  }
  std::vector<f32> sorted = across;
  std::sort(sorted.begin(), sorted.end());
  std::vector<f32> groups = {sorted[0]};
  for (const f32 value : sorted) {
    // Sorted values can be compared with the first member of the latest group alone. Half a step
    // separates rounding noise from a real jump.
    if (value - groups.back() > step / 2) {
      EXPECT_NEAR(value - groups.back(), step, step / 100) << "a whole step apart";
      groups.push_back(value);
    } else {
      EXPECT_LT(value - groups.back(), step / 100) << "one snapped position";
    }
  }
  EXPECT_GE(groups.size(), 2u);
  EXPECT_LE(groups.size(), 5u);
  EXPECT_GT(std::fabs(along.back() - along.front()), step / 10) << "along the light it follows the camera";
}

TEST_F(ShadowPassTest, TheOverviewSliceIsTheSameForAnyCamera) {
  ShadowMap::SetupLightViewA(3, NewCamera(0, 0, 0));
  // Copies, not references: the second set-up overwrites the cache they are compared with.
  const TransformMatrix view = GlobalTransformCache().view, projection = GlobalTransformCache().projection;
  const u32 moved = NewCamera(40, -7, 3);
  Translate<CameraBase>(moved)->fieldOfView = 0.3f;
  ShadowMap::SetupLightViewA(3, moved);
  EXPECT_EQ(Rows(GlobalTransformCache().view), Rows(view));
  EXPECT_EQ(Rows(GlobalTransformCache().projection), Rows(projection));
}

TEST_F(ShadowPassTest, ADirtyProjectionIsRebuiltBeforeTheFit) {
  const u32 camera = NewCamera(0, 0, 0);
  const std::vector<f32> built = [&] {
    std::vector<f32> r;
    for (const auto& row : Translate<CameraBase>(camera)->projection)
      for (const auto& v : row) r.push_back(v);
    return r;
  }();
  CameraBase& c = *Translate<CameraBase>(camera);
  // An all-zero projection has no inverse, so a finite view afterwards shows that the rebuild came
  // before the fit used it.
  for (auto& row : c.projection)
    for (auto& v : row) v = 0.0f;
  c.projectionDirty = 1;
  ShadowMap::SetupLightViewA(0, camera);
  EXPECT_EQ(c.projectionDirty, 0);
  EXPECT_EQ(f32{c.projection[0][0]}, built[0]);
  EXPECT_TRUE(std::isfinite(f32{GlobalTransformCache().view.m[12]}));
}

TEST_F(ShadowPassTest, SetUpBCornersLieInTheSplitPlanesAlongTheView) {
  // Near 1, s0 2, s1 10: planes 3 and 13 ahead of the eye.
  ShadowSplits().values[0] = 2.0f;
  ShadowSplits().values[1] = 10.0f;
  const u32 camera = NewCamera(1, 2, 3);
  const u32 corners = image_.Reserve(128);
  ShadowMap::ComputeSliceCorners(0, camera, corners);
  // Half the field of view of 1 radian. At distance 3 the half height is about 1.64 and the half
  // width 16 / 9 of that, about 2.91; at 13 both grow in proportion.
  const f32 t = std::tan(0.5f);
  for (u32 k = 0; k < 8; ++k) {
    const f32 d = k < 4 ? 3.0f : 13.0f;
    EXPECT_FLOAT_EQ(Load<f32>(corners + 16 * k + 8), 3.0f - d) << "looking along -z, corner " << k;
    EXPECT_NEAR(std::fabs(Load<f32>(corners + 16 * k) - 1.0f), d * t * 16.0f / 9.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(Load<f32>(corners + 16 * k + 4) - 2.0f), d * t, 1e-4f);
  }
  EXPECT_GT(Load<f32>(corners), 1.0f) << "(+, +) first";
  EXPECT_LT(Load<f32>(corners + 16), 1.0f) << "then (-, +)";
}

TEST_F(ShadowPassTest, TheCropMapsCornersInsideTheSquareOntoTheWholeRange) {
  // A light view of the identity: corners in light view space directly,
  // all inside the normalising square of side 2 (x, y in [-1, 1]).
  const u32 view = image_.Reserve(64);
  for (u32 i = 0; i < 16; ++i) Store<f32>(view + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  const f32 points[8][3] = {{0.5f, 0.2f, 10}, {-0.25f, 0.2f, 10}, {-0.25f, -0.4f, 10}, {0.5f, -0.4f, 10},
                            {0.5f, 0.2f, 20}, {-0.25f, 0.2f, 20}, {-0.25f, -0.4f, 20}, {0.5f, -0.4f, 20}};
  const u32 corners = image_.Reserve(128);
  for (u32 k = 0; k < 8; ++k) {
    for (u32 i = 0; i < 3; ++i) Store<f32>(corners + 16 * k + 4 * i, points[k][i]);
    Store<f32>(corners + 16 * k + 12, 1.0f);
  }
  const u32 out = image_.Reserve(64);
  ShadowMap::FitCropProjection(corners, view, out);
  f32 lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
  for (u32 k = 0; k < 8; ++k) {
    f32 r[4];
    for (u32 c = 0; c < 4; ++c) {
      r[c] = 0;
      for (u32 i = 0; i < 4; ++i) r[c] += Load<f32>(corners + 16 * k + 4 * i) * Load<f32>(out + 16 * i + 4 * c);
    }
    for (u32 i = 0; i < 2; ++i) {
      lo[i] = std::min(lo[i], r[i] / r[3]);
      hi[i] = std::max(hi[i], r[i] / r[3]);
    }
  }
  for (u32 i = 0; i < 2; ++i) {
    // x runs from -0.25 to 0.5, so the crop has to stretch it by 2 / 0.75, about 2.67, and centre
    // it; y has its own span of 0.6.
    EXPECT_NEAR(lo[i], -1.0f, 1e-5f) << i;
    EXPECT_NEAR(hi[i], 1.0f, 1e-5f) << i;
  }
  // The depth extent (10) is less than D (100): the near end moves to
  // zmax - D, and the far end is zmax + Ge.
  const f32 near_depth = 20.0f - 100.0f, far_depth = 20.0f + f32{ShadowTuningValues().depthExtension};
  // Byte 40 is row 2, column 2. Near is -80 and far is 20 + 50 = 70, so the depth scale is 1 /
  // 150.
  EXPECT_FLOAT_EQ(Load<f32>(out + 40), 1.0f / (far_depth - near_depth)) << "the crop keeps depth";
}

TEST_F(ShadowPassTest, ThePinnedLightsNodeGivesTheLightUnlessItLiesOutsideItsInstance) {
  // An instance of a two-node definition; the light's node matrix has its
  // third row (1, 2, 3, 4).
  const u32 definition = image_.Reserve(16);
  Store<u32>(definition + 8, 2);
  const u32 instance = image_.Reserve(108);
  Store<u32>(instance + 36, definition);
  // The nines fill the other rows, so reading the wrong row cannot pass.
  const u32 matrix = image_.Floats({9, 9, 9, 9, 9, 9, 9, 9, 1, 2, 3, 4, 9, 9, 9, 9});
  const u32 record = image_.Reserve(44);
  const u32 view = RenderView::FindOrCreate(6);
  RenderView& v = *Translate<RenderView>(view);
  v.entryCount = 1;
  v.pinnedFirst = 1;
  v.entries[0].record = record;
  v.entries[0].instance = instance;
  v.entries[0].nodeMatrix = matrix;
  f32 light[4];
  ShadowLightVector(light);
  EXPECT_EQ(std::vector<f32>(light, light + 4), (std::vector<f32>{0.3f, -1.0f, 0.2f, 0.0f})) << "no current view";
  Store<u32>(kCurrentRenderView, view);
  // Index 1 is the last valid one of two nodes and index 2, further down, the first refused.
  Store<u32>(record + 36, 1);
  ShadowLightVector(light);
  EXPECT_EQ(std::vector<f32>(light, light + 4), (std::vector<f32>{1, 2, 3, 4}));
  // Captures from here on, so the warning can only come from the refused index.
  orv::testing::ScopedLogCapture logs;
  Store<u32>(record + 36, 2);  // not one of the two nodes
  ShadowLightVector(light);
  EXPECT_EQ(std::vector<f32>(light, light + 4), (std::vector<f32>{0.3f, -1.0f, 0.2f, 0.0f})) << "refused";
  EXPECT_TRUE(logs.Contains("shadow light")) << "and said so";
}

TEST_F(ShadowPassTest, TheSmallTableEntriesDoWhatTheirTablesAsk) {
  const u32 camera = NewCamera(0, 0, 0);
  Store<u32>(camera + 224, 0x10);
  Camera::OrControlFlags(camera, 0x3);
  EXPECT_EQ(Load<u32>(camera + 224), 0x13u);
  // The first word is the count and decides alone: 0 gives 0 although words follow. In the next
  // table the first entry is 1, 2, 3, whose third word is 3.
  EXPECT_EQ(FirstEntryThirdWord(image_.Words({0, 1, 2, 3})), 0u) << "an empty table";
  EXPECT_EQ(FirstEntryThirdWord(image_.Words({2, 1, 2, 3, 4, 5, 6})), 3u);
  EmptyTableOperation(camera);
}

}  // namespace

namespace {

// A device made current for the shadow map's binding, and the allocators.
class ShadowMapStateTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Create allocates the header and texels, so the allocators have to exist before a test body
    // runs.
    InitGlobalAllocators();
    auto* p = Translate<GpuPresentParameters>(image_.Reserve(sizeof(GpuPresentParameters)));
    p->backBufferWidth = 1280;
    p->backBufferHeight = 720;
    const u32 device = image_.Reserve(4, 4);
    ASSERT_EQ(GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(device)), kGpuOk);
    DeviceInstance().get() = Load<u32>(device);
    // Drops whatever was recorded while the device was made. The record is zeroed next, so that a
    // texture left by an earlier test cannot turn the unbound case into a bound one.
    GpuRecorder::Get().ClearCalls();
    GlobalShadowMap() = ShadowMap{};
  }
  void TearDown() override {
    GlobalShadowMap() = ShadowMap{};
    GuestTest::TearDown();
  }
  GpuDevice& Device() { return *Translate<GpuDevice>(DeviceInstance().get()); }
  orv::testing::ImageBuilder image_;
};

TEST_F(ShadowMapStateTest, CreateMakesTheArrayTextureAndTwoSurfacesOnceForAllSlices) {
  ShadowMap::Create();
  const ShadowMap& m = GlobalShadowMap();
  EXPECT_EQ(m.width.value(), 1024u);
  EXPECT_EQ(m.height.value(), 1024u);
  EXPECT_EQ(m.allSlices, 1) << "the first pass draws all four slices";
  ASSERT_NE(m.shadowTexture.value(), 0u);
  ASSERT_NE(m.colourSurface.value(), 0u);
  ASSERT_NE(m.depthSurface.value(), 0u);
  const GpuSurface& colour = *Translate<GpuSurface>(m.colourSurface);
  const GpuSurface& depth = *Translate<GpuSurface>(m.depthSurface);
  EXPECT_EQ(colour.format.value(), kShadowMapColourFormat);
  EXPECT_EQ(colour.edramOffset.value(), 0u);
  EXPECT_EQ(depth.format.value(), kShadowMapDepthFormat);
  EXPECT_EQ(depth.edramOffset.value(), colour.edramSize.value() / kGpuEdramTileBytes) << "right after the colour";
  EXPECT_EQ(depth.width.value(), 1024u);
}

TEST_F(ShadowMapStateTest, BindingClampsAndPointSamplesSamplerTwelve) {
  ShadowMap::Create();
  // Cleared after Create, so a set bit below comes from the binding.
  Device().fetchConstantDirty = 0;
  GpuRecorder::Get().ClearCalls();
  EXPECT_EQ(BindShadowMapTexture(), ShadowMapAddress());
  // The clamp and mip fields go into the slot before the texture; the
  // runtime's texture call then loads the slot from the texture's header.
  EXPECT_EQ(GpuRecorder::Get().names(),
            (std::vector<std::string>{"GpuSetSamplerMagFilter", "GpuSetSamplerMinFilter", "GpuSetTexture"}));
  EXPECT_NE(Device().fetchConstantDirty.value() & GpuFetchSlotDirtyBit(kShadowMapSampler), 0u);
  EXPECT_EQ(GpuRecorder::Get().sampler_state(kShadowMapSampler, GpuSamplerState::kMagFilter), 0u);
  EXPECT_EQ(GpuRecorder::Get().sampler_state(kShadowMapSampler, GpuSamplerState::kMinFilter), 0u);
  EXPECT_EQ(GpuRecorder::Get().texture(kShadowMapSampler), GlobalShadowMap().shadowTexture.value());
}

TEST_F(ShadowMapStateTest, WithoutATextureTheSamplerIsUnbound) {
  GpuRecorder::Get().ClearCalls();
  EXPECT_EQ(BindShadowMapTexture(), ShadowMapAddress());
  const auto calls = GpuRecorder::Get().CallsNamed("GpuSetTexture");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args.at(1), kShadowMapSampler);
  EXPECT_EQ(calls[0].args.at(2), 0u);
  // Without a texture the function returns before it touches the filters.
  EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuSetSamplerMagFilter").empty());
}

TEST_F(ShadowMapStateTest, AnIdentityViewAndProjectionGiveTheBiasMatrix) {
  const u32 identity = image_.Reserve(64);
  for (u32 i = 0; i < 16; ++i) {
    Store<f32>(IdentityMatrix() + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    Store<f32>(identity + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  }
  const u32 world = image_.Reserve(64);
  for (u32 i = 0; i < 16; ++i) {
    // A world of 2 to 17 is far from the identity, so a product that used it instead of the
    // identity could not give the bias matrix.
    Store<f32>(world + 4 * i, static_cast<f32>(i + 2));
  }
  TransformCache::SetWorld(world);
  TransformCache::SetView(identity);
  TransformCache::SetProjection(identity);
  ShadowMap::ComputeTextureMatrix(2);
  const ShadowMap& m = GlobalShadowMap();
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(m.textureMatrices[2].m[i].value(), ShadowTuningValues().bias[i / 4][i % 4].value()) << i;
    EXPECT_EQ(GlobalTransformCache().world.m[i].value(), i % 5 == 0 ? 1.0f : 0.0f) << "the world is left identity";
  }
}

}  // namespace
