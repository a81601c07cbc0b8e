/*
 * Steps a match one frame at a time through MatchMode::StepFrame, then checks the phase it is left
 * in and whether the game state still has the mode as its controller. SetUp writes the mode
 * straight into the controller field, so no attach runs, and the tests set phase, node set and
 * overlay by hand before a step. A hand-back shows as that field reading 0.
 */
#include <gtest/gtest.h>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/match/game_mode_scene.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/side_test_support.h"
#include "testing/guest_test.h"

namespace {

using namespace match_flow;

// The match as the game state's controller on the sides' fixture: a loaded
// node set, the real input manager with one pad, and a game state whose
// controller is the mode.
class MatchControllerTest : public match_test::SidesFixture {
 protected:
  void SetUp() override {
    SidesFixture::SetUp();
    M().classTable = match_class::Table();
    ModeOverlay::Init(&M().overlay);
    AttachPad(0);
    Translate<InputManager>(Translate<SystemServicesBase>(SystemServicesInstance())->inputManager)->controllerCount = 1;
    state_ = AllocateMemory(GameStateObject::kSize);
    GameStateObject::Construct(state_);
    const u32 game = image_.Reserve(sizeof(GameApp));
    Translate<GameApp>(game)->gameState = state_;
    GameAppInstance() = game;
    Store<u32>(state_ + GameStateObject::kController, mode_);
  }
  void TearDown() override {
    // SetUp pointed a global at this test's game app, and the global outlives the fixture object.
    GameAppInstance() = 0;
    SidesFixture::TearDown();
  }

  u32 Controller() const { return Load<u32>(state_ + GameStateObject::kController); }
  void Hold(s32 channel) { SetFlags(channel, 0x01); }

  u32 state_ = 0;
};

TEST_F(MatchControllerTest, ThePadMakesEachPhasesOneFlowCallAndNoOther) {
  constexpr s32 kStart = match_controller::kStartChannel;
  constexpr s32 kConfirm = match_controller::kConfirmChannel;
  const struct {
    const char* what;
    s32 phase;
    s32 held;
    s32 after;
    bool handsBack;
  } kCases[] = {
      {"Start readies a waiting match", kPhaseWaiting, kStart, kPhaseReady, false},
      {"the confirm button does not start a waiting one", kPhaseWaiting, kConfirm, kPhaseWaiting, false},
      {"the confirm button lets a held go play", kPhaseGo, kConfirm, kPhasePlaying, false},
      {"Start does not release the go", kPhaseGo, kStart, kPhaseGo, false},
      {"the confirm button does not finish a result", kPhaseResult, kConfirm, kPhaseResult, false},
      {"Start changes nothing while it plays", kPhasePlaying, kStart, kPhasePlaying, false},
      // Without overlay models the overlay closes at once.
      {"Start finishes a match with its result", kPhaseResult, kStart, kPhaseFinished, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Loads a set for the first row; later rows keep it, because just the last row hands the match
    // back.
    if (M().nodeSet == 0u) {
      ASSERT_NE(LoadSet({}), 0u);
      MatchMode::ResetMatch(mode_);
    }
    // StepFrame runs Update after the pad's call, so the set's result state has to fit the row's
    // phase too.
    match_set::ResultState(M().nodeSet) = c.phase == kPhasePlaying ? kResultRunning : 0;
    M().phase = c.phase;
    // PadFlowCall ignores the confirm button at go when this is 0, so the release row needs it
    // set.
    M().holdAtGo = 1;
    M().overlay.mode = c.phase == kPhaseResult ? 2 : 0;
    // Both channels are cleared so that a button held for the row before cannot make this row's
    // flow call.
    SetFlags(kStart, 0);
    SetFlags(kConfirm, 0);
    Hold(c.held);
    MatchMode::StepFrame(mode_, 0);
    EXPECT_EQ(M().phase, c.after);
    EXPECT_EQ(Controller(), c.handsBack ? 0u : mode_);
  }
}

TEST_F(MatchControllerTest, TheFinishedMatchHandsBackOnceItsOverlayHasClosed) {
  ASSERT_NE(LoadSet({}), 0u);
  MatchMode::ResetMatch(mode_);
  M().phase = kPhaseResult;
  MatchMode::StepFrame(mode_, 0);
  EXPECT_EQ(Controller(), mode_) << "a result waits for Start";
  M().phase = kPhaseFinished;
  M().overlay.mode = 0;
  MatchMode::StepFrame(mode_, 0);
  EXPECT_EQ(Controller(), 0u) << "the game state is handed back";
  EXPECT_EQ(M().nodeSet, 0u) << "leaving gives the match's world back";
}

TEST_F(MatchControllerTest, WithoutANodeSetTheMatchEndsAtOnceAndSaysSo) {
  orv::testing::ScopedLogCapture log;
  M().phase = kPhaseWaiting;
  // Start is held on purpose: it would take a waiting match to ready, so an unchanged phase shows
  // that the node set is checked before the pad is read.
  Hold(match_controller::kStartChannel);
  MatchMode::StepFrame(mode_, 0);
  EXPECT_EQ(Controller(), 0u);
  EXPECT_EQ(M().phase, kPhaseWaiting) << "no flow call is made";
  EXPECT_TRUE(log.Contains("no node set to play"));
}

}  // namespace
