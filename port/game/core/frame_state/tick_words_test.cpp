/*
 * Checks the derived rate and step words against values planted in a test image, once through the
 * registered initialisers and once by calling them directly.
 */
#include "port/game/core/frame_state/tick_words.h"

#include <gtest/gtest.h>

#include <cmath>

#include "port/game/core/maths/static_vectors.h"
#include "port/game/core/statics/static_initialisers.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class TickWordsTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(TickWordsTest, StartUpCopiesTheRateAndDerivesTheStepVector) {
  // The unit value must be in place before the initialisers run, since they divide it by the rate.
  image_.FloatAt(kTickUnitConstant, 1.0f);
  EXPECT_EQ(Load<u32>(kImageTickRate), kPlaceholderTickRate) << "the port's image carries a rate";
  RunStaticInitialisers();
  EXPECT_EQ(Load<u32>(kTickRateWord), 60u);
  for (u32 lane = 0; lane < 4; ++lane) {
    EXPECT_EQ(Load<f32>(kTickStepVector + 4 * lane), static_cast<f32>(1.0 / 60.0)) << "lane " << lane;
  }
  EXPECT_EQ(Load<f32>(kUnitRotation + 12), 1.0f) << "the unit rotation is copied too";
  EXPECT_EQ(Load<f32>(kUnitRotation), 0.0f);
}

TEST_F(TickWordsTest, ARateOfZeroGivesInfiniteSteps) {
  image_.FloatAt(kTickUnitConstant, 1.0f);
  image_.WordAt(kImageTickRate, 0);
  // The copy comes first because the step vector divides by the copied rate word.
  InitTickRateCopy();
  InitTickDurationVector();
  EXPECT_TRUE(std::isinf(TickStepVector()[0].value()));
  // 2.0 / 50 gives 0.04, so a stale rate or unit would show.
  image_.WordAt(kImageTickRate, 50);
  image_.FloatAt(kTickUnitConstant, 2.0f);
  InitTickRateCopy();
  InitTickDurationVector();
  EXPECT_EQ(TickRate(), 50u);
  EXPECT_EQ(TickStepVector()[3].value(), 0.04f);
}

}  // namespace
