// The game camera on fresh guest memory with the real allocators, the
// shared MT19937 generator and the real matrix library.

#include "port/game/world/board/game_camera.h"

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "port/game/core/maths/float_constants.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/random/random.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/objects/object_constants.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using Mat = std::array<std::array<f64, 4>, 4>;

// Gives each test a freshly constructed camera in a block filled with a known byte pattern, plus
// helpers that place vectors, build guest arguments and read matrices back as doubles. Expected
// look-at views come from the matrix library itself, so the tests measure what UpdateView adds to
// it.
class GameCameraTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    InitDefaultItemMatrix();  // start-up's identity
    camera_ = AllocateMemory(kGameCameraSize);
    ASSERT_NE(camera_, 0u);
    // The filler makes a field that Construct leaves out show up as 0xCD bytes instead of a lucky
    // zero.
    tol::memory::Fill(camera_, 0xCD, kGameCameraSize);
    GameCamera::Construct(camera_);
  }
  GameCamera& C() { return GameCamera::At(camera_); }
  static void Set(be<f32> (&v)[4], f32 x, f32 y, f32 z, f32 w) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
  }
  // Eye, target and the previous eye for a view rebuild.
  void Place() {
    // The two eyes differ in x, y and z, so a blend applied to the wrong axis changes the
    // resulting view.
    Set(C().base.eye, 1.0f, 2.0f, 10.0f, 1.0f);
    Set(C().base.viewVectorB, 0.0f, 0.5f, 0.0f, 1.0f);
    Set(C().previousEye, -3.0f, 6.0f, 8.0f, 1.0f);
  }
  u32 Blend(f32 x, f32 y, f32 z, f32 w) { return image_.Floats({x, y, z, w}); }
  Mat View() {
    Mat m{};
    for (u32 r = 0; r < 4; ++r) {
      for (u32 c = 0; c < 4; ++c) {
        m[r][c] = C().base.view[r][c];
      }
    }
    return m;
  }
  // The look-at view of the eye and target with y up, from the library.
  Mat LookAt(const std::array<f32, 4>& eye, const std::array<f32, 4>& target) {
    const u32 e = image_.Floats({eye[0], eye[1], eye[2], eye[3]});
    const u32 t = image_.Floats({target[0], target[1], target[2], target[3]});
    const u32 up = image_.Floats({0.0f, 1.0f, 0.0f, 0.0f});
    const u32 out = image_.Reserve(64);
    // The library works on guest addresses, so the inputs are placed in guest memory and the
    // result is read back row by row, 16 bytes to a row.
    MatrixLookAt(out, e, t, up);
    Mat m{};
    for (u32 r = 0; r < 4; ++r) {
      for (u32 c = 0; c < 4; ++c) {
        m[r][c] = Load<f32>(out + 16 * r + 4 * c);
      }
    }
    return m;
  }
  // Only rows 0 to 2 enter the product, since the fourth row holds the translation and is no part
  // of the basis.
  static f64 ColumnDot(const Mat& m, u32 a, u32 b) { return m[0][a] * m[0][b] + m[1][a] * m[1][b] + m[2][a] * m[2][b]; }
  static void ExpectOrthonormal(const Mat& m) {
    for (u32 a = 0; a < 3; ++a) {
      for (u32 b = 0; b < 3; ++b) {
        // A column against itself must give 1 and against another 0, so one loop checks both
        // length and right angles.
        EXPECT_NEAR(ColumnDot(m, a, b), a == b ? 1.0 : 0.0, 2e-6) << fmt::format("columns {} and {}", a, b);
      }
    }
  }

  orv::testing::ImageBuilder image_;
  u32 camera_ = 0;
};

