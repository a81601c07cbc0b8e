#include "port/game/script/natives/game_mode_natives.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "port/game/system/statics/static_initialisers.h"
#include "port/game/world/frame/game_app.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"

namespace {

using orv::testing::NativeCallBuilder;
namespace st = orv::testing::script_type;

class GameModeNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    app_ = image_.Reserve(sizeof(GameApp), 16);
    GameApp::Construct(app_, 0);
    GameAppInstance() = app_;
  }
  u32 Call(u32 native, std::initializer_list<u32> arguments = {}) {
    NativeCallBuilder call(image_);
    for (u32 a : arguments) {
      call.Argument(a, st::kId);
    }
    return call.Call(native, 0);
  }
  static u32 Payload(u32 record) { return NativeCallBuilder::ResultPayload(record); }
  GameApp& Game() { return *Translate<GameApp>(app_); }

  orv::testing::ImageBuilder image_;
  u32 app_ = 0;
};

constexpr u32 kMode = 0x12345678;

TEST_F(GameModeNativesTest, ARequestCountsDownToReady) {
  Call(0x8243F948, {1});  // both delay flags
  Call(0x8243F878, {kMode});
  EXPECT_EQ(Payload(Call(0x8243FED0)), kMode);
  EXPECT_EQ(Payload(Call(0x8243FD90)), 1u);
  Game().requestCounter = 3;
  for (u32 expected : {2u, 1u, 0u}) {
    EXPECT_EQ(Payload(Call(0x8243FE48)), 0u);
    EXPECT_EQ(Game().requestCounter, expected);
    EXPECT_EQ(Payload(Call(0x8243FDE8)), 0u);
  }
  const u32 ready = Call(0x8243FE48);
  EXPECT_EQ(Payload(ready), 1u);
  EXPECT_EQ(NativeCallBuilder::ResultType(ready), st::kInt);
  EXPECT_EQ(Payload(Call(0x8243FDE8)), 1u);
  EXPECT_EQ(Payload(Call(0x8243FE48)), 0u) << "a ready request steps no further";

  Call(0x8243F878, {0x0BADBEEF});
  EXPECT_EQ(Payload(Call(0x8243FED0)), kMode) << "a pending request is not overwritten";
  Call(0x8243F8C0);
  EXPECT_EQ(Payload(Call(0x8243FD90)), 0u);
  EXPECT_EQ(Payload(Call(0x8243FED0)), kStartStateId);
}

TEST_F(GameModeNativesTest, TheDelayStepWaitsForBothFlagsAndTheNoModeRequestStaysIdle) {
  Call(0x8243F878, {kStartStateId});
  EXPECT_EQ(Payload(Call(0x8243FD90)), 0u) << "the start state is no request";
  Call(0x8243F878, {kMode});
  for (u32 flags : {0u, 1u}) {
    Game().autoRequestsEnabled = static_cast<u8>(flags);
    Game().requestGate = static_cast<u8>(1 - flags);
    EXPECT_EQ(Payload(Call(0x8243FE48)), 0u);
    EXPECT_EQ(Game().requestState, 1u) << "nothing changes with one flag clear";
  }
}

TEST_F(GameModeNativesTest, FlagBytes) {
  Call(0x8243F8E0, {0x100});
  EXPECT_EQ(Game().requestGate, 1) << "any non-zero payload";
  EXPECT_EQ(Payload(Call(0x8243FF20)), 1u);
  Call(0x8243F948, {0});
  EXPECT_EQ(Payload(Call(0x8243FD38)), 0u);
  EXPECT_EQ(Payload(Call(0x8243FF20)), 0u);
  Call(0x8243F948, {7});
  EXPECT_EQ(Payload(Call(0x8243FD38)), 1u);
  EXPECT_EQ(Payload(Call(0x8243FF78)), 1u);
  Call(0x8243F900, {1});
  EXPECT_EQ(Payload(Call(0x8243FFD0)), 1u);
  EXPECT_EQ(Game().flag87, 1);
  Game().lastStepOfFrame = 0;
  EXPECT_EQ(Payload(Call(0x8243FCE0)), 0u);
  Game().lastStepOfFrame = 1;
  EXPECT_EQ(Payload(Call(0x8243FCE0)), 1u);
}

TEST_F(GameModeNativesTest, WithoutAGameObjectNothingHappens) {
  GameAppInstance() = 0;
  Call(0x8243F948, {1});
  Call(0x8243F878, {kMode});
  EXPECT_EQ(Payload(Call(0x8243FD90)), 0u);
  EXPECT_EQ(Payload(Call(0x8243FE48)), 0u);
  EXPECT_EQ(Game().autoRequestsEnabled, 0);
}

}  // namespace
