/*
 * Checks the texture-coordinate matrices against hand-worked rows. The test lays out a definition
 * and its entries in guest memory, runs RenderResource::BuildUvTransforms once over the whole
 * table, then compares the twelve floats of each matrix.
 */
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

TEST_F(PoseTargetsTest, UvTransformsScaleTheRotationAndTurnTheOffsetAboutTheCentre) {
  struct Row {
    const char* name;
    f32 entry[5];  // a, b, angle, u, v
    f32 rows[12];  // the three rows written
  };
  // Rounded to f32, this angle has a cosine of about -4e-8 instead of 0, which is why the results
  // are compared with a tolerance.
  const f32 q = static_cast<f32>(M_PI / 2);
  // Unequal scales tell u from v: at a quarter turn u = 2 gives (0, 2) in the first row and v = 3
  // gives (-3, 0) in the second.
  const Row rows[] = {
      {"identity", {0, 0, 0, 1, 1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}},
      {"scales only", {0, 0, 0, 2, 3}, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0}},
      {"an offset without rotation", {0.25f, 0.75f, 0, 2, 2}, {2, 0, 0, 0, 0, 2, 0, 0, 0.25f, 0.75f, 1, 0}},
      // (a - h, b - h) = (0.5, 0) turned a quarter about (h, h): (0, 0.5).
      {"a quarter turn", {1.0f, 0.5f, q, 2, 3}, {0, 2, 0, 0, -3, 0, 0, 0, 0.5f, 1.0f, 1, 0}},
  };
  const u32 definition = image_.Reserve(kDefinitionPoseFieldsEnd);
  Store<u32>(definition + kDefinitionTransform2dCountOffset, static_cast<u32>(std::size(rows)));
  const u32 entries = image_.Reserve(20 * std::size(rows));
  for (u32 i = 0; i < std::size(rows); ++i) {
    for (u32 k = 0; k < 5; ++k) Store<f32>(entries + 20 * i + 4 * k, rows[i].entry[k]);
  }
  Store<u32>(definition + offsetof(RenderResource, uvTransforms), entries);
  const u32 out = image_.Reserve(48 * std::size(rows) + 4);
  // A marker right behind the last matrix, at byte 4 * 48 = 192, shows whether a fifth one was
  // written.
  Store<u32>(out + 48 * std::size(rows), 0xC0DEC0DE);
  RenderResource::BuildUvTransforms(definition, out);
  for (u32 i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    for (u32 k = 0; k < 12; ++k) EXPECT_NEAR(Load<f32>(out + 48 * i + 4 * k), rows[i].rows[k], 1e-6f) << "word " << k;
  }
  EXPECT_EQ(Load<u32>(out + 48 * std::size(rows)), 0xC0DEC0DEu) << "past the count";
}

}  // namespace
