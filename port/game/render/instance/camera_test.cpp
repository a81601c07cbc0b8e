// Cameras rebuild their matrices only behind their dirty bytes; the current
// view is found by identifier; the projected view is the product of the
// matrix library's view, projection and the world matrix.
#include "port/game/render/instance/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/block_holder.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Shared by the CameraTest cases that watch the view rebuild. A test that compares this count with
// a fixed number has to start from zero, so SetUp and each pass of the dirty-byte loop reset it.
u32 g_rebuilds = 0;
// Test double for a class's view rebuild. It writes 7 into the third column of row 0, so a reader
// can tell a rebuilt view from a stale one, and it leaves viewDirty as it found it, so a set byte
// causes another rebuild at the next refresh.
void CountingRebuild(u32 camera) {
  ++g_rebuilds;
  Translate<CameraBase>(camera)->view[0][2] = 7.0f;
}

// Fixture around one camera whose class table holds nothing but the counting rebuild. Tests change
// the base fields through C(), call the static Camera functions with the guest address, and read
// back the count and the matrices.
class CameraTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_rebuilds = 0;
    // Start-up's identity (the start-up table is not run here).
    for (u32 i = 0; i < 16; ++i) Store<f32>(IdentityMatrix() + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    // The full free camera size is reserved although the fixture mostly uses the base: without a
    // class table the free camera's rebuild runs on this block and uses the control fields from
    // +224 to +303.
    camera_ = image_.Reserve(kCameraSize, 16);
    const u32 rebuild = orv::testing::ImageBuilder::Bind(GuestEntry<&CountingRebuild>, "CountingRebuild");
    // The rebuild is entry 5 of the table, which is byte 5 x 4 = 20, the offset in
    // kRebuildViewSlot. The other entries are 0, so a call through one of them would not reach a
    // bound function.
    C().classTable = image_.DispatchTable({0, 0, 0, 0, 0, rebuild});
    C().fieldOfView = std::numbers::pi_v<f32> / 2;
    C().aspectRatio = 1.0f;
    C().nearPlane = 1.0f;
    // Near 1 and far 101 give a projection element 14 of near x far / (near - far) = 101 / -100 =
    // -1.01, the value the tests look for as proof that the projection was built from these
    // settings.
    C().farPlane = 101.0f;
  }
  CameraBase& C() { return *Translate<CameraBase>(camera_); }
  // Copies the matrix row by row into host floats, so element 14 is row 3, column 2. The result is
  // a snapshot and has to be fetched again after a rebuild.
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
    // Zeroing the projection first makes a skipped rebuild visible: element 14 then stays 0
    // instead of becoming -1.01.
    for (auto& row : C().projection) {
      for (auto& v : row) v = 0.0f;
    }
    C().viewDirty = c.view_dirty;
    C().projectionDirty = c.projection_dirty;
    Camera::UpdateMatrices(camera_);
    EXPECT_EQ(g_rebuilds, c.rebuilds) << c.name;
    // UpdateMatrices clears the projection byte itself but leaves the view byte to the class's
    // rebuild. The counting rebuild does not touch it, so the byte must still have the value the
    // case gave it.
    EXPECT_EQ(C().viewDirty, c.view_dirty) << c.name << ": the class's rebuild clears its own byte";
    EXPECT_EQ(C().projectionDirty, 0) << c.name;
    EXPECT_EQ(Projection()[14], c.projection_built ? -1.01f : 0.0f) << c.name;
  }
  // The same projection as the library makes from the camera's settings.
  const u32 expected = image_.Reserve(64, 16);
  // The projection compared here is the one left by the loop's last case, which had both bytes
  // set. The same library function with the same inputs allows an exact comparison of floats.
  MatrixPerspectiveFov(expected, C().fieldOfView, 1.0f, 1.0f, 101.0f);
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(Projection()[i], Load<f32>(expected + i * 4)) << "element " << i;
  }
}

TEST_F(CameraTest, TheBaseSettingsGiveAnIdentityViewAndADefaultProjectionBothMarkedOutOfDate) {
  // The four settings differ from each other and from the near plane of 1, so a field filled from
  // the wrong constant fails its check.
  CameraImage().defaultAspectRatio = 1.25f;
  CameraImage().wideAspectRatio = 2.5f;
  CameraImage().defaultFieldOfView = 0.75f;
  CameraImage().defaultFarDistance = 500.0f;
  struct Case {
    const char* name;
    u32 display_flag;
    f32 aspect;
  } cases[] = {{"no display flag", 0, 1.25f}, {"the display flag set", 1, 2.5f}};
  for (const Case& k : cases) {
    // The flag has to be published before SetPerspective, which picks the aspect while it runs:
    // 1.25 with the flag at 0 and 2.5 with it at 1.
    PublishDisplayFlag(static_cast<u8>(k.display_flag));
    // The 0xCD fill exposes fields the base settings miss, and lets the check at +224 show that
    // the write stops where CameraBase ends.
    tol::memory::Fill(camera_, 0xCD, kCameraSize);
    Camera::SetPerspective(camera_, 0x12345678);
    const CameraBase& c = C();
    EXPECT_EQ(c.classTable, CameraBaseTable()) << k.name;
    EXPECT_EQ(c.next + c.previous, 0u) << k.name;
    EXPECT_EQ(c.identifier, 0x12345678u) << k.name;
    EXPECT_EQ(c.viewDirty, 1) << k.name;
    EXPECT_EQ(c.projectionDirty, 1) << k.name << ": built once, still out of date";
    EXPECT_EQ(f32{c.aspectRatio}, k.aspect) << k.name;
    EXPECT_EQ(f32{c.fieldOfView}, 0.75f) << k.name;
    EXPECT_EQ(f32{c.nearPlane}, 1.0f) << k.name;
    EXPECT_EQ(f32{c.farPlane}, 500.0f) << k.name;
    for (u32 r = 0; r < 4; ++r) {
      EXPECT_EQ(f32{c.eye[r]} + f32{c.viewVectorB[r]}, 0.0f);
      for (u32 q = 0; q < 4; ++q) {
        EXPECT_EQ(f32{c.view[r][q]}, r == q ? 1.0f : 0.0f) << "view row " << r << " column " << q;
      }
    }
    const u32 expected = image_.Reserve(64, 16);
    MatrixPerspectiveFov(expected, 0.75f, k.aspect, 1.0f, 500.0f);
    for (u32 i = 0; i < 16; ++i) {
      EXPECT_EQ(Projection()[i], Load<f32>(expected + i * 4)) << k.name << " element " << i;
    }
    EXPECT_EQ(Load<u32>(camera_ + 224), 0xCDCDCDCDu) << "a derived class's fields are its own";
  }
  // The flag lives outside the camera, so it is cleared again rather than left at the last case's
  // value.
  PublishDisplayFlag(0);
}

