/*
 * Tests the match's phase queries, its small state changes, the win count and the clock cues on a
 * mode whose event sink is a recording class. Events sent by the code under test end up in that
 * recorder, where Codes() reads them back in order. The clock tests attach a bare node set with a
 * time limit, set the elapsed time and run one cue update per step. What they look at is the
 * active sound handle, the published fraction and the last whole second stored.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "port/game/script/state/state_handles.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/match/match_test_support.h"
#include "port/game/world/nodes/type_node_set.h"
#include "testing/recording_class.h"

namespace {

using namespace match_flow;

class MatchFlowTest : public match_test::MatchFixture {
 protected:
  void SetUp() override {
    MatchFixture::SetUp();
    sink_ = std::make_unique<orv::testing::RecordingClass>(image_);
    M().eventSink.classTable = sink_->table();
    // The handles are global state, so they are cleared here for tests that expect kNoHandle.
    GetStateHandles().activeHandle = kNoHandle;
    GetStateHandles().stateHandle = kNoHandle;
  }
  // The codes the listener heard, in order.
  std::vector<u32> Codes() const {
    std::vector<u32> out;
    for (const auto& call : sink_->CallsTo(4)) {
      // Slot 4 is the notification. Its first recorded argument is the event code, its second the
      // event's argument.
      out.push_back(call.r[0]);
    }
    return out;
  }
  // A bare node set with a time limit, as the clock reads it.
  u32 ClockSet(f32 limit) {
    const u32 set = image_.Reserve(sizeof(TypeNodeSet), 16);
    Store<f32>(set + offsetof(TypeNodeSet, settings), limit);
    M().nodeSet = set;
    return set;
  }
  void ClockAt(f32 elapsed) {
    match_set::Elapsed(M().nodeSet) = elapsed;
    MatchMode::UpdateClockCues(mode_);
  }
  static u32 Active() { return GetStateHandles().activeHandle; }

  std::unique_ptr<orv::testing::RecordingClass> sink_;
};

TEST_F(MatchFlowTest, PhaseQueriesAnswerByPhaseAndOverlayMode) {
  struct Row {
    s32 phase;
    bool idle;
  };
  for (const Row& r :
       {Row{0, true}, Row{2, false}, Row{3, false}, Row{5, false}, Row{6, false}, Row{7, true}, Row{8, true}}) {
    M().phase = r.phase;
    EXPECT_EQ(MatchMode::IsIdlePhase(mode_), r.idle) << "phase " << r.phase;
  }
  for (s32 overlay_mode = 0; overlay_mode < 4; ++overlay_mode) {
    M().overlay.mode = overlay_mode;
    // Overlay mode 2 alone counts as open, and that is all IsGoReady looks at; the phase plays no
    // part.
    EXPECT_EQ(MatchMode::IsGoReady(mode_), overlay_mode == 2) << "overlay mode " << overlay_mode;
  }
}

TEST_F(MatchFlowTest, ConfirmGoMovesOnlyTheReadyPhaseAndSendsGoOnce) {
  for (s32 phase : {2, 5, 6, 7}) {
    M().phase = phase;
    MatchMode::ConfirmGo(mode_);
    EXPECT_EQ(M().phase, phase) << "phase " << phase << " is not the ready phase";
  }
  EXPECT_TRUE(Codes().empty());
  M().phase = kPhaseReady;
  MatchMode::ConfirmGo(mode_);
  EXPECT_EQ(M().phase, kPhaseGo);
  EXPECT_EQ(Codes(), std::vector<u32>{kEventGo});
  // The handler sees the new phase.
  sink_->Clear();
  s32 seen = -1;
  // Reads the phase from inside the notification, which fails if the event is sent before the new
  // phase is stored.
  sink_->OnCall(4, [&](tol::PPCContext&) { seen = M().phase; });
  M().phase = kPhaseReady;
  MatchMode::ConfirmGo(mode_);
  EXPECT_EQ(seen, kPhaseGo);
}

TEST_F(MatchFlowTest, FlagSettersAndActionStateChange) {
  M().holdAtGo = 1;
  MatchMode::ReleaseHold(mode_);
  MatchMode::ShowStage(mode_);
  EXPECT_EQ(M().holdAtGo, 0);
  EXPECT_EQ(M().stageShown, 1);

  SideActionState& act = M().secondAction;
  // From 2 to 2 and then to 4: previousState is 2 both times, and both calls send an event.
  act.state = 2;
  MatchMode::SetActionState(mode_, &act, 2);
  EXPECT_EQ(act.previousState, 2) << "an unchanged state is still copied";
  MatchMode::SetActionState(mode_, &act, 4);
  EXPECT_EQ(act.previousState, 2);
  EXPECT_EQ(act.state, 4);
  const auto calls = sink_->CallsTo(4);
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.r[0], kEventActionState);
    EXPECT_EQ(call.r[1], mode_ + offsetof(MatchMode, secondAction)) << "the record goes with the event";
  }
}

// A result flag of 1 with side 0 played by player 1 gives that player the win; the player indices
// -1 and 2 give nobody one. The pending flag is cleared in all cases.
TEST_F(MatchFlowTest, CountResultCreditsTheWinningSidesPlayerOnce) {
  struct Row {
    const char* what;
    u8 resultFlag;
    s32 first;
    s32 second;
    s32 wins0;
    s32 wins1;
  };
  const Row rows[] = {
      {"flag set: the first side's player", 1, 1, 0, 0, 1},
      {"flag clear: the second side's player", 0, 1, 0, 1, 0},
      {"no player on the winning side", 0, 0, -1, 0, 0},
      {"a player index past 1", 1, 2, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    PlayerResults& p = GetPlayerResults();
    p = PlayerResults{};
    p.sidePlayer[0] = r.first;
    p.sidePlayer[1] = r.second;
    M().resultFlag = r.resultFlag;
    M().countResultPending = 1;
    MatchMode::CountResult(mode_);
    EXPECT_EQ(M().countResultPending, 0);
    // The second call finds the pending flag clear, so the counts below would show a double
    // credit.
    MatchMode::CountResult(mode_);
    EXPECT_EQ(p.winCount[0], r.wins0);
    EXPECT_EQ(p.winCount[1], r.wins1);
  }
}

TEST_F(MatchFlowTest, ClockCuesSwitchOncePerWholeSecondAndCountDownTheLastThree) {
  ClockSet(10.0f);
  // No real count of seconds equals -1, so the first step is sure to run the cues.
  M().lastWholeSeconds = -1;
  struct Step {
    f32 elapsed;
    u32 active;
    bool countdown;
  };
  // Seconds left are rounded up: 5.5 elapsed leaves 4.5, which counts as 5, and a fraction of
  // 0.45, between the thresholds 0.3 and 0.5. The cues run when that whole number changes, while
  // the fraction is published at every step.
  const Step steps[] = {
      {0.0f, kHandleEarly, false},   // 10 s left, all of it
      {0.5f, kHandleEarly, false},   // still 10: nothing runs
      {5.5f, kHandleMiddle, false},  // 5 s, left 0.45
      {8.5f, kHandleLate, true},     // 2 s, left 0.15
      {8.7f, kHandleLate, false},    // still 2: no second event
      {9.5f, kHandleLate, true},     // 1 s
      {10.0f, kNoHandle, false},     // 0 s: the late handle made active and ended
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.elapsed);
    sink_->Clear();
    ClockAt(s.elapsed);
    EXPECT_FLOAT_EQ(M().overlay.clockFraction, s.elapsed / 10.0f);
    EXPECT_EQ(Active(), s.active);
    EXPECT_EQ(Codes().size(), s.countdown ? 1u : 0u);
    if (s.countdown) {
      EXPECT_EQ(Codes()[0], kEventCountdown);
    }
  }
  EXPECT_EQ(M().lastWholeSeconds, 0);
}

TEST_F(MatchFlowTest, ClockThresholdsCompareInDoublePrecision) {
  // Left is the single 0.3f, a little above the double 0.3: the middle
  // handle, where a single-precision compare would pick the late one.
  ClockSet(10.0f);
  // Differs from the 3 seconds left at 7.0, so the update doesn't stop early at an unchanged
  // second.
  M().lastWholeSeconds = 99;
  ClockAt(7.0f);
  // These two assertions check the premise: the value left equals the threshold in single
  // precision but exceeds it in double.
  ASSERT_EQ(1.0f - 7.0f / 10.0f, static_cast<f32>(kLateAtOrBelow));
  ASSERT_GT(static_cast<double>(1.0f - 7.0f / 10.0f), kLateAtOrBelow);
  EXPECT_EQ(Active(), kHandleMiddle);
}

TEST_F(MatchFlowTest, MutedCuesKeepTheLastSecondsAndResumeOnChange) {
  ClockSet(4.0f);
  // 2.5 seconds left round up to 3, a change from 4. Because the muted update leaves the 4 in
  // place, the same elapsed time counts as a change once the mute is lifted and sends the
  // countdown.
  M().lastWholeSeconds = 4;
  M().clockCuesMuted = 1;
  ClockAt(1.5f);  // 3 s left
  EXPECT_EQ(M().lastWholeSeconds, 4) << "muted cues store nothing";
  EXPECT_EQ(Active(), kNoHandle);
  EXPECT_TRUE(Codes().empty());
  EXPECT_FLOAT_EQ(M().overlay.clockFraction, 1.5f / 4.0f) << "the fraction is still published";
  M().clockCuesMuted = 0;
  ClockAt(1.5f);
  EXPECT_EQ(M().lastWholeSeconds, 3);
  EXPECT_EQ(Codes(), std::vector<u32>{kEventCountdown});
}

TEST_F(MatchFlowTest, NoClockWithoutATimeLimitOrNodeSet) {
  // Runs before a node set is attached, so the update has to cope with having none. The limit of 0
  // that follows must be caught before the fraction is formed, since it would be the divisor.
  MatchMode::UpdateClockCues(mode_);
  ClockSet(0.0f);
  M().lastWholeSeconds = 7;
  ClockAt(1.0f);
  EXPECT_EQ(M().lastWholeSeconds, 7);
  EXPECT_EQ(M().overlay.clockFraction, 0.0f);
  EXPECT_EQ(Active(), kNoHandle);
}

}  // namespace
