/*
 * Checks the frame-effect slots, the stepping and wrapping of the wobble angle, and the transform
 * itself. The fixture tests let Evaluate write into a marked guest matrix and compare it with a
 * double-precision calculation, so wrong values and stray writes both show. They set the angle
 * directly in the one shared instance, while the last test calls WobbleTransform alone and needs
 * no guest memory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "port/game/world/ui/frame_effects.h"
#include "port/game/world/ui/ui_test_support.h"
#include "port/game/world/ui/wobble_effect.h"

namespace {

using orv::testing::ImageBuilder;

std::vector<u32> g_updated;
// Uses the raw guest signature, where r3 carries the first argument: the address of the effect
// being updated.
void RecordUpdate(PPCContext& ctx, u8*) { g_updated.push_back(ctx.r[3].u32); }

class FrameEffectsTest : public ui_test::UiTest {
 protected:
  u32 Matrix() {
    const u32 m = image_.Reserve(64, 16);
    // The marker 99 lies far outside what the transform can give, which stays within about 1.05 of
    // zero.
    for (u32 i = 0; i < 16; ++i) Store<f32>(m + i * 4, 99.0f);
    return m;
  }
  static f32 At(u32 m, u32 row, u32 column) { return Load<f32>(m + (row * 4 + column) * 4); }
  // The transform's reference in double precision.
  static void Expect(u32 m, f64 a, const char* what) {
    const f64 k = kWobbleRotationAmplitude, l = kWobbleScaleAmplitude;
    const f64 theta = k * std::sin(a);
    // The tolerance covers the gap between the f32 results and this f64 reference.
    EXPECT_NEAR(At(m, 0, 0), l * std::sin(a) + std::cos(theta), 1e-6) << what;
    EXPECT_NEAR(At(m, 0, 1), std::sin(theta), 1e-6) << what;
    EXPECT_NEAR(At(m, 1, 0), -std::sin(theta), 1e-6) << what;
    EXPECT_NEAR(At(m, 1, 1), l * std::cos(a) + std::cos(theta), 1e-6) << what;
    for (u32 i : {2u, 3u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
      EXPECT_EQ(Load<f32>(m + i * 4), 99.0f) << what << ": element " << i << " is not written";
    }
  }
};

TEST_F(FrameEffectsTest, EverySlotObjectGetsItsUpdateInSlotOrder) {
  std::vector<u32> slots(3, 0);
  // Index 2 is the update slot. The others stay 0 because UpdateAll is not expected to call them.
  slots[2] = ImageBuilder::Bind(&RecordUpdate, "RecordUpdate");
  const u32 table = image_.DispatchTable(slots);
  const u32 a = image_.Words({table});
  const u32 b = image_.Words({table});
  // Empties the slot that holds the wobble, which would not record its update. Object b then goes
  // in a lower slot than a, so the expected order follows the slots and not the order of creation.
  Store<u32>(kFrameEffectSlots, 0);
  Store<u32>(kFrameEffectSlots + 2 * 4, b);
  Store<u32>(kFrameEffectSlots + 6 * 4, a);
  g_updated.clear();
  for (int step = 0; step < 3; ++step) FrameEffects::UpdateAll();
  EXPECT_EQ(g_updated, (std::vector<u32>{b, a, b, a, b, a})) << "three fixed steps, empty slots passed over";
}

TEST_F(FrameEffectsTest, WobbleStepsItsAngleAndRestartsOnlyInMode1) {
  ASSERT_EQ(Load<u32>(kFrameEffectSlots), WobbleEffect::kInstance) << "the first slot holds the wobble from start-up";
  const u32 e = WobbleEffect::kInstance;
  EXPECT_EQ(Translate<WobbleEffect>(e)->angle, WobbleEffect::GetInitialAngle());
  const u32 m = Matrix();
  f32 angle = WobbleEffect::GetInitialAngle();
  for (s32 step = 0; step < 5; ++step) {
    // Modes 0 and 2 must both continue from the running angle.
    const s32 mode = step == 0 ? 0 : 2;
    WobbleEffect::Evaluate(e, m, mode);
    Expect(m, angle, "a fixed step");
    // Repeats the f32 addition that Update makes, so the angles can be compared exactly. Five
    // steps reach about 0.25, well short of the wrap.
    angle = angle + kWobbleAngleStep;
    EXPECT_EQ(Translate<WobbleEffect>(e)->angle, angle) << "mode " << mode << " continues";
  }
  WobbleEffect::Evaluate(e, m, 1);
  Expect(m, WobbleEffect::GetInitialAngle(), "mode 1 restarts");
  EXPECT_EQ(Translate<WobbleEffect>(e)->angle, WobbleEffect::GetInitialAngle() + kWobbleAngleStep);
}

TEST_F(FrameEffectsTest, WobbleWrapsOncePastTheLimit) {
  const u32 e = WobbleEffect::kInstance;
  const u32 m = Matrix();
  // Half a step below the limit, about 6.258. The step takes it to 6.308 and the wrap brings it
  // back to about 0.025.
  const f32 below = kWobbleWrapLimit - kWobbleAngleStep * 0.5f;
  Translate<WobbleEffect>(e)->angle = below;
  WobbleEffect::Evaluate(e, m, 0);
  Expect(m, below, "just below the limit");
  EXPECT_EQ(Translate<WobbleEffect>(e)->angle, (below + kWobbleAngleStep) - kWobbleWrapAmount) << "wrapped once";
  // Two steps below the limit, so one step ends near 6.233 and leaves the angle unwrapped.
  Translate<WobbleEffect>(e)->angle = kWobbleWrapLimit - kWobbleAngleStep * 2.0f;
  WobbleEffect::Evaluate(e, m, 0);
  EXPECT_EQ(Translate<WobbleEffect>(e)->angle, kWobbleWrapLimit - kWobbleAngleStep * 2.0f + kWobbleAngleStep)
      << "not past the limit: no wrap";
}

TEST(WobbleTransformTest, WithoutRotationItScalesAndWithoutScaleItRotates) {
  for (f32 a : {0.0f, 0.7f, 2.5f, -1.25f}) {
    // With no rotation amplitude theta is 0, so only the scale terms remain beside a cosine of 1.
    // The third element is a negative zero here, which compares equal to 0.
    const auto scale = WobbleTransform(a, 0.0f, 0.25f);
    EXPECT_FLOAT_EQ(scale[0], 1.0f + 0.25f * std::sin(a)) << "angle " << a;
    EXPECT_EQ(scale[1], 0.0f);
    EXPECT_EQ(scale[2], 0.0f);
    EXPECT_FLOAT_EQ(scale[3], 1.0f + 0.25f * std::cos(a)) << "angle " << a;
    const auto rotation = WobbleTransform(a, 0.5f, 0.0f);
    const f32 theta = 0.5f * static_cast<f32>(std::sin(a));
    EXPECT_FLOAT_EQ(rotation[0], std::cos(theta)) << "angle " << a;
    EXPECT_FLOAT_EQ(rotation[1], std::sin(theta));
    EXPECT_FLOAT_EQ(rotation[2], -std::sin(theta));
    EXPECT_FLOAT_EQ(rotation[3], std::cos(theta));
  }
}

}  // namespace