TEST_F(CameraTest, TheProjectionRebuildIgnoresTheByteAndTheCacheLoadResetsTheWorld) {
  // With the byte clear UpdateMatrices would skip the projection; RebuildProjection is called
  // directly to show that it does not test the byte, and it leaves the byte clear.
  C().projectionDirty = 0;
  Camera::RebuildProjection(camera_);
  EXPECT_EQ(Projection()[14], -1.01f) << "built without the byte";
  EXPECT_EQ(C().projectionDirty, 0);

  C().viewDirty = 1;
  C().projectionDirty = 0;
  // The far plane changes without marking the projection. A rebuild would give 201 / -200 = -1.005
  // in element 14, so finding -1.01 in the cache shows that the old matrix was loaded.
  C().farPlane = 201.0f;
  TransformCache& cache = GlobalTransformCache();
  cache.dirty = 0;
  // A non-identity value in the world matrix, so that the reset to the identity can be seen.
  cache.world.m[0] = 9.0f;
  // One bit is set beforehand to show that the load adds its change bit and keeps the others:
  // 0x100 | 0x2 = 0x102.
  MatrixChangeFlags() = 0x100;
  Camera::LoadIntoTransformCache(camera_);
  EXPECT_EQ(g_rebuilds, 1u) << "the matrices are brought up to date first";
  EXPECT_EQ(f32{cache.view.m[2]}, 7.0f) << "the rebuilt view";
  EXPECT_EQ(f32{cache.projection.m[14]}, -1.01f) << "the stale far plane, as the byte was clear";
  EXPECT_EQ(cache.dirty, 0x7Du);
  EXPECT_EQ(MatrixChangeFlags(), 0x102u);
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(f32{cache.world.m[i]}, i % 5 == 0 ? 1.0f : 0.0f) << "world element " << i;
  }
}

// Runs the four deleting destructors over the same kind of listed block. The base one puts its
// table back but leaves the camera in the list; the three derived ones also unlink it.
TEST_F(CameraTest, TheDestructorsPutTheirTablesBackUnlinkAndFreeOnBitZero) {
  struct Case {
    const char* name;
    u32 (*destroy)(u32, u32);
    bool unlinks;
  } cases[] = {
      {"base", Camera::DeleteBase, false},
      {"square-render", SquareRenderCamera::DeleteThis, true},
      {"instance", InstanceCamera::DeleteThis, true},
      {"free", Camera::DeleteThis, true},
  };
  for (const Case& k : cases) {
    // Flags 2 and 3 repeat 0 and 1 with bit 1 set, which must make no difference: bit 0 alone
    // decides whether the block is freed.
    for (u32 flags : {0u, 1u, 2u, 3u}) {
      const u32 camera = AllocateAligned(16, kCameraSize);
      ASSERT_NE(camera, 0u);
      Camera::SetPerspective(camera, 0x10);
      CameraList::Add(camera);
      EXPECT_EQ(k.destroy(camera, flags), camera) << k.name;
      // The table is read back just when bit 0 is clear, because otherwise the block already
      // belongs to the allocator and its first word may have changed.
      if ((flags & 1) == 0) {
        EXPECT_EQ(Load<u32>(camera), CameraBaseTable()) << k.name;
      }
      EXPECT_EQ(!CameraList::Contains(camera), k.unlinks) << k.name << " flags " << flags;
      if (!k.unlinks) {
        CameraList::Remove(camera);
      }
      if ((flags & 1) == 0) {
        FreeMemory(camera);
      } else {
        // The freed block is handed out again.
        const u32 again = AllocateAligned(16, kCameraSize);
        // An equal request getting the same address is the evidence that the destructor freed the
        // block. If it had not, the allocator would have had to answer with another one.
        EXPECT_EQ(again, camera) << k.name << " flags " << flags;
        FreeMemory(again);
      }
    }
  }
}

// With a class table of 0 there is no entry to call, and UpdateMatrices falls back to the free
// camera's rebuild. The stale 5 in the fourth row must become 0, since the eye is at the origin.
TEST_F(CameraTest, ACameraWithoutAClassRebuildsThroughTheFreeCameraRebuild) {
  C().classTable = 0;
  C().viewDirty = 1;
  C().view[3][0] = 5.0f;
  Camera::UpdateMatrices(camera_);
  // A cleared byte also tells which rebuild ran: the free camera's clears it, while the fixture's
  // counting rebuild would have left it at 1.
  EXPECT_EQ(C().viewDirty, 0);
  EXPECT_EQ(f32{C().view[3][0]}, 0.0f) << "the view of a camera at the origin";
}

TEST_F(CameraTest, TheNegatedColumnIsReadAfterTheRebuild) {
  // The third column is 3, 8, 12. No element is 7, so a 7 read later can have come from nowhere
  // but the counting rebuild.
  const f32 rows[3][4] = {{1, 2, 3, 4}, {5, 6, 8, 9}, {10, 11, 12, 13}};
  for (u32 r = 0; r < 3; ++r) {
    for (u32 c = 0; c < 4; ++c) C().view[r][c] = rows[r][c];
  }
  const u32 out = image_.Reserve(16, 16);
  // The view byte is still clear here, so the rows are read as stored. The rebuild count of 1
  // after the next call confirms that this one did not rebuild.
  Camera::GetNegatedColumnZ(out, camera_);
  EXPECT_EQ((std::vector<f32>{Load<f32>(out), Load<f32>(out + 4), Load<f32>(out + 8), Load<f32>(out + 12)}),
            (std::vector<f32>{-3, -8, -12, -3}));
  C().viewDirty = 1;
  Camera::GetNegatedColumnZ(out, camera_);
  EXPECT_EQ(g_rebuilds, 1u);
  EXPECT_EQ(Load<f32>(out), -7.0f) << "the rebuilt row is read";
  EXPECT_EQ(Load<f32>(out + 12), -7.0f) << "the fourth element repeats the first";
  C().viewDirty = 1;
  EXPECT_EQ(Camera::GetViewAxisZ(out, camera_), out);
  EXPECT_EQ(g_rebuilds, 2u);
  EXPECT_EQ((std::vector<f32>{Load<f32>(out), Load<f32>(out + 4), Load<f32>(out + 8), Load<f32>(out + 12)}),
            (std::vector<f32>{7, 8, 12, 7}));
  f32 z[4], y[4];
  Camera::GetViewColumnZ(camera_, z);
  Camera::GetViewColumnY(camera_, y);
  // The host version puts 0 in the fourth lane, while the guest version above repeats the first
  // element there. Callers that use the fourth lane cannot swap one for the other.
  EXPECT_EQ((std::vector<f32>{z[0], z[1], z[2], z[3]}), (std::vector<f32>{7, 8, 12, 0}));
  EXPECT_EQ((std::vector<f32>{y[0], y[1], y[2], y[3]}), (std::vector<f32>{2, 6, 11, 2})) << "the up axis";
}