TEST_F(GameCameraTest, ConstructionSetsTheBaseTheDefaultsAndTheStartOfEveryVector) {
  const GameCamera& c = C();
  EXPECT_EQ(c.base.classTable, GameCamera::ClassTable());
  EXPECT_EQ(c.base.identifier, GameCamera::Identifier());
  // Both dirty bytes start set, since neither matrix has been built yet.
  EXPECT_EQ(c.base.viewDirty, 1);
  EXPECT_EQ(c.base.projectionDirty, 1);
  EXPECT_EQ(f32{c.up[1]}, 1.0f);
  EXPECT_EQ(f32{c.up[0]} + f32{c.up[2]} + f32{c.up[3]}, 0.0f);
  EXPECT_EQ(f32{c.viewFloats[1]}, PoolOne()) << "the pitch shake factor";
  EXPECT_EQ(f32{c.viewFloats[0]} + f32{c.viewFloats[2]} + f32{c.panX} + f32{c.panY}, 0.0f);
  EXPECT_EQ(c.viewMode, 0);
  EXPECT_EQ(c.panHold, 0);
  EXPECT_EQ(c.word288, 0u);
  EXPECT_EQ(f32{c.trackValueDivisor}, f32{board_constants::TrackValueDivisor()});
  EXPECT_EQ(f32{c.nearPlane}, game_camera::DefaultNear());
  EXPECT_EQ(f32{c.farPlane}, game_camera::kDefaultFar);
  // Mended: these were left as allocated.
  EXPECT_EQ(f32{c.fieldOfView}, f32{c.base.fieldOfView});
  EXPECT_EQ(f32{c.aspectRatio}, f32{c.base.aspectRatio});
  for (u32 i = 0; i < 4; ++i) {
    // Equal previous and current vectors mean that a first view comes out the same for whatever
    // blend is passed.
    EXPECT_EQ(f32{c.previousEye[i]}, f32{c.base.eye[i]});
    EXPECT_EQ(f32{c.previousTarget[i]}, f32{c.base.viewVectorB[i]});
    EXPECT_EQ(f32{c.previousUp[i]}, f32{c.up[i]});
  }
  // Byte 356 lies in the unused tail, which runs from 353 to 367, so the filler must still be
  // there.
  EXPECT_EQ(Load<u32>(camera_ + 356), 0xCDCDCDCDu) << "the unused tail is not touched";
}

TEST_F(GameCameraTest, CopyViewTakesTheSourcesVectorsAndSettingsAndMarksTheProjection) {
  const u32 source = AllocateMemory(kGameCameraSize);
  GameCamera::Construct(source);
  GameCamera& s = GameCamera::At(source);
  Set(s.base.eye, 1.0f, 2.0f, 3.0f, 1.0f);
  Set(s.base.viewVectorB, 4.0f, 5.0f, 6.0f, 1.0f);
  s.base.fieldOfView = 0.5f;
  s.base.aspectRatio = 1.25f;
  s.base.nearPlane = 2.0f;
  s.base.farPlane = 900.0f;
  // Construction leaves this byte at 1; it is cleared here so that the 1 expected later can only
  // come from CopyView.
  C().base.projectionDirty = 0;

  using Bytes = std::array<u8, kGameCameraSize>;
  // A snapshot of all 368 bytes catches a change to any field, not just to those CopyView normally
  // writes.
  const Bytes before = *Translate<Bytes>(camera_);
  GameCamera::CopyView(camera_, 0);
  EXPECT_EQ(*Translate<Bytes>(camera_), before) << "a null source changes nothing";

  GameCamera::CopyView(camera_, source);
  const GameCamera& c = C();
  EXPECT_EQ(f32{c.base.eye[2]}, 3.0f);
  EXPECT_EQ(f32{c.base.viewVectorB[0]}, 4.0f);
  EXPECT_EQ(f32{c.base.fieldOfView}, 0.5f);
  EXPECT_EQ(f32{c.fieldOfView}, 0.5f);
  EXPECT_EQ(f32{c.aspectRatio}, 1.25f);
  EXPECT_EQ(f32{c.nearPlane}, 2.0f);
  EXPECT_EQ(f32{c.base.farPlane}, 900.0f);
  EXPECT_EQ(f32{c.farPlane}, 900.0f);
  EXPECT_EQ(c.base.projectionDirty, 1);
  // The source was constructed with this byte at 1, so a 0 shows that CopyView updated the source
  // before reading it.
  EXPECT_EQ(s.base.projectionDirty, 0) << "the source's matrices were brought up to date";
}

