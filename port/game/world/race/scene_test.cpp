/*
 * Fills a scene's slots one object at a time and asks Scene::FindLeader for the leader after each
 * stage, so every expectation also depends on the objects placed before it.
 */
#include "port/game/world/race/scene.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "port/game/world/scene/scene_constants.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class SceneSlotTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    scene_ = image_.Reserve(sizeof(Scene));
  }
  // Puts the object into the slot over whatever was there; slots not named by a test stay empty.
  u32 Object(u32 slot, f32 meter, u8 eligible) {
    const u32 object = image_.Reserve(sizeof(Racer));
    SceneSlotObject::MeterValue(object) = meter;
    SceneSlotObject::MeterEligible(object) = eligible;
    Scene::At(scene_).slots[slot] = object;
    return object;
  }

  orv::testing::ImageBuilder image_;
  u32 scene_ = 0;
};

TEST_F(SceneSlotTest, LeaderIsTheFirstEligibleObjectWithTheStrictlyLargestMeter) {
  EXPECT_EQ(Scene::FindLeader(scene_), 0u) << "no objects";
  Object(0, 0.0f, 1);
  Object(1, -3.0f, 1);
  EXPECT_EQ(Scene::FindLeader(scene_), 0u) << "a meter must be above 0.0 to count";
  Object(2, 40.0f, 0);
  const u32 first = Object(4, 25.0f, 1);
  Object(6, 25.0f, 1);
  // NaN compares false with everything, so it neither takes the lead here nor keeps slot 9 from
  // taking it below.
  Object(7, std::numeric_limits<f32>::quiet_NaN(), 1);
  EXPECT_EQ(Scene::FindLeader(scene_), first) << "the ineligible 40 is skipped; the first 25 wins the tie";
  const u32 last = Object(9, 25.5f, 1);
  EXPECT_EQ(Scene::FindLeader(scene_), last);
}

}  // namespace