TEST_F(CameraTest, TheCurrentViewIsTheFirstWithTheIdentifierAndTheChangeIsMarkedAlways) {
  // Each block reaches just past its link word at +0xC40. The link of c is not written, so the
  // walk relies on reserved memory reading as zero to end there.
  const u32 a = image_.Reserve(kRenderViewNextOffset + 4, 16);
  const u32 b = image_.Reserve(kRenderViewNextOffset + 4, 16);
  const u32 c = image_.Reserve(kRenderViewNextOffset + 4, 16);
  Store<u32>(a, 5);
  Store<u32>(b, 6);
  // Views b and c share identifier 6 on purpose, to show that the search stops at the first match
  // in list order.
  Store<u32>(c, 6);
  Store<u32>(a + kRenderViewNextOffset, b);
  Store<u32>(b + kRenderViewNextOffset, c);
  Store<u32>(kRenderViewListHead, a);
  // Bit 4 is set in advance to show that the change is ORed in: 0x10 | 1 = 0x11.
  Store<u32>(kRenderViewStateWord, 0x10);
  // One light in b, of a kind whose first derived value is intensity x P.W.
  const u32 light = image_.Reserve(68, 16);
  Store<u32>(light, 3);
  for (u32 i = 0; i < 4; ++i) Store<f32>(light + 48 + 4 * i, 1.0f);
  RenderView& vb = *Translate<RenderView>(b);
  vb.entryCount = 1;
  vb.entries[0].record = light;
  vb.entries[0].instance = light;
  // A value the recomputation does not give, so that an entry left untouched would be noticed.
  vb.entries[0].derived[0] = -1.0f;
  SetCurrentViewById(6);
  const RenderViewConstants& w = RenderViewData();
  // With intensity and vector elements of 1 the result is just the sum of the weights. The
  // brackets fix the order of the additions, because float addition depends on it and the
  // comparison is exact.
  EXPECT_EQ(f32{vb.entries[0].derived[0]}, (f32{w.weightSetting} + f32{w.weightImage[0]}) + f32{w.weightImage[1]})
      << "the new current view's light data are recomputed";
  EXPECT_EQ(Load<u32>(kCurrentRenderView), b) << "the first of the two";
  EXPECT_EQ(Load<u32>(kSecondRenderView), b);
  EXPECT_EQ(Load<u32>(kRenderViewStateWord), 0x11u);
  Store<u32>(kRenderViewStateWord, 0);
  // No view has identifier 9, so both view pointers become 0 rather than keeping b. Code that
  // reads them after a failed search must expect that.
  SetCurrentViewById(9);
  EXPECT_EQ(Load<u32>(kCurrentRenderView), 0u) << "no view has it";
  EXPECT_EQ(Load<u32>(kSecondRenderView), 0u);
  EXPECT_EQ(Load<u32>(kRenderViewStateWord), 1u) << "the change bit is set anyway";
}

TEST_F(CameraTest, TheProjectedViewIsTheCallersMatrixTimesViewProjectionAndWorld) {
  // This one constant serves as the aspect ratio and as the far plane, so setting it to 1 also
  // puts the far plane at 1, just beyond the near plane of 0.5.
  Store<f32>(kProjectedViewAspect, 1.0f);
  Store<f32>(kProjectedViewNear, 0.5f);
  const u32 identity = image_.Reserve(64, 16);
  // A step of 20 bytes is one row of 16 plus one column of 4, so the four stores fall on the
  // diagonal. The remaining elements count on reserved memory being zero.
  for (u32 i = 0; i < 4; ++i) Store<f32>(identity + i * 20, 1.0f);
  tol::memory::Copy(kProjectedViewWorldMatrix, identity, 64);
  // Parameters: the larger float is the field of view.
  const u32 parameters = image_.Reserve(16, 4);
  Store<f32>(parameters + 4, 0.5f);
  // The larger of the two angles is used. Half of pi / 2 has a cotangent of 1, so the projection's
  // x and y scales are 1; taking 0.5 instead would give about 3.9.
  Store<f32>(parameters + 8, std::numbers::pi_v<f32> / 2);
  const u32 record = image_.Reserve(32, 16);
  Store<f32>(record + 16 + 8, -4.0f);  // looking down -z, not yet normalised
  const u32 object = image_.Reserve(0x580, 16);
  Store<u32>(object + 36, parameters);
  Store<u32>(object + 40, record);
  // Index 2 selects the third output matrix, at 2 x 64 = 128 bytes, which is why room for three is
  // reserved below.
  Store<u32>(object + kProjectedViewIndexOffset, 2);
  const u32 vectors = image_.Reserve(64, 16);
  Store<f32>(vectors + 48 + 4, 1.0f);  // up; the eye at the origin
  const u32 outputs = image_.Reserve(3 * 64, 16);
  // The caller's matrix doubles x.
  const u32 caller = image_.Reserve(64, 16);
  tol::memory::Copy(caller, identity, 64);
  // The caller's matrix multiplies from the left, so this 2 scales the first row of the product
  // and shows up as expected element 0.
  Store<f32>(caller, 2.0f);
  BuildProjectedViewMatrix(object, outputs, vectors, caller);
  // View: identity (eye at the origin looking down -z). Projection with
  // near 0.5 and far 1: A = 1 / -0.5 = -2, B = 0.5 / -0.5 = -1.
  const f32 expected[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -1, 0};
  for (u32 i = 0; i < 16; ++i) {
    // A tolerance is needed because normalising the direction and taking the tangent of the half
    // angle both round.
    EXPECT_NEAR(Load<f32>(outputs + 128 + i * 4), expected[i], 1e-6f) << "element " << i;
  }
  // A product written to matrix 0 or 1 by mistake would have 2 as its first element, so a 0 there
  // shows that the matrix was not written.
  EXPECT_EQ(Load<f32>(outputs), 0.0f) << "only matrix 2 is written";
  EXPECT_EQ(Load<f32>(outputs + 64), 0.0f);
}

}  // namespace