TEST_F(GameCameraTest, SteeringEasesTheAnglesUnlessRecentring) {
  struct Row {
    const char* what;
    f32 keep;
    u8 hold;
    f32 yaw;
    f32 pitch;
  };
  // Each row starts from yaw 0.5 and pitch 0.125 and steers toward 0.75 and -0.25. Half way is
  // 0.625 and -0.0625; these values are exact in binary, so the comparison needs no tolerance.
  for (const Row& r : {Row{"keep 0 jumps", 0.0f, 0, 0.75f, -0.25f}, Row{"keep 1 keeps", 1.0f, 0, 0.5f, 0.125f},
                       Row{"half way", 0.5f, 0, 0.625f, -0.0625f}, Row{"recentring waits", 0.0f, 1, 0.5f, 0.125f}}) {
    SCOPED_TRACE(r.what);
    C().panX = 0.5f;
    C().panY = 0.125f;
    C().panHold = r.hold;
    // Calling through the class table also checks the slot offset and the passing of three float
    // arguments.
    GuestVirtualCall<void>(camera_, GameCamera::kSteerAnglesSlot, 0.75f, -0.25f, r.keep);
    EXPECT_EQ(f32{C().panX}, r.yaw);
    EXPECT_EQ(f32{C().panY}, r.pitch);
  }
}

TEST_F(GameCameraTest, AShakeOfOneFrameDrawsFourValuesInGeneratorOrderThenStops) {
  // A second generator with the same seed predicts the game's draws. The lambda repeats the scale
  // and the fused multiply-add of the shake draw, so results must match exactly, not nearly.
  std::mt19937 reference;  // seed 5489, as the game's generator starts
  auto r = [&reference]() {
    return std::fmaf(static_cast<f32>(reference()) * game_camera::kShakeRandomScale, game_camera::ShakeSpread(), -1.0f);
  };
  GameCamera& c = C();
  c.viewMode = 1;
  // With these factors yaw stays within 0.5, pitch within 0.5 * 0.25 = 0.125 and the target
  // offsets within 2 * 0.5 = 1.
  c.viewFloats[0] = 0.5f;   // amplitude
  c.viewFloats[1] = 0.25f;  // pitch factor
  c.viewFloats[2] = 2.0f;   // target factor
  Set(c.base.eye, 7.0f, 8.0f, 9.0f, 1.0f);
  GuestVirtualCall<void>(camera_, GameCamera::kUpdateSlot);
  EXPECT_EQ(f32{c.previousEye[1]}, 8.0f) << "the previous vectors are taken first";
  // Each expectation takes one value from the reference, so these four lines must stay in the
  // order in which Update draws.
  EXPECT_EQ(f32{c.yawShake}, r() * 0.5f);
  EXPECT_EQ(f32{c.pitchShake}, r() * (0.5f * 0.25f));
  EXPECT_EQ(f32{c.targetShakeX}, r() * (2.0f * 0.5f));
  EXPECT_EQ(f32{c.targetShakeY}, r() * (2.0f * 0.5f));
  EXPECT_NE(f32{c.yawShake}, 0.0f);
  EXPECT_EQ(c.viewMode, 0);

  GameCamera::Update(camera_);
  EXPECT_EQ(f32{c.yawShake} + f32{c.pitchShake} + f32{c.targetShakeX} + f32{c.targetShakeY}, 0.0f);
  EXPECT_EQ(c.viewMode, 0);
  // Both generators stand at their fifth value here. They agree only if the second Update took
  // nothing.
  EXPECT_EQ(RandomNext(), reference()) << "no draws without a shake";

  // The yaw offset is set by hand so that its clearing can be seen even though no shake was
  // running.
  c.viewMode = -3;
  c.yawShake = 1.0f;
  GameCamera::Update(camera_);
  EXPECT_EQ(c.viewMode, -3) << "a negative count is left as it is";
  EXPECT_EQ(f32{c.yawShake}, 0.0f);
  EXPECT_EQ(RandomNext(), reference());
}

