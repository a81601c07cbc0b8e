#include "port/game/world/scene_mode/scene_game_mode.h"

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/script/state/game_state_object.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace a = orv::addr;

class SceneGameModeTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    mode_ = image_.Reserve(SceneGameMode::kSize + 16);
    tol::memory::Fill(mode_, 0xEE, SceneGameMode::kSize + 16);
    SceneGameMode::Construct(mode_);
  }
  u32 Slot(u32 offset) const { return Load<u32>(SceneGameMode::ClassTable() + offset); }

  orv::testing::ImageBuilder image_;
  u32 mode_ = 0;
};

TEST_F(SceneGameModeTest, ConstructionClearsTheBlockAndSetsTheTable) {
  EXPECT_EQ(Load<u32>(mode_), SceneGameMode::ClassTable());
  for (u32 offset = 4; offset < SceneGameMode::kSize; offset += 4) {
    ASSERT_EQ(Load<u32>(mode_ + offset), 0u) << "word +" << offset;
  }
  EXPECT_EQ(Load<u32>(mode_ + SceneGameMode::kSize), 0xEEEEEEEEu) << "nothing past the 1232 bytes";
}

TEST_F(SceneGameModeTest, ControllerInterfaceSitsWhereTheGameStateCallsIt) {
  struct Row {
    u32 offset;
    u32 address;
    const char* what;
  };
  for (Row r : {Row{child_slot::kAttached, a::kSceneGameModeEnter, "Enter"},
                Row{child_slot::kDetached, a::kSceneGameModeLeave, "Leave"},
                Row{child_slot::kIdlePrepare, a::kSceneGameModeEmptyOperationA, "first idle query"},
                Row{child_slot::kIdleQuery, a::kSceneGameModeAnswerIdle, "second idle query"},
                Row{child_slot::kIdentifier, a::kSceneGameModeGetId, "GetId"},
                Row{child_slot::kUpdateWithVector, a::kSceneGameModeStepWorld, "first forwarded operation"},
                Row{child_slot::kUpdate, a::kSceneGameModeStepPlay, "per-frame update"},
                Row{child_slot::kSceneDraw, a::kSceneGameModeRender, "Render"},
                Row{child_slot::kFrameDraw, a::kSceneGameModeDrawActors, "third forwarded operation"},
                Row{child_slot::kDetachNotice, a::kSceneGameModeEmptyOperationC, "leave notice"},
                Row{scene_mode_slot::kOnIntroPassed, a::kSceneGameModeOnIntroPassed, "OnIntroPassed"},
                Row{scene_mode_slot::kOnResetStarting, a::kSceneGameModeOnResetStarting, "OnResetStarting"},
                Row{scene_mode_slot::kStartIntro, a::kSceneGameModeStartIntro, "StartIntro"},
                Row{scene_mode_slot::kStepIntro, a::kSceneGameModeStepIntro, "StepIntro"}}) {
    EXPECT_EQ(Slot(r.offset), r.address) << r.what << " at +" << r.offset;
  }
  for (u32 offset = 0; offset < scene_mode_slot::kCount * 4; offset += 4) {
    EXPECT_NE(Slot(offset), 0u) << "every position up to the leave notice is filled: +" << offset;
  }
}

TEST_F(SceneGameModeTest, TheGameStateReachesTheModeThroughItsTable) {
  EXPECT_EQ(GuestVirtualCall<u32>(mode_, child_slot::kIdentifier), SceneGameMode::kIdentifier);
  EXPECT_EQ(GuestVirtualCall<u32>(mode_, child_slot::kIdleQuery), 0u) << "idle";
  tol::system::ScopedCallLog log;
  GuestVirtualCall<void>(mode_, child_slot::kAttached);
  GuestVirtualCall<void>(mode_, child_slot::kUpdate);
  GuestVirtualCall<void>(mode_, child_slot::kSceneDraw);
  GuestVirtualCall<void>(mode_, child_slot::kDetachNotice);
  GuestVirtualCall<void>(mode_, child_slot::kDetached);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"SceneGameMode::Enter", "SceneGameMode::StepPlay",
                                                   "SceneGameMode::Render", "SceneGameMode::Leave"}))
      << "the leave notice has an empty body";
  EXPECT_EQ(GuestVirtualCall<u32>(mode_, child_slot::kDeletingDestructor, 0u), mode_);
}

}  // namespace