namespace {

// Fixture for the concrete camera classes. It fills the image constants with simple values whose
// products are easy to follow, since the rebuilds take their speeds, factors and wrap bounds from
// there.
class CameraClassTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    CameraImageConstants& k = CameraImage();
    // A low factor of -1 makes the backward, left and down bits the exact opposites of forward,
    // right and up. The turn factors -0.5 and 0.5 do the same for the two directions of pitch and
    // yaw.
    k.quadCornerLow = -1.0f;
    k.halfFactor = 0.5f;
    k.turnFactorA = -0.5f;
    k.defaultMoveSpeed = 0.5f;
    k.defaultTurnSpeed = 0.25f;
    // The three modes get different move speeds but share two turn speeds, so a case can tell
    // which mode won: mode 1 is 2 and 0.125, mode 2 is 3 and 0.0625, mode 3 is 4 and 0.0625.
    k.modeMoveSpeeds[0] = 2.0f;
    k.modeMoveSpeeds[1] = 3.0f;
    k.modeMoveSpeeds[2] = 4.0f;
    k.modeTurnSpeeds[0] = 0.125f;
    k.modeTurnSpeeds[1] = 0.0625f;
    k.wrapUpper = 2 * std::numbers::pi_v<f32>;
    k.wrapLower = 0.0f;
    k.wrapPeriod = 2 * std::numbers::pi_v<f32>;
  }
  static std::vector<f32> Row(const be<f32>* v, u32 n = 4) {
    std::vector<f32> out;
    for (u32 i = 0; i < n; ++i) out.push_back(v[i]);
    return out;
  }
  u32 NewFreeCamera() {
    const u32 camera = image_.Reserve(kCameraSize, 16);
    Camera::Construct(camera);
    Camera::SetPerspective(camera, 1);
    // SetPerspective has just installed the base table, whose view rebuild does nothing, so the
    // free camera's table must be put back after it. It also zeroed the eye and set the identifier
    // to 1, which later tests rely on.
    Translate<Camera>(camera)->base.classTable = Camera::ClassTable();
    return camera;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(CameraClassTest, TheSquareCameraLooksAlongXFromItsEyeAndClearsItAfterEachRebuild) {
  // This has to come before the initialisation, which copies the constant into the camera's field
  // of view.
  CameraImage().squareFieldOfView = 1.25f;
  InitSquareRenderCamera();
  const u32 camera = GlobalSquareRenderCamera();
  const CameraBase& c = *Translate<CameraBase>(camera);
  EXPECT_EQ(c.identifier, HashNameLookup2(SquareRenderCameraName(), kSquareRenderCameraNameLength, kNameSeed));
  EXPECT_EQ(c.classTable, SquareRenderCamera::ClassTable());
  EXPECT_EQ(f32{c.aspectRatio}, 1.0f);
  EXPECT_EQ(f32{c.fieldOfView}, 1.25f);
  EXPECT_EQ(c.projectionDirty, 1);

  const u32 point = image_.Reserve(16, 16);
  const f32 eye[4] = {3.0f, 4.0f, 5.0f, 7.0f};
  for (u32 i = 0; i < 4; ++i) Store<f32>(point + i * 4, eye[i]);
  GuestVirtualCall<void>(camera, 4, point);  // SetEye through the table
  EXPECT_EQ(Row(c.eye), (std::vector<f32>{3, 4, 5, 7})) << "all four lanes";

  struct Case {
    const char* name;
    f32 eye[4];
  } cases[] = {{"from the set eye", {3, 4, 5, 7}}, {"from the origin after the eye was cleared", {0, 0, 0, 0}}};
  for (const Case& k : cases) {
    Translate<CameraBase>(camera)->viewDirty = 1;
    GuestVirtualCall<void>(camera, Camera::kRebuildViewSlot);
    EXPECT_EQ(c.viewDirty, 1) << k.name << ": the rebuild leaves the byte";
    EXPECT_EQ(Row(c.eye), (std::vector<f32>{0, 0, 0, 0})) << k.name;
    const u32 expected = image_.Reserve(64, 16);
    // Three vectors in one block: the eye at +0, the target one unit along +x at +16 and the up
    // vector (0, 1, 0) at +32. For the first case the target is (4, 4, 5).
    const u32 e = image_.Reserve(48, 16);
    for (u32 i = 0; i < 4; ++i) {
      Store<f32>(e + i * 4, k.eye[i]);
      Store<f32>(e + 16 + i * 4, k.eye[i] + (i == 0 ? 1.0f : 0.0f));
      Store<f32>(e + 32 + i * 4, i == 1 ? 1.0f : 0.0f);
    }
    MatrixLookAt(expected, e, e + 16, e + 32);
    for (u32 i = 0; i < 16; ++i) {
      EXPECT_EQ(f32{c.view[i / 4][i % 4]}, Load<f32>(expected + i * 4)) << k.name << " element " << i;
    }
  }
  // Looking along +x: the view's third column is -x.
  EXPECT_EQ(f32{c.view[0][2]}, -1.0f);
}

TEST_F(CameraClassTest, AnInstanceCameraTakesItsDefinitionOwnerAndIdentifier) {
  const u32 definitions[2] = {image_.Reserve(16, 4), image_.Reserve(16, 4)};
  Store<u32>(definitions[0] + 4, 0xAAAA0001);
  Store<u32>(definitions[1] + 4, 0xBBBB0002);
  const u32 list = image_.Reserve(8, 4);
  Store<u32>(list, definitions[0]);
  Store<u32>(list + 4, definitions[1]);
  const u32 resource = image_.Reserve(0x40, 16);
  Store<u32>(resource + kResourceCameraDefinitionCountOffset, 2);
  Store<u32>(resource + kResourceCameraDefinitionListOffset, list);
  // An arbitrary word; the test does no more with it than check that it is stored as the owner.
  const u32 owner = 0x40001230;

  // Index 1 picks the second definition, so the identifier must be 0xBBBB0002. A lookup that
  // ignored the index would give 0xAAAA0001.
  const u32 camera = RenderResource::CreateCamera(resource, 1, owner);
  ASSERT_NE(camera, 0u);
  EXPECT_EQ(camera % 16, 0u);
  const InstanceCamera& c = *Translate<InstanceCamera>(camera);
  EXPECT_EQ(c.definition, definitions[1]);
  EXPECT_EQ(c.owner, owner);
  EXPECT_EQ(c.hookFunction + c.hookData, 0u);
  EXPECT_EQ(c.flag, 0);
  EXPECT_EQ(c.base.classTable, InstanceCamera::ClassTable());
  EXPECT_EQ(c.base.identifier, 0xBBBB0002u) << "the definition's identifier replaces the class name's";
  EXPECT_EQ(c.base.viewDirty + c.base.projectionDirty, 2);
  // Entry 0 is called with bit 0 set, so the camera is freed here and the reference c must not be
  // used afterwards.
  EXPECT_EQ(GuestVirtualCall<u32>(camera, 0, 1u), camera) << "deleted through its table";

  orv::testing::ScopedLogCapture capture;
  // Valid indices run from 0 to count - 1, so with two definitions index 2 is the first one
  // refused. The answer is 0 and one message is logged.
  EXPECT_EQ(RenderResource::CreateCamera(resource, 2, owner), 0u) << "past the count";
  EXPECT_EQ(capture.Messages().size(), 1u);
  EXPECT_TRUE(capture.Contains("RenderResource::CreateCamera"));
}

// Each case starts a new camera at the origin, runs one refresh and checks what it used up (bits
// and inputs), what it chose (speeds) and what it made (angles, position, view). The new angles
// are then put into the rotation formulas to check the matrix.
TEST_F(CameraClassTest, TheFreeCameraRebuildAppliesTheFramesControlsOnce) {
  const f32 b = 0.5f;
  struct Case {
    const char* name;
    u32 bits;
    f32 inputs[5];  // move x, y, z, yaw, pitch
    f32 yaw, pitch;
    // The speeds are expected results, not inputs, as the rebuild writes them from the mode bits.
    // Without a mode bit they are 0.5 and 0.25; bits 0x0500 ask for modes 1 and 3, and mode 1 wins
    // with 2 and 0.125.
    f32 move_speed, turn_speed;
    // Steps follow the camera's own axes: move x of 1 at speed 0.5 and yaw 0.5 ends at (0.5 cos
    // 0.5, 0, 0.5 sin 0.5). Note the opposite signs on z: a positive move z goes to -0.5, the
    // forward bit to +0.5.
    f32 position[3];
    // Input and bits add up before the wrap. For pitch 1 with input 1 and the second pitch bit: 1
    // - 1 x 0.25 + 0.5 x 0.25 = 0.875. For yaw 1 with the first yaw bit: 1 - 0.5 x 0.25 = 0.875.
    f32 yaw_after, pitch_after;
  } cases[] = {
      {"no inputs", 0, {0, 0, 0, 0, 0}, b, 0.25f, 0.5f, 0.25f, {0, 0, 0}, b, 0.25f},
      {"move x with yaw b", 0, {1, 0, 0, 0, 0}, b, 0, 0.5f, 0.25f, {0.5f * std::cos(b), 0, 0.5f * std::sin(b)}, b, 0},
      {"a positive move z goes towards -z", 0, {0, 0, 1, 0, 0}, 0, 0, 0.5f, 0.25f, {0, 0, -0.5f}, 0, 0},
      {"the forward and up bits",
       FreeCameraBits::kForward | FreeCameraBits::kUp,
       {0, 0, 0, 0, 0},
       0,
       0,
       0.5f,
       0.25f,
       {0, 0.5f, 0.5f},
       0,
       0},
      {"the left and down bits",
       FreeCameraBits::kLeft | FreeCameraBits::kDown,
       {0, 0, 0, 0, 0},
       0,
       0,
       0.5f,
       0.25f,
       {-0.5f, -0.5f, 0},
       0,
       0},
      {"bits 0x0100 and 0x0400 give mode 1", 0x0500, {1, 0, 0, 0, 0}, 0, 0, 2.0f, 0.125f, {2.0f, 0, 0}, 0, 0},
      {"mode 3 shares mode 2's turn speed", 0x0400, {0, 0, 0, 1, 0}, 1, 0, 4.0f, 0.0625f, {0, 0, 0}, 1.0625f, 0},
      {"pitch input turns down, the bits add",
       FreeCameraBits::kPitchB | FreeCameraBits::kYawA,
       {0, 0, 0, 0, 1},
       1,
       1,
       0.5f,
       0.25f,
       {0, 0, 0},
       1 - 0.125f,
       1 - 0.25f + 0.125f},
      {"-0.25 wraps to 2 pi - 0.25",
       0,
       {0, 0, 0, 0, 0},
       1,
       -0.25f,
       0.5f,
       0.25f,
       {0, 0, 0},
       1,
       2 * std::numbers::pi_v<f32> - 0.25f},
  };
  for (const Case& k : cases) {
    const u32 camera = NewFreeCamera();
    Camera& c = *Translate<Camera>(camera);
    c.controlBits = k.bits;
    for (u32 i = 0; i < 5; ++i) c.controlValues[i] = k.inputs[i];
    c.controlVectorA[0] = k.pitch;
    c.controlVectorA[1] = k.yaw;
    // A roll other than zero, to show that the rebuild drops it instead of building it into the
    // view.
    c.controlVectorA[2] = 9.0f;
    Camera::UpdateMatrices(camera);
    EXPECT_EQ(c.base.viewDirty, 0) << k.name;
    EXPECT_EQ(c.controlBits, 0u) << k.name;
    // Inputs and bits are used once. If they stayed, the next rebuild would apply the same step
    // again without new input.
    EXPECT_EQ(Row(c.controlValues, 5), std::vector<f32>(5, 0.0f)) << k.name;
    EXPECT_EQ(Row(c.controlVectorB, 3), std::vector<f32>(3, k.move_speed)) << k.name;
    EXPECT_EQ(Row(c.controlVectorC, 3), std::vector<f32>(3, k.turn_speed)) << k.name;
    EXPECT_NEAR(f32{c.controlVectorA[1]}, k.yaw_after, 1e-6f) << k.name;
    EXPECT_NEAR(f32{c.controlVectorA[0]}, k.pitch_after, 1e-6f) << k.name;
    EXPECT_EQ(f32{c.controlVectorA[2]}, 0.0f) << k.name << ": roll";
    for (u32 i = 0; i < 3; ++i) {
      EXPECT_NEAR(f32{c.base.eye[i]}, k.position[i], 1e-6f) << k.name << " position " << i;
      // The second vector is the new position plus the same step. From the origin the position
      // equals the step, so the sum is twice the position: a step of 0.5 gives 1.
      EXPECT_NEAR(f32{c.base.viewVectorB[i]}, 2 * k.position[i], 1e-6f) << k.name << " one step ahead " << i;
    }
    // The view is the inverse of rotation and position: the position maps
    // to the origin and the rows are orthonormal.
    for (u32 j = 0; j < 3; ++j) {
      f32 p = c.base.view[3][j];
      // This is the eye as a point times the view matrix, rows weighted by its coordinates and the
      // fourth row added. The camera's own position must land on the origin.
      for (u32 i = 0; i < 3; ++i) p += f32{c.base.eye[i]} * f32{c.base.view[i][j]};
      EXPECT_NEAR(p, 0.0f, 1e-6f) << k.name;
    }
    // The angles are read back after the rebuild, because the matrix is built from the updated and
    // wrapped values and not from the case's starting ones.
    const f32 yaw = c.controlVectorA[1], pitch = c.controlVectorA[0];
    EXPECT_NEAR(f32{c.base.view[0][0]}, std::cos(yaw), 1e-6f) << k.name;
    EXPECT_NEAR(f32{c.base.view[0][2]}, -std::sin(yaw) * std::cos(pitch), 1e-6f) << k.name;
    EXPECT_NEAR(f32{c.base.view[1][1]}, std::cos(pitch), 1e-6f) << k.name;
    EXPECT_NEAR(f32{c.base.view[2][2]}, std::cos(yaw) * std::cos(pitch), 1e-6f) << k.name;
    EXPECT_EQ(f32{c.base.view[0][3]} + f32{c.base.view[1][3]} + f32{c.base.view[2][3]}, 0.0f) << k.name;
    EXPECT_EQ(f32{c.base.view[3][3]}, 1.0f) << k.name;
  }
}

TEST_F(CameraClassTest, TheFarPlaneIsRaisedToRenderSettingOneOnly) {
  struct Case {
    const char* name;
    f32 far_plane, setting, far_after;
    u8 projection_dirty;
  } cases[] = {
      {"a smaller far plane is raised", 100.0f, 300.0f, 300.0f, 1},
      {"a larger one is left", 500.0f, 300.0f, 500.0f, 0},
      {"an equal one is left", 300.0f, 300.0f, 300.0f, 0},
  };
  for (const Case& k : cases) {
    const u32 camera = NewFreeCamera();
    Camera& c = *Translate<Camera>(camera);
    c.base.farPlane = k.far_plane;
    // SetPerspective leaves this byte set, so it is cleared first; a 1 afterwards must then come
    // from the rebuild raising the far plane.
    c.base.projectionDirty = 0;
    RenderSettings::SettingValue1() = k.setting;
    // The rebuild is called directly because UpdateMatrices would go on to rebuild the projection
    // and clear the byte this test checks.
    Camera::RebuildView(camera);
    EXPECT_EQ(f32{c.base.farPlane}, k.far_after) << k.name;
    EXPECT_EQ(c.base.projectionDirty, k.projection_dirty) << k.name;
  }
  // The setting is global and not part of the camera. A large value left here would raise the far
  // plane of cameras rebuilt later.
  RenderSettings::SettingValue1() = 0.0f;
}

TEST_F(CameraClassTest, TheSettersAndResetsWorkThroughTheClassTable) {
  const u32 camera = NewFreeCamera();
  Camera& c = *Translate<Camera>(camera);
  struct Setter {
    u32 slot;
    // The value index follows from the slot: byte 32 is control value 0 and each further entry of
    // 4 bytes is the next one, up to byte 48 for value 4.
    u32 value_index;
  } setters[] = {{32, 0}, {36, 1}, {40, 2}, {44, 3}, {48, 4}};
  for (const Setter& s : setters) {
    GuestVirtualCall<void>(camera, s.slot, 1.5f + s.value_index);
    EXPECT_EQ(f32{c.controlValues[s.value_index]}, 1.5f + s.value_index) << "slot " << s.slot;
  }
  EXPECT_EQ(Camera::SetMoveX(camera, 4.0f), 4.0f) << "the first setter answers its value";
  c.controlBits = 0x1234;
  for (u32 i = 0; i < 4; ++i) {
    c.base.eye[i] = 3.0f;
    c.controlVectorA[i] = 2.0f;
  }
  // Entry 1 clears the pending bits and inputs but not the position, unlike Reset below, which
  // also zeroes the first three lanes of the eye and the angles.
  GuestVirtualCall<void>(camera, 4);  // ResetControls
  EXPECT_EQ(c.controlBits, 0u);
  EXPECT_EQ(Row(c.controlValues, 5), std::vector<f32>(5, 0.0f));
  EXPECT_EQ(Row(c.base.eye), (std::vector<f32>{3, 3, 3, 3})) << "the pose is kept";
  // Set again after ResetControls, so that the zeros checked next are the work of Reset.
  c.controlValues[2] = 1.0f;
  Camera::Reset(camera);
  EXPECT_EQ(Row(c.controlValues, 5), std::vector<f32>(5, 0.0f));
  EXPECT_EQ(Row(c.base.eye), (std::vector<f32>{0, 0, 0, 3})) << "the fourth lanes are not set";
  EXPECT_EQ(Row(c.controlVectorA), (std::vector<f32>{0, 0, 0, 2}));
}

u32 g_entry4_camera = 0;
u32 g_entry4_argument = 0;
// Records the last call through a class table entry. Two tests bind it, and they clear the globals
// themselves where an old value could pass for a new call.
void RecordEntry4(u32 camera, u32 argument) {
  g_entry4_camera = camera;
  g_entry4_argument = argument;
}

TEST_F(CameraClassTest, CallEntry4ForwardsMinusOneToTheFifthEntry) {
  const u32 camera = image_.Reserve(kCameraSize, 16);
  const u32 entry = orv::testing::ImageBuilder::Bind(GuestEntry<&RecordEntry4>, "RecordEntry4");
  // One handler at index 4, byte 16. Since the remaining entries are 0, a call at another offset
  // could not set the recorded values.
  Store<u32>(camera, image_.DispatchTable({0, 0, 0, 0, entry}));
  Camera::CallEntry4(camera);
  EXPECT_EQ(g_entry4_camera, camera);
  EXPECT_EQ(g_entry4_argument, 0xFFFFFFFFu);
}

TEST_F(CameraClassTest, AngleWrapsEndForEveryValue) {
  const f32 two_pi = 2 * std::numbers::pi_v<f32>;
  const f32 inf = std::numeric_limits<f32>::infinity();
  // The range includes both ends, so 2 pi stays 2 pi. At 1e30 neighbouring floats lie far more
  // than 2 pi apart, so subtracting a period changes nothing and the remainder is taken instead;
  // for an infinity that remainder is not a number.
  struct Case {
    const char* name;
    f32 in;
    f32 out;
    bool nan;
  } cases[] = {
      {"inside the range", 1.0f, 1.0f, false},
      {"several periods above", 1.0f + 3 * two_pi, 1.0f, false},
      {"below the lower bound", -0.25f, two_pi - 0.25f, false},
      {"the upper bound itself", two_pi, two_pi, false},
      {"a value no period changes", 1e30f, std::fmod(1e30f, two_pi), false},
      {"infinity", inf, 0, true},
      {"minus infinity", -inf, 0, true},
      {"not a number passes", std::numeric_limits<f32>::quiet_NaN(), 0, true},
  };
  for (const Case& k : cases) {
    const f32 out = WrapPeriodic(k.in);
    if (k.nan) {
      EXPECT_TRUE(std::isnan(out)) << k.name;
    } else {
      // Each subtracted period rounds, so three of them need a small tolerance.
      EXPECT_NEAR(out, k.out, 1e-5f) << k.name;
    }
  }
  // An infinite yaw input ends its rebuild too.
  const u32 camera = NewFreeCamera();
  // The infinity is multiplied by the turn speed and added to the yaw, which reaches the wrap as
  // an infinity. Without the modulo branch the rebuild would not return.
  Translate<Camera>(camera)->controlValues[3] = inf;
  Camera::RebuildView(camera);
  EXPECT_TRUE(std::isnan(f32{Translate<Camera>(camera)->controlVectorA[1]}));
}

TEST_F(CameraClassTest, ConstructionGivesTheClassNamesIdentifierTheTableAndTheControlDefaults) {
  CameraImageConstants& k = CameraImage();
  // K0 to K3 in order. K0 fills the inputs, the angles and the position, K1 the move speed, K2 the
  // turn speed and K3 the field of view; four different values show which constant went where.
  const f32 defaults[4] = {0.25f, 3.0f, 5.0f, 0.5f};
  for (u32 i = 0; i < 4; ++i) k.controlDefaults[i] = defaults[i];
  k.defaultAspectRatio = 1.5f;
  k.defaultFarDistance = 900.0f;
  const u32 camera = image_.Reserve(kCameraSize, 16);
  tol::memory::Fill(camera, 0xCD, kCameraSize);
  EXPECT_EQ(Camera::Construct(camera), camera);
  const Camera& c = *Translate<Camera>(camera);
  EXPECT_EQ(c.base.identifier, HashNameLookup2(CameraName(), kCameraNameLength, kNameSeed));
  EXPECT_EQ(c.base.classTable, kCameraClassTable);
  EXPECT_EQ(c.base.classTable, Camera::ClassTable());
  EXPECT_EQ(c.base.next + c.base.previous, 0u) << "constructed, not linked";
  EXPECT_EQ(c.base.viewDirty, 1);
  EXPECT_EQ(c.base.projectionDirty, 1);
  EXPECT_EQ(f32{c.base.aspectRatio}, 1.5f);
  EXPECT_EQ(f32{c.base.nearPlane}, 1.0f);
  EXPECT_EQ(f32{c.base.farPlane}, 900.0f);
  EXPECT_EQ(f32{c.base.fieldOfView}, 0.5f) << "K3 replaces the base's field of view";
  EXPECT_EQ(c.controlBits, 0u);
  // K0 reaches all five inputs, so a freshly constructed camera has pending input whenever K0 is
  // not zero, and its first rebuild applies it.
  EXPECT_EQ(Row(c.controlValues, 5), std::vector<f32>(5, 0.25f));
  EXPECT_EQ(Row(c.controlVectorA), (std::vector<f32>{0.25f, 0.25f, 0.25f, 0}));
  EXPECT_EQ(Row(c.controlVectorB), (std::vector<f32>{3, 3, 3, 0}));
  EXPECT_EQ(Row(c.controlVectorC), (std::vector<f32>{5, 5, 5, 0}));
  EXPECT_EQ(Row(c.base.eye), (std::vector<f32>{0.25f, 0.25f, 0.25f, 0}));
  EXPECT_EQ(Row(c.base.viewVectorB), (std::vector<f32>{0, 0, 0, 0}));
  EXPECT_EQ(c.words[0], 0xCDCDCDCDu) << "the two words are not the construction's";
  EXPECT_EQ(c.words[1], 0xCDCDCDCDu);
  // The projection is rebuilt from K3 at the first refresh.
  Camera::UpdateMatrices(camera);
  const u32 expected = image_.Reserve(64, 16);
  // Construction built the projection before K3 replaced the field of view, so just the refresh
  // makes it match 0.5. The far plane stays at 900 as long as render setting 1 is not larger,
  // because the view rebuild runs as well.
  MatrixPerspectiveFov(expected, 0.5f, 1.5f, 1.0f, 900.0f);
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(f32{c.base.projection[i / 4][i % 4]}, Load<f32>(expected + i * 4)) << "element " << i;
  }
  EXPECT_EQ(c.base.projectionDirty, 0);
  EXPECT_EQ(c.base.viewDirty, 0) << "the free camera's rebuild clears its byte";
}