TEST_F(GameCameraTest, RecentringWalksBothAnglesToZeroOneStepAFrame) {
  const f32 step = game_camera::kRecentreStep;
  struct Row {
    const char* what;
    f32 start;
    std::vector<f32> frames;  // the angle after each frame
  };
  // With a step of 0.02 the second row goes from -0.05 over -0.03 and -0.01 to 0. The expected
  // values are written as repeated additions so that they round just as the walk does.
  const Row rows[] = {
      {"half a step lands on zero", 0.5f * step, {0.0f}},
      {"minus two and a half steps, the last clamped",
       -2.5f * step,
       {-2.5f * step + step, -2.5f * step + step + step, 0.0f}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    GameCamera& c = C();
    c.panHold = 1;
    c.panX = r.start;
    // The pitch starts with the opposite sign, so each row runs the downward and the upward branch
    // of the walk together.
    c.panY = -r.start;
    // A pending shake is set up as well: its count must survive the frames while its offset is
    // cleared.
    c.viewMode = 5;
    c.pitchShake = 0.5f;
    for (size_t i = 0; i < r.frames.size(); ++i) {
      GameCamera::Update(camera_);
      EXPECT_EQ(f32{c.panX}, r.frames[i]) << "frame " << i;
      EXPECT_EQ(f32{c.pitchShake}, 0.0f);
    }
    EXPECT_EQ(f32{c.panX}, 0.0f);
    EXPECT_EQ(f32{c.panY}, 0.0f);
    EXPECT_EQ(c.viewMode, 5) << "no shake while recentring";
  }
}

TEST_F(GameCameraTest, TheBlendMovesTheEyeFromThePreviousToTheCurrentPerAxis) {
  Place();
  struct Row {
    const char* what;
    std::array<f32, 4> blend;
    std::array<f32, 4> eye;
  };
  // The third row mixes the sources: y comes from the previous eye, 6, while x and z come from the
  // current one, 1 and 10.
  for (const Row& r : {Row{"current", {1, 1, 1, 1}, {1.0f, 2.0f, 10.0f, 1.0f}},
                       Row{"previous", {0, 0, 0, 0}, {-3.0f, 6.0f, 8.0f, 1.0f}},
                       Row{"y from the previous", {1, 0, 1, 1}, {1.0f, 6.0f, 10.0f, 1.0f}}}) {
    SCOPED_TRACE(r.what);
    // The angles and the shake are still zero, so the turn is the identity and the result should
    // be the plain look-at view.
    GameCamera::UpdateView(camera_, Blend(r.blend[0], r.blend[1], r.blend[2], r.blend[3]));
    const Mat expected = LookAt(r.eye, {0.0f, 0.5f, 0.0f, 1.0f});
    const Mat view = View();
    for (u32 col = 0; col < 4; ++col) {
      // Row 3 is not touched after the look-at and must match bit for bit; the other rows pass
      // through the turn and the orthonormalisation and are compared with a tolerance.
      EXPECT_EQ(view[3][col], expected[3][col]) << "the translation row is the look-at's, column " << col;
    }
    for (u32 row = 0; row < 3; ++row) {
      for (u32 col = 0; col < 4; ++col) {
        EXPECT_NEAR(view[row][col], expected[row][col], 1e-6) << fmt::format("row {} column {}", row, col);
      }
    }
    EXPECT_EQ(f32{C().previousTarget[1]}, 0.5f) << "the previous target is refreshed";
  }
}

TEST_F(GameCameraTest, TheTargetShakeMovesTheTargetAndTheProjectionUsesTheOwnSettings) {
  Place();
  C().targetShakeX = 0.25f;
  C().targetShakeY = -0.5f;
  C().fieldOfView = 0.9f;
  C().aspectRatio = 1.5f;
  C().nearPlane = 0.5f;
  C().farPlane = 50.0f;
  // The base gets a different field of view, so a projection built from the base's setting would
  // not match.
  C().base.fieldOfView = 0.1f;
  GameCamera::UpdateView(camera_, Blend(1, 1, 1, 1));
  // The target (0, 0.5, 0) moved by (0.25, -0.5) is (0.25, 0, 0). The translation row depends on
  // it, so comparing that row is enough to see the shift.
  const Mat expected = LookAt({1.0f, 2.0f, 10.0f, 1.0f}, {0.25f, 0.0f, 0.0f, 1.0f});
  for (u32 col = 0; col < 4; ++col) {
    EXPECT_EQ(View()[3][col], expected[3][col]);
  }
  const u32 projection = image_.Reserve(64);
  MatrixPerspectiveFov(projection, 0.9f, 1.5f, 0.5f, 50.0f);
  for (u32 i = 0; i < 16; ++i) {
    // The projection starts at byte 96 of the camera and holds 16 floats.
    EXPECT_EQ(Load<f32>(camera_ + 96 + 4 * i), Load<f32>(projection + 4 * i)) << "projection element " << i;
  }
}

// The look-at rows turned one component after the other by M = Rx x Ry,
// then Gram-Schmidt over the columns, in double precision.
Mat Steered(Mat v, f64 pitch, f64 yaw) {
  const f64 sa = std::sin(pitch);
  const f64 ca = std::cos(pitch);
  const f64 sb = std::sin(yaw);
  const f64 cb = std::cos(yaw);
  // The signs follow the rows that UpdateView writes; the matrices act on row vectors, so the
  // sine's minus sign sits in row 2 for pitch and in row 0 for yaw.
  const Mat rx = {{{1, 0, 0, 0}, {0, ca, sa, 0}, {0, -sa, ca, 0}, {0, 0, 0, 1}}};
  const Mat ry = {{{cb, 0, -sb, 0}, {0, 1, 0, 0}, {sb, 0, cb, 0}, {0, 0, 0, 1}}};
  Mat m{};
  for (u32 i = 0; i < 4; ++i) {
    for (u32 j = 0; j < 4; ++j) {
      for (u32 k = 0; k < 4; ++k) {
        m[i][j] += rx[i][k] * ry[k][j];
      }
    }
  }
  for (u32 row = 0; row < 3; ++row) {
    const f64 x = v[row][0];
    const f64 y = v[row][1];
    const f64 z = v[row][2];
    const f64 nx = x * m[0][0] + y * m[1][0] + z * m[2][0];
    // The new x goes into y, and the new x and y go into z, as in TurnRows. Using the old x here
    // would describe a different operation.
    const f64 ny = nx * m[0][1] + y * m[1][1] + z * m[2][1];
    const f64 nz = nx * m[0][2] + ny * m[1][2] + z * m[2][2];
    v[row][0] = nx;
    v[row][1] = ny;
    v[row][2] = nz;
  }
  std::array<std::array<f64, 3>, 3> u{};
  for (u32 col = 0; col < 3; ++col) {
    std::array<f64, 3> c = {v[0][col], v[1][col], v[2][col]};
    for (u32 prev = 0; prev < col; ++prev) {
      // The projection is taken from the already reduced column, and the earlier columns have
      // length one, so no division is needed. In exact arithmetic this equals the way the camera
      // code does it.
      const f64 d = c[0] * u[prev][0] + c[1] * u[prev][1] + c[2] * u[prev][2];
      for (u32 i = 0; i < 3; ++i) {
        c[i] -= d * u[prev][i];
      }
    }
    const f64 n = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    for (u32 i = 0; i < 3; ++i) {
      u[col][i] = c[i] / n;
    }
  }
  for (u32 row = 0; row < 3; ++row) {
    for (u32 col = 0; col < 3; ++col) {
      v[row][col] = u[col][row];
    }
  }
  return v;
}

TEST_F(GameCameraTest, TheSteeringTurnsTheRowsInPlaceAndTheResultIsOrthonormal) {
  Place();
  // All four angle terms are non-zero, so the test covers the sums as well as the order of pitch
  // and yaw.
  C().panX = 0.4f;
  C().panY = 0.2f;
  C().yawShake = 0.1f;
  C().pitchShake = -0.05f;
  GameCamera::UpdateView(camera_, Blend(1, 1, 1, 1));
  const Mat view = View();
  ExpectOrthonormal(view);
  const Mat look = LookAt({1.0f, 2.0f, 10.0f, 1.0f}, {0.0f, 0.5f, 0.0f, 1.0f});
  // The sum is rounded to float before it widens to double, because UpdateView adds the angles as
  // floats.
  const f64 pitch = static_cast<f32>(0.2f + -0.05f);
  const f64 yaw = static_cast<f32>(0.4f + 0.1f);
  const Mat expected = Steered(look, pitch, yaw);
  for (u32 row = 0; row < 3; ++row) {
    for (u32 col = 0; col < 3; ++col) {
      // The tolerance is wider than for the basis check since single-precision steps are compared
      // with a double-precision model.
      EXPECT_NEAR(view[row][col], expected[row][col], 2e-5) << fmt::format("row {} column {}", row, col);
    }
    EXPECT_EQ(view[row][3], look[row][3]) << "w is not turned";
  }
}

// Calls the step directly on local arrays, so it needs neither a camera nor the fixture.
TEST(GameCameraSteps, TheRowTurnReadsTheNewXAndYAndDiffersFromAPlainTransform) {
  // Rows and a turn with every entry in play.
  be<f32> view[4][4];
  const f32 rows[4][4] = {
      {1.0f, 2.0f, 3.0f, 4.0f}, {-0.5f, 0.25f, 2.0f, 5.0f}, {3.0f, -1.0f, 0.5f, 6.0f}, {7, 8, 9, 10}};
  // The matrix is deliberately no exact rotation; nine different non-zero entries make a swapped
  // index visible.
  const f32 m[4][4] = {{0.8f, 0.3f, -0.2f, 0}, {0.1f, 0.9f, 0.4f, 0}, {-0.3f, 0.2f, 0.7f, 0}, {0, 0, 0, 1}};
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 4; ++c) {
      view[r][c] = rows[r][c];
    }
  }
  game_camera::TurnRows(view, m);
  for (u32 r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    const f64 x = rows[r][0];
    const f64 y = rows[r][1];
    const f64 z = rows[r][2];
    const f64 nx = x * m[0][0] + y * m[1][0] + z * m[2][0];
    // For the first row nx is 0.8 + 0.2 - 0.9 = 0.1, so ny is 0.03 + 1.8 + 0.6 = 2.43. A plain
    // transform would use the old x of 1 and give 2.7.
    const f64 ny = nx * m[0][1] + y * m[1][1] + z * m[2][1];
    const f64 nz = nx * m[0][2] + ny * m[1][2] + z * m[2][2];
    EXPECT_NEAR(f32{view[r][0]}, nx, 1e-5);
    EXPECT_NEAR(f32{view[r][1]}, ny, 1e-5);
    EXPECT_NEAR(f32{view[r][2]}, nz, 1e-5);
    const f64 plain_y = x * m[0][1] + y * m[1][1] + z * m[2][1];
    const f64 plain_z = x * m[0][2] + y * m[1][2] + z * m[2][2];
    // Without this check, inputs for which both methods agree could let the test pass with the
    // wrong one.
    EXPECT_GT(std::abs(f32{view[r][1]} - plain_y) + std::abs(f32{view[r][2]} - plain_z), 1e-2)
        << "a transform from the old x and y gives another row";
    EXPECT_EQ(f32{view[r][3]}, rows[r][3]);
  }
  EXPECT_EQ(f32{view[3][0]}, 7.0f) << "the fourth row stays";
}

