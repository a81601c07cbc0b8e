/*
 * Runs NamedObject::UpdateDistanceFactor and SoundGeometry::PointAngles on objects, matrices and
 * points laid out in guest memory and compares the results with numbers worked by hand. The
 * fixture writes the constants the two routines read and ties one object to a service object,
 * whose listenerPosition the distances are measured from. The distance factor carries over from
 * one call to the next, so its steps depend on their order; the angle cases do not depend on each
 * other.
 */
#include "port/game/sound/framework/listener_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/service_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Radians in one degree. The expected angles are in degrees, so an arc is divided by this: a
// quarter of pi gives 45.
constexpr f32 kDegree = 0.017453292f;

class ListenerGeometryTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(kFrameworkZero, 0.0f);
    image_.FloatAt(kFrameworkUnit, 1.0f);
    image_.FloatAt(kDistanceChangeScale, 0.5f);
    image_.FloatAt(kDistanceFactorBase, 1.0f);
    image_.FloatAt(kDistanceFactorTargetScale, 2.0f);
    image_.FloatAt(kDistanceFactorSmoothing, 0.25f);
    image_.FloatAt(kPointAngleScale, kDegree);
    image_.FloatAt(kPointAngleMirror, 360.0f);
    owner_ = image_.Reserve(sizeof(ServiceObject), 4);
    Translate<ServiceObject>(owner_)->rate = 10.0f;
    object_ = image_.Reserve(sizeof(CommonObject), 4);
    P().owner = owner_;
    P().optionB = 1;
    P().positioningMode = 1;
    P().pitchBase = 1.0f;
  }
  CommonParameters& P() { return Translate<CommonObject>(object_)->params; }
  void Place(f32 x, f32 y, f32 z) {
    P().position[0] = x;
    P().position[1] = y;
    P().position[2] = z;
  }

  orv::testing::ImageBuilder image_;
  u32 owner_ = 0;
  u32 object_ = 0;
};

// Listener at (1, 1, 1); the object moves 5 away, 5 further, then stays.
// With scale 0.5, base 1, rate 10, target scale 2 and fraction 1/4 the
// factor goes 1 → -11.25 → -20.4375 → -14.828125, as worked by hand.
TEST_F(ListenerGeometryTest, TheDistanceFactorFollowsTheChangeOfDistanceByAFixedFraction) {
  ServiceObject& s = *Translate<ServiceObject>(owner_);
  for (auto& c : s.listenerPosition) {
    c = 1.0f;
  }
  struct Step {
    f32 x, y, z;
    f32 previous, current, factor;
  };
  // The squares 25 and 100 are distances 5 and 10, so the first two steps both recede by 5 and aim
  // at (1 - 5 * 0.5 * 10) * 2 = -48. A quarter of the way from 1 to -48 is -11.25, and from there
  // -20.4375. The last step sees no change, aims at 2 and climbs back to -14.828125. These values
  // are exact in binary, so plain equality holds.
  const Step steps[] = {
      {4.0f, 1.0f, 5.0f, 0.0f, 25.0f, -11.25f},
      {7.0f, 1.0f, 9.0f, 25.0f, 100.0f, -20.4375f},
      {7.0f, 1.0f, 9.0f, 100.0f, 100.0f, -14.828125f},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.factor);
    Place(step.x, step.y, step.z);
    // Cleared before each call, so the flag checked below was raised by that call, even in the
    // last step, where the object stands still.
    P().pitchChanged = 0;
    EXPECT_EQ(NamedObject::UpdateDistanceFactor(object_), 0u);
    EXPECT_EQ(P().listenerDistance, step.previous);
    EXPECT_EQ(P().listenerDistanceCopy, step.current);
    EXPECT_EQ(P().pitchBase, step.factor);
    EXPECT_EQ(P().pitchChanged, 1);
  }
}

TEST_F(ListenerGeometryTest, AnObjectThatDoesNotPositionItselfHasTheUnitFactorAndKeepsItsDistances) {
  struct Case {
    u8 enable, mode;
  };
  // Option B off with a mode that positions, then option B on with modes that do not: either
  // condition alone stops the update.
  for (const Case c : {Case{0, 1}, Case{1, 0}, Case{1, 3}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    P().optionB = c.enable;
    P().positioningMode = c.mode;
    P().pitchBase = 7.0f;
    P().listenerDistance = 3.0f;
    P().listenerDistanceCopy = 4.0f;
    P().pitchChanged = 0;
    Place(9.0f, 9.0f, 9.0f);
    NamedObject::UpdateDistanceFactor(object_);
    EXPECT_EQ(P().pitchBase, 1.0f);
    EXPECT_EQ(P().listenerDistance, 3.0f);
    EXPECT_EQ(P().listenerDistanceCopy, 4.0f);
    EXPECT_EQ(P().pitchChanged, 0);
  }
  // Mode 2 positions as well.
  P().optionB = 1;
  P().positioningMode = 2;
  NamedObject::UpdateDistanceFactor(object_);
  EXPECT_EQ(P().listenerDistanceCopy, 243.0f);
}

TEST_F(ListenerGeometryTest, PointAnglesInTheFourQuadrantsOnTheAxisAndThroughTheMatrixLayout) {
  const u32 identity = image_.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  // x' from the third row, z' from the first column's third entry, and a
  // translation: (a, b, c) → (c - 1, b, a - 1).
  const u32 swapped = image_.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, -1, 0, -1, 1});
  const u32 out = image_.Reserve(16, 4);
  const f32 r = 0.70710677f;
  struct Case {
    u32 matrix;
    f32 x, y, z;
    f32 horizontal, depth, distance, angle;
  };
  // The expected angle is the arc cosine of the depth ratio, taken from 360 when the horizontal
  // ratio is negative: (-1, 0, -1) gives 360 - 135 = 225. A point straight above the listener, or
  // at it, has both ratios 0 and so 90 degrees.
  const Case cases[] = {
      {identity, 1, 0, 1, r, r, std::sqrt(2.0f), 45},
      {identity, 1, 0, -1, r, -r, std::sqrt(2.0f), 135},
      {identity, -1, 0, -1, -r, -r, std::sqrt(2.0f), 225},
      {identity, -1, 0, 1, -r, r, std::sqrt(2.0f), 315},
      {identity, 0, 5, 0, 0, 0, 5, 90},
      {identity, 0, 0, 0, 0, 0, 0, 90},
      {swapped, 4, 0, 1, 0, 1, 3, 0},
      {swapped, 1, 0, -2, -1, 0, 3, 270},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
    const u32 point = image_.Floats({c.x, c.y, c.z});
    EXPECT_EQ(SoundGeometry::PointAngles(0, c.matrix, point, out, out + 4, out + 8, out + 12), 0u);
    EXPECT_NEAR(Load<f32>(out), c.horizontal, 1e-6f);
    EXPECT_NEAR(Load<f32>(out + 4), c.depth, 1e-6f);
    EXPECT_NEAR(Load<f32>(out + 8), c.distance, 1e-6f);
    // Floats near 315 are about 3e-5 apart, so the 1e-6 used for the ratios would be too tight
    // here.
    EXPECT_NEAR(Load<f32>(out + 12), c.angle, 1e-3f);
  }
}

}  // namespace