TEST_F(CameraClassTest, ALookAlongXViewIsRebuiltAtEveryRefreshUntilItsByteIsCleared) {
  InitSquareRenderCamera();
  const u32 camera = GlobalSquareRenderCamera();
  CameraBase& c = *Translate<CameraBase>(camera);
  const u32 point = image_.Reserve(16, 16);
  auto set_eye = [&](f32 x, f32 y, f32 z) {
    const f32 e[4] = {x, y, z, 0};
    for (u32 i = 0; i < 4; ++i) Store<f32>(point + i * 4, e[i]);
    SquareRenderCamera::SetEye(camera, point);
  };
  // Looking along +x from e with +y up: the fourth row is (-e.z, -e.y, e.x).
  struct Case {
    f32 eye[3];
  } cases[] = {{{1, 2, 3}}, {{4, 5, 6}}};
  for (const Case& k : cases) {
    set_eye(k.eye[0], k.eye[1], k.eye[2]);
    // The byte is not set by the test: it has been 1 since the initialisation and the rebuild
    // leaves it, so the second eye is picked up too. For eye (1, 2, 3) the fourth row is (-3, -2,
    // 1, 1).
    Camera::UpdateMatrices(camera);
    EXPECT_EQ(Row(c.view[3]), (std::vector<f32>{-k.eye[2], -k.eye[1], k.eye[0], 1})) << "eye x " << k.eye[0];
    EXPECT_EQ(c.viewDirty, 1) << "the rebuild keeps its byte";
  }
  // Byte 32 clears the view byte in the square camera's table, whereas the same offset in the free
  // camera's table sets the move x input. A slot number has no meaning without its class.
  GuestVirtualCall<void>(camera, 32);  // ClearViewDirty
  EXPECT_EQ(c.viewDirty, 0);
  set_eye(7, 8, 9);
  Camera::UpdateMatrices(camera);
  // The view still belongs to eye (4, 5, 6). Since no rebuild ran, the eye (7, 8, 9) was not
  // cleared either, and the direct rebuild that follows can use it.
  EXPECT_EQ(Row(c.view[3]), (std::vector<f32>{-6, -5, 4, 1})) << "no rebuild once the byte is clear";
  // The class's other name.
  Camera::RebuildLookAlongX(camera);
  EXPECT_EQ(Row(c.view[3]), (std::vector<f32>{-9, -8, 7, 1}));
}