TEST(GameCameraSteps, GramSchmidtMakesTheColumnsOrthonormalAndKeepsOrthonormalOnes) {
  struct Row {
    const char* what;
    f32 rows[3][4];
  };
  const f32 c = std::cos(0.3f);
  const f32 s = std::sin(0.3f);
  // The first case needs both scaling and straightening. The second is a turn by 0.3 about z,
  // which the step must give back unchanged within rounding.
  const Row cases[] = {
      {"skewed and scaled", {{2.0f, 0.5f, 0.1f, 9.0f}, {0.3f, 1.5f, -0.4f, 8.0f}, {0.2f, 0.6f, 3.0f, 7.0f}}},
      {"already orthonormal", {{c, -s, 0.0f, 1.0f}, {s, c, 0.0f, 2.0f}, {0.0f, 0.0f, 1.0f, 3.0f}}},
  };
  for (const Row& r : cases) {
    SCOPED_TRACE(r.what);
    be<f32> view[4][4] = {};
    for (u32 i = 0; i < 3; ++i) {
      for (u32 j = 0; j < 4; ++j) {
        view[i][j] = r.rows[i][j];
      }
    }
    game_camera::Orthonormalise(view);
    for (u32 a = 0; a < 3; ++a) {
      for (u32 b = 0; b < 3; ++b) {
        // Each factor is widened before the multiplication, so the check itself adds hardly any
        // rounding error.
        const f64 d = f64{f32{view[0][a]}} * f32{view[0][b]} + f64{f32{view[1][a]}} * f32{view[1][b]} +
                      f64{f32{view[2][a]}} * f32{view[2][b]};
        EXPECT_NEAR(d, a == b ? 1.0 : 0.0, 2e-6) << fmt::format("columns {} and {}", a, b);
      }
    }
    for (u32 i = 0; i < 3; ++i) {
      EXPECT_EQ(f32{view[i][3]}, r.rows[i][3]) << "the fourth components stay";
    }
    // The first column keeps its direction.
    const f64 n = std::sqrt(f64{r.rows[0][0]} * r.rows[0][0] + f64{r.rows[1][0]} * r.rows[1][0] +
                            f64{r.rows[2][0]} * r.rows[2][0]);
    // Normalising only divides the first column by its length. In the skewed case that length is
    // the root of 4.13, about 2.032, so the first element becomes about 0.984.
    EXPECT_NEAR(f32{view[0][0]}, r.rows[0][0] / n, 1e-6);
    // The case is picked by the first letter of its label, so renaming a row can switch this check
    // on or off.
    if (r.what[0] == 'a') {
      for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j) {
          EXPECT_NEAR(f32{view[i][j]}, r.rows[i][j], 1e-6) << "an orthonormal basis comes back";
        }
      }
    }
  }
}

