#include "port/game/render/instance/pose_targets.h"

#include <gtest/gtest.h>

#include <cmath>

#include "port/game/render/instance/render_instance.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class PoseTargetsTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(PoseTargetsTest, ValueTrackMarksTheSlotsItChanges) {
  const u32 instance = image_.Reserve(kRenderInstanceSize);
  const u32 slots = image_.Reserve(16);
  const u32 values = image_.Reserve(16);
  for (u32 i = 0; i < 4; ++i) {
    Store<u32>(slots + 4 * i, 7);
    Store<u32>(values + 4 * i, i % 2 == 0 ? 7u : 9u);
  }
  Store<u32>(instance + kRenderInstanceValueSlotsOffset, slots);
  Store<u32>(instance + kRenderInstanceValueDirtyOffset, 0x100);
  RenderInstance::ApplyValueTrack(instance, values, 3);
  EXPECT_EQ(Load<u32>(slots + 4), 9u);
  EXPECT_EQ(Load<u32>(slots + 12), 7u) << "past the count";
  EXPECT_EQ(Load<u32>(instance + kRenderInstanceValueDirtyOffset), 0x102u);
}

TEST_F(PoseTargetsTest, RotationScaleMatricesFollowTheDefinitionsCount) {
  const u32 definition = image_.Reserve(kDefinitionPoseFieldsEnd);
  Store<u32>(definition + kDefinitionTransform2dCountOffset, 1);
  const u32 entries = image_.Reserve(40);
  const f32 e[5] = {0, 3.0f, 4.0f, static_cast<f32>(M_PI / 2), 2.0f};
  for (u32 k = 0; k < 5; ++k) Store<f32>(entries + 4 * k, e[k]);
  const u32 matrices = image_.Reserve(132);
  Store<u32>(matrices + 64, 0xC0DEC0DE);
  BuildRotationScaleMatrices(definition, matrices, entries);
  EXPECT_NEAR(Load<f32>(matrices), 0.0f, 1e-6f);
  EXPECT_NEAR(Load<f32>(matrices + 4), 2.0f, 1e-6f);
  EXPECT_NEAR(Load<f32>(matrices + 16), -2.0f, 1e-6f);
  EXPECT_EQ(Load<f32>(matrices + 48), 3.0f);
  EXPECT_EQ(Load<f32>(matrices + 52), 4.0f);
  EXPECT_EQ(Load<u32>(matrices + 64), 0xC0DEC0DEu);
}

}  // namespace