TEST_F(CameraClassTest, TheAxesAreReadFromTheRefreshedViewWithTheFourthLaneRepeatingTheFirst) {
  const u32 out = image_.Reserve(16, 16);
  // The parameter's type picks the overload that writes to a guest address; the up axis also has
  // one that fills a host array.
  auto read = [&](void (*axis)(u32, u32), u32 camera) {
    axis(out, camera);
    return std::vector<f32>{Load<f32>(out), Load<f32>(out + 4), Load<f32>(out + 8), Load<f32>(out + 12)};
  };
  // A free camera at the origin with no angles rebuilds to the identity.
  const u32 camera = NewFreeCamera();
  // Construction set the angles to K0, so they are zeroed to make the first rebuild give exactly
  // the identity.
  for (auto& v : Translate<Camera>(camera)->controlVectorA) v = 0.0f;
  EXPECT_EQ(read(&Camera::GetRightAxis, camera), (std::vector<f32>{1, 0, 0, 1}));
  EXPECT_EQ(Translate<CameraBase>(camera)->viewDirty, 0) << "brought up to date first";
  EXPECT_EQ(read(&Camera::GetUpAxis, camera), (std::vector<f32>{0, 1, 0, 0}));
  CameraBase& c = *Translate<CameraBase>(camera);
  const f32 rows[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  for (u32 r = 0; r < 3; ++r) {
    // The rows can be overwritten by hand because the rebuild above cleared the view byte. With
    // the byte set, the getters would replace them before reading.
    for (u32 j = 0; j < 4; ++j) c.view[r][j] = rows[r][j];
  }
  EXPECT_EQ(read(&Camera::GetRightAxis, camera), (std::vector<f32>{1, 5, 9, 1}));
  EXPECT_EQ(read(&Camera::GetUpAxis, camera), (std::vector<f32>{2, 6, 10, 2}));
}

TEST_F(CameraClassTest, UpdatesGoThroughTheClassTableAndACameraWithoutOneIsLeftAlone) {
  const u32 camera = image_.Reserve(kCameraSize, 16);
  const u32 entry = orv::testing::ImageBuilder::Bind(GuestEntry<&RecordEntry4>, "RecordEntry4");
  // The handler sits at index 4, byte 16, for Update and at index 7, byte 28, for
  // UpdateWithVector. The recorded argument tells the calls apart: -1 for the first, the vector's
  // address for the second.
  Store<u32>(camera, image_.DispatchTable({0, 0, 0, 0, entry, 0, 0, entry}));
  g_entry4_argument = 0;
  Camera::Update(camera);
  EXPECT_EQ(g_entry4_argument, 0xFFFFFFFFu) << "the fifth entry with -1";
  const u32 vector = image_.Reserve(16, 16);
  Camera::UpdateWithVector(camera, vector);
  EXPECT_EQ(g_entry4_argument, vector) << "the eighth entry with the vector";
  Store<u32>(camera, 0);
  // Cleared so that a call made in spite of the missing table would leave the camera's address
  // here.
  g_entry4_camera = 0;
  Camera::Update(camera);
  Camera::UpdateWithVector(camera, vector);
  EXPECT_EQ(g_entry4_camera, 0u);
  // The free camera answers the view slots' questions without side effects.
  const u32 free = NewFreeCamera();
  Translate<Camera>(free)->controlValues[0] = 2.0f;
  EXPECT_EQ(GuestVirtualCall<u32>(free, ViewSlots::kCameraIdentifierSlot), 1u);
  EXPECT_EQ(GuestVirtualCall<u32>(free, ViewSlots::kCameraKindSlot), 0u);
  GuestVirtualCall<void>(free, ViewSlots::kCameraSlotUpdateSlot, 0u);
  GuestVirtualCall<void>(free, ViewSlots::kCameraPrepareSlot);
  GuestVirtualCall<void>(free, ViewSlots::kCameraVectorSlot, vector);
  EXPECT_EQ(f32{Translate<Camera>(free)->controlValues[0]}, 2.0f) << "the pending input is kept";
  // The view byte is still set, so none of the five calls caused a rebuild, which would have
  // cleared it and used up the input.
  EXPECT_EQ(Translate<Camera>(free)->base.viewDirty, 1);
}

TEST_F(CameraClassTest, ADestroyedCameraLeavesTheListAndEveryActiveSlotThatHeldIt) {
  struct Case {
    const char* name;
    u32 (*destruct)(u32);
    bool listed;
  } cases[] = {
      {"a listed free camera", Camera::Destruct, true},
      {"an unlisted free camera", Camera::Destruct, false},
      {"the square camera", StaticCamera::Destruct, true},
  };
  for (const Case& k : cases) {
    const u32 camera = NewFreeCamera();
    // A second camera that must survive: it shows that the destructor removes its own camera and
    // does not empty the list or the active slots.
    const u32 other = NewFreeCamera();
    // An unlisted camera goes through the same destructor, which must cope with a camera it does
    // not find in the list and still clear the active slots.
    if (k.listed) CameraList::Add(camera);
    CameraList::Add(other);
    ViewCount() = 3;
    // The camera is put in slots 0 and 2, on both sides of the other one, so clearing just the
    // first match would be caught.
    ViewCamera(0) = camera;
    ViewCamera(1) = other;
    ViewCamera(2) = camera;
    EXPECT_EQ(k.destruct(camera), camera) << k.name;
    EXPECT_EQ(Load<u32>(camera), kCameraBaseClassTable) << k.name << ": the base table last";
    EXPECT_FALSE(CameraList::Contains(camera)) << k.name;
    EXPECT_TRUE(CameraList::Contains(other)) << k.name;
    EXPECT_EQ(ViewCamera(0), 0u) << k.name;
    EXPECT_EQ(ViewCamera(1), other) << k.name;
    EXPECT_EQ(ViewCamera(2), 0u) << k.name;
    CameraList::Remove(other);
  }
}

TEST_F(CameraClassTest, ABlockHolderIsBuiltOverAPoolItsDestructorGivesBack) {
  // The number of blocks in use is the measure for ownership here: it must rise by the pool's one
  // block on construction and fall back to the old value on destruction.
  auto used_blocks = [] {
    HeapStatistics statistics{};
    AllocatorA().GetStatistics(&statistics);
    return u32{statistics.usedBlocks};
  };
  for (const u32 capacity : {0u, 3u, 100u}) {
    SCOPED_TRACE(capacity);
    const u32 holder = image_.Reserve(sizeof(BlockHolder), 16);
    // A non-zero pattern in every word shows that construction writes the fields it is expected to
    // zero.
    for (u32 w = 0; w < sizeof(BlockHolder); w += 4) Store<u32>(holder + w, 0xEEEEEEEE);
    const u32 before = used_blocks();
    EXPECT_EQ(BlockHolder::Construct(holder, capacity), holder);
    const BlockHolder& h = *Translate<BlockHolder>(holder);
    EXPECT_EQ(h.classTable, kBlockHolderClassTable);
    EXPECT_EQ(h.link, 0u);
    const RenderItemPool& pool = *Translate<RenderItemPool>(holder + 8);
    EXPECT_EQ(pool.capacity, capacity);
    EXPECT_EQ(pool.used, 0u);
    EXPECT_EQ(pool.head, 0u);
    // Capacity 0 allocates nothing and leaves the item address at 0, so the destructor must accept
    // a holder without items.
    EXPECT_EQ(h.items != 0u, capacity != 0);
    EXPECT_EQ(used_blocks() - before, capacity != 0 ? 1u : 0u);
    BlockHolder::EmptyOperation(holder);
    EXPECT_EQ(h.link, 0u) << "the empty operation touches nothing";
    BlockHolder::Destruct(holder);
    EXPECT_EQ(used_blocks(), before) << "the pool's items went back";
  }
}

TEST_F(CameraClassTest, BlockHoldersGiveTheirBlocksBackAndFreeThemselvesOnlyOnBitZero) {
  auto used_blocks = [] {
    HeapStatistics statistics{};
    AllocatorA().GetStatistics(&statistics);
    return u32{statistics.usedBlocks};
  };
  constexpr u32 kBig = 8192;  // from the heap, not the small-block pools
  struct Case {
    const char* name;
    u32 (*destroy)(u32, u32);
    bool two_blocks;
  } cases[] = {{"holder", BlockHolder::DeleteThis, false}, {"double holder", DoubleBlockHolder::DeleteThis, true}};
  for (const Case& k : cases) {
    // 0xFFFFFFFE sets each bit except bit 0 and must still not free the holder.
    for (u32 flags : {0u, 1u, 2u, 3u, 0xFFFFFFFEu}) {
      const u32 holder = AllocatorA().Allocate(kBig, 0);
      ASSERT_NE(holder, 0u);
      // A junk table word: the deleting function is called directly, and the word must have become
      // the holder's table when the block is kept.
      Store<u32>(holder, 0x12345678);
      Store<u32>(holder + 28, AllocatorA().Allocate(kBig, 0));
      // The single holder gets 0 at +32, since its deleting function is expected to give back just
      // the block at +28.
      Store<u32>(holder + 32, k.two_blocks ? AllocatorA().Allocate(kBig, 0) : 0u);
      // Counted after the allocations above, so that the difference is exactly what the deletion
      // gave back. For the double holder with flags 3 that is 2 + 1 = 3.
      const u32 before = used_blocks();
      EXPECT_EQ(k.destroy(holder, flags), holder) << k.name;
      const u32 freed = (k.two_blocks ? 2u : 1u) + (flags & 1);
      EXPECT_EQ(before - used_blocks(), freed) << k.name << " flags " << flags;
      if ((flags & 1) == 0) {
        EXPECT_EQ(Load<u32>(holder), kBlockHolderClassTable) << k.name;
        // With bit 0 clear the holder still belongs to the caller, and the test frees it itself.
        FreeMemory(holder);
      }
    }
  }
  const u32 object = image_.Reserve(16, 4);
  // The scalar is the float at +12. The rest of the object is left unset, and the two class
  // identifiers come out as fixed values all the same.
  Store<f32>(object + 12, 2.5f);
  EXPECT_EQ(GetClassIdA(object), 0x1556487Du);
  EXPECT_EQ(GetClassIdB(object), 0xA12CD244u);
  EXPECT_EQ(GetScalarField(object), 2.5f);
}

}  // namespace