TEST_F(GameCameraTest, TheClassTableHasItsOperationsWhereTheOwnersCallThem) {
  namespace a = orv::addr;
  struct Row {
    u32 slot;
    u32 address;
    const char* what;
  };
  for (Row r : {Row{GameCamera::kDeletingDestructorSlot, a::kGameCameraDeletingDestructor, "deleting destructor"},
                Row{GameCamera::kSteerAnglesSlot, a::kGameCameraSteerAngles, "steering"},
                Row{GameCamera::kUpdateSlot, a::kGameCameraOwnUpdate, "the per-frame update"},
                Row{20, a::kGameCameraEmptyOperationA, "the family's view rebuild does nothing"},
                Row{24, a::kCameraLoadIntoTransformCache, "a view slot's prepare: the camera into the transform cache"},
                Row{GameCamera::kUpdateViewSlot, a::kGameCameraUpdateView, "the view rebuild with a blend"}}) {
    // Slots are byte offsets, so they are added to the table's address without scaling.
    EXPECT_EQ(Load<u32>(GameCamera::ClassTable() + r.slot), r.address) << r.what;
  }
}

TEST_F(GameCameraTest, DestructionPutsBackTheRootTableAndTheDeletingDestructorFrees) {
  GameCamera::Destruct(camera_);
  EXPECT_EQ(C().base.classTable, CameraBaseTable());
  const u32 other = AllocateMemory(kGameCameraSize);
  GameCamera::Construct(other);
  EXPECT_EQ(GuestVirtualCall<u32>(other, GameCamera::kDeletingDestructorSlot, 0u), other);
  // The first word of the block is the class table; that it can still be read as the root table
  // shows the destructor ran without freeing.
  EXPECT_EQ(Load<u32>(other), CameraBaseTable()) << "flag 0 keeps the block";
  // The block is constructed again because the first call left the root table in it, and the next
  // virtual call must find the game camera's own.
  GameCamera::Construct(other);
  // The returned address is only compared; the block is gone by then and is not read again.
  EXPECT_EQ(GuestVirtualCall<u32>(other, GameCamera::kDeletingDestructorSlot, 1u), other);
}

}  // namespace
