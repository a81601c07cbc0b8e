// What the scene's draw passes draw of their own: the model lists'
// preparation, the intro models and the chaser; and the guide colour's
// blend.

#include <gtest/gtest.h>

#include <memory>

#include "kit/system/call_log.h"
#include "port/game/script/bridge/colour_packing.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/blend_bytes.h"
#include "port/game/world/race/chaser.h"
#include "port/game/world/race/scene.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::RecordingClass;
using tol::system::ScopedCallLog;

class SceneDrawTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Powers of two, so the blend packs a colour again exactly.
    image_.FloatAt(kColorChannelScale, 256.0f);
    BlendConstants() = {be<f32>(1.0f / 256.0f), be<f32>(0.5f)};
    players_ = std::make_unique<RecordingClass>(image_);
    scene_ = image_.Reserve(sizeof(Scene));
  }
  void TearDown() override {
    players_.reset();
    GuestTest::TearDown();
  }
  Scene& S() { return Scene::At(scene_); }
  // A model with one render instance.
  u32 Model(u32 flags) {
    const u32 model = image_.Reserve(sizeof(ModelObject));
    ModelObject::At(model).flags = flags;
    ModelObject::At(model).firstInstance = image_.Reserve(108);
    return model;
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<RecordingClass> players_;
  u32 scene_ = 0;
};

TEST_F(SceneDrawTest, TheClampedBlendMovesTheColourTowardItsTarget) {
  struct Case {
    f32 t;
    u32 colour;
  };
  // Alpha toward full, red toward half, green and blue toward none.
  const Case cases[] = {
      {-1.0f, 0xFF007F7F}, {0.0f, 0xFF007F7F}, {0.5f, 0xFF403F3F}, {1.0f, 0xFF800000}, {7.0f, 0xFF800000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(BlendBytesByClampedFloat(0xFF007F7F, c.t), c.colour);
  }
}

TEST_F(SceneDrawTest, PreparationSkipsHiddenModelsAndThoseTheirPlayerHoldsBack) {
  struct Case {
    const char* what;
    u32 flags;
    u32 skip_answer;
    bool with_player;
    bool prepared;
  };
  const Case cases[] = {
      {"hidden", 0, 0, true, false},
      {"shown", model_flag::kShown, 0, true, true},
      {"held back", model_flag::kShown, 1, true, false},
      {"prepared whatever the player says", model_flag::kShown | 0x2000, 1, true, true},
      {"without a player", model_flag::kShown, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u32 model = Model(c.flags);
    // A second instance in the chain is prepared too.
    Store<u32>(ModelObject::At(model).firstInstance + 40, image_.Reserve(108));
    players_->Answer(18 * 4, c.skip_answer);
    if (c.with_player) {
      const u32 player = image_.Reserve(64);
      Store<u32>(player, players_->table());
      ModelObject::At(model).component = player;
    }
    ObjectLists lists{};
    lists.models = model;
    ScopedCallLog log;
    ModelList::PrepareFrame(&lists);
    EXPECT_EQ(log.Only({"RenderInstance::PrepareFrame"}).size(), c.prepared ? 2u : 0u);
  }
}

TEST_F(SceneDrawTest, TheIntroModelsPresentAndARunningChaserAreDrawn) {
  ScopedCallLog log;
  Scene::DrawIntroModels(scene_);
  EXPECT_TRUE(log.Only({"DrawNodeChildren"}).empty());
  S().introModel1 = Model(0);
  S().introClosingModel = Model(0);
  S().introLeadModel = Model(0);
  Scene::DrawIntroModels(scene_);
  EXPECT_EQ(log.Only({"DrawNodeChildren"}).size(), 3u);

  log.Clear();
  const u32 chaser = image_.Reserve(sizeof(Chaser));
  Chaser::Draw(chaser);
  Chaser::At(chaser).running = 1;
  Chaser::Draw(chaser);
  EXPECT_TRUE(log.Only({"DrawNodeChildren"}).empty()) << "no model to draw";
  Chaser::At(chaser).model = Model(model_flag::kShown);
  Chaser::Draw(chaser);
  Chaser::At(chaser).running = 0;
  Chaser::Draw(chaser);
  EXPECT_EQ(log.Only({"DrawNodeChildren"}).size(), 1u);
}

}  // namespace
