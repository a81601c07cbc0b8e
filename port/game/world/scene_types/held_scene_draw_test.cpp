/*
 * Runs a table of scene states with and without a held model and counts the DrawNodeChildren calls
 * of each row, building a new holder and scene in guest memory for every pass.
 */
#include "port/game/world/scene_types/held_scene_draw.h"

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/world/scene_types/animated_model.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using tol::system::ScopedCallLog;

class HeldSceneDrawTest : public orv::testing::GuestTest {
 protected:
  ImageBuilder image_;
};

TEST_F(HeldSceneDrawTest, TheSceneObjectsModelIsDrawnOnlyOnceStartedAndTheHeldModelWheneverPresent) {
  struct Row {
    const char* name;
    s32 state;
    bool held_model;
    size_t draws;
  };
  // 2 is the lowest state that draws the scene's model: with a held model it gives two calls,
  // while state 1 leaves just the held model's.
  const Row rows[] = {
      {"started scene object and a held model", 2, true, 2},
      {"playing scene object, no held model", 3, false, 1},
      {"scene object not yet started (state 1)", 1, true, 1},
      {"stopped scene object (state 0), no held model", 0, false, 0},
      {"negative state", -1, false, 0},
  };
  for (const Row& row : rows) {
    // The held model at 3404 is the last word read, so 3408 bytes cover both pointers.
    const u32 holder = image_.Reserve(kHeldModelOffset + 4);
    const u32 scene = image_.Reserve(sizeof(AnimatedModel));
    AnimatedModel::At(scene).state = row.state;
    AnimatedModel::At(scene).model = image_.Reserve(256);
    Store<u32>(holder + kHeldSceneObjectOffset, scene);
    Store<u32>(holder + kHeldModelOffset, row.held_model ? image_.Reserve(256) : 0u);
    ScopedCallLog log;
    DrawHeldSceneAndModel(holder);
    EXPECT_EQ(log.Only({"DrawNodeChildren"}).size(), row.draws) << row.name;
  }
}

}  // namespace
