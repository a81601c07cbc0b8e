/*
 * Drives the match mode frame by frame and checks the state it leaves behind. Each test writes
 * phases, slots, results or tuning straight into the mode, calls a MatchMode entry point, then
 * reads back the phase, overlay, camera, meters or win counts. The shared setup fixes a frame step
 * of 0.25 and round gains so that results can be worked out by hand. Event codes are read from a
 * recording sink that keeps adding calls until a test clears it, so a test that does not clear it
 * also sees the codes of earlier updates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/match/game_mode_scene.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/match/side_test_support.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/game/world/objects/game_object.h"

namespace {

using namespace match_flow;

// Starts each test with the overlay initialised but not loaded: its slots have no models, so no
// opening or closing clip can hold a phase back. A test that needs a node set or a camera must
// call World or AttachCamera itself.
class MatchUpdateTest : public match_test::SidesFixture {
 protected:
  void SetUp() override {
    SidesFixture::SetUp();
    M().classTable = match_class::Table();
    // One update advances time by a quarter: a countdown of 1 reads 0.75 afterwards.
    TickStepVector()[0] = 0.25f;
    MatchFlowTuning& k = GetMatchFlowTuning();
    k.aimGain = 2.0f;
    k.aimRetention = 0.5f;
    k.aimWeightRetention = 0.5f;
    k.stickScaleX = 1.0f;
    k.stickScaleY = 1.0f;
    k.cameraRetention = 0.5f;
    k.shakeDecay = 0.25f;
    k.transferRateNumA = 1.0f;
    k.transferRateDenA = 1.0f;
    k.transferRateNumB = 1.0f;
    k.transferRateDenB = 1.0f;
    GetMatchSetValues() = MatchSetValues{};
    ModeOverlay::Init(&M().overlay);
  }
  std::vector<u32> Codes() const {
    std::vector<u32> out;
    // Calls come back in the order they were made, so comparing the vectors also checks the order
    // of events.
    for (const auto& call : sink_->CallsTo(4)) {
      out.push_back(call.r[0]);
    }
    return out;
  }
  // A running world of one cell.
  u32 World() {
    orv::testing::WorldFileFields f;
    const u32 set = LoadSet(f);
    const f32 rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // Stored as left, top, right, bottom in consecutive floats; the extent of 1 by 1 keeps the
    // rectangle from being empty.
    for (u32 i = 0; i < 4; ++i) {
      Store<f32>(match_set::DesignRect(set) + 4 * i, rect[i]);
    }
    return set;
  }
  // The stage camera and a camera source that records its calls.
  void AttachCamera() {
    // Held by the fixture, because the source object points into this class's table and is still
    // used after the method returns.
    source_class_ = std::make_unique<orv::testing::RecordingClass>(image_);
    source_ = image_.Object(source_class_->table(), sizeof(CameraBase));
    CameraBase& s = *Translate<CameraBase>(source_);
    // Distinct values in three different fields, so a view copied from the wrong place shows up.
    s.eye[0] = 5.0f;
    s.viewVectorB[1] = 6.0f;
    s.fieldOfView = 0.5f;
    M().cameraSource = source_;
    M().camera = GameCamera::Construct(image_.Reserve(kGameCameraSize));
  }
  GameCamera& Cam() { return GameCamera::At(M().camera); }
  // Slot 0 is a valid controller, so the flag has to be set along with the number.
  void MakeInputPrimary(s32 slot) {
    InputManager& input =
        *Translate<InputManager>(Translate<SystemServicesBase>(SystemServicesInstance())->inputManager);
    input.hasPrimary = 1;
    input.primaryController = slot;
  }

  std::unique_ptr<orv::testing::RecordingClass> source_class_;
  u32 source_ = 0;
};

// Tries each operation from the one phase that accepts it and from another, where the phase must
// stay and no code may be sent.
TEST_F(MatchUpdateTest, StartBeginPlayAndFinishMoveOnlyFromTheirPhases) {
  AttachPad(0);
  World();
  struct Row {
    const char* what;
    void (*op)(u32);
    s32 from;
    s32 to;
    std::vector<u32> codes;
  };
  const Row rows[] = {
      {"start from waiting", MatchMode::Start, kPhaseWaiting, kPhaseReady, {kEventReady}},
      {"start elsewhere", MatchMode::Start, kPhaseGo, kPhaseGo, {}},
      {"play from go", MatchMode::BeginPlay, kPhaseGo, kPhasePlaying, {kEventPlay}},
      {"play elsewhere", MatchMode::BeginPlay, kPhaseReady, kPhaseReady, {}},
      {"finish from result", MatchMode::FinishMatch, kPhaseResult, kPhaseFinished, {kEventFinished}},
      {"finish elsewhere", MatchMode::FinishMatch, kPhasePlaying, kPhasePlaying, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Without this the codes of earlier rows would be counted in this one.
    sink_->Clear();
    M().phase = r.from;
    // The starting values differ from the expected ones, so a field that the operation fails to
    // write is noticed: hold 0 against 1, overlay 2 against 3, charge 9 against the blocked value.
    M().holdAtGo = 0;
    M().overlay.mode = 2;
    match_set::ResultState(M().nodeSet) = 0;
    M().firstCharge[2] = 9.0f;
    r.op(mode_);
    EXPECT_EQ(M().phase, r.to);
    EXPECT_EQ(Codes(), r.codes);
    // Checked for both Start rows: the hold is set even where the phase does not move.
    if (r.op == MatchMode::Start) {
      EXPECT_EQ(M().holdAtGo, 1) << "every start holds at go";
    }
    if (r.op == MatchMode::BeginPlay && r.from == kPhaseGo) {
      EXPECT_EQ(match_set::ResultState(M().nodeSet), kResultRunning);
      EXPECT_EQ(M().firstCharge[2], GetSideTuning().chargeBlocked) << "the sides are reset";
    }
    if (r.op == MatchMode::FinishMatch && r.from == kPhaseResult) {
      EXPECT_EQ(M().overlay.mode, 3) << "the overlay closes";
    }
  }
}

// Walks ready, go and playing with one update per step, then checks the pre-roll that leads back
// to ready.
TEST_F(MatchUpdateTest, PhaseStepsOfTheUpdateAndTheHoldAtGo) {
  AttachPad(0);
  World();
  // Slot -1 means that the side is absent, which leaves just the phase steps to observe.
  M().firstSlot = -1;
  M().secondSlot = -1;
  M().phase = kPhaseReady;
  M().overlay.mode = 2;
  M().holdAtGo = 1;
  MatchMode::Update(mode_);
  EXPECT_EQ(M().phase, kPhaseGo) << "an open overlay moves the ready phase on";
  EXPECT_EQ(Codes(), std::vector<u32>{kEventGo});
  // Sends no second go code; the list checked after the release holds one go and one play.
  MatchMode::Update(mode_);
  EXPECT_EQ(M().phase, kPhaseGo) << "held at go";
  MatchMode::ReleaseHold(mode_);
  MatchMode::Update(mode_);
  EXPECT_EQ(M().phase, kPhasePlaying);
  EXPECT_EQ(Codes(), (std::vector<u32>{kEventGo, kEventPlay}));

  // The pre-roll counts by its step, not by the frame time.
  M().phase = kPhasePreRoll;
  // Three updates give 0.75, 1.5 and 2.25. Counted by the frame step of 0.25 they would reach only
  // 0.75 and the phase would not change.
  GetMatchFlowTuning().preRollStep = 0.75f;
  PreRollTimer() = 0.0f;
  // Drops the go and play codes recorded above, so the ready code must stand alone.
  sink_->Clear();
  MatchMode::Update(mode_);
  MatchMode::Update(mode_);
  EXPECT_EQ(M().phase, kPhasePreRoll);
  MatchMode::Update(mode_);
  // The phase rests at ready here, so the step on to go is left to a later update.
  EXPECT_EQ(M().phase, kPhaseReady) << "2.25 is past the limit 2";
  EXPECT_EQ(Codes(), std::vector<u32>{kEventReady});
  EXPECT_EQ(M().overlay.mode, 2) << "no slot holds the opening up";
}

// A result ends play only when its state is one of the two winning values and the node set reports
// finished. Either condition alone leaves the phase, the flag and the counts as they were.
TEST_F(MatchUpdateTest, AResultMovesThePlayingPhaseOnceAndCountsIt) {
  AttachPad(0);
  const u32 set = World();
  M().firstSlot = -1;
  M().secondSlot = -1;
  PlayerResults& p = GetPlayerResults();
  p = PlayerResults{};
  // The sides map to different players, so a win credited to the wrong side lands in the wrong
  // counter.
  p.sidePlayer[0] = 0;
  p.sidePlayer[1] = 1;
  struct Row {
    const char* what;
    s32 result;
    u8 ready;
    s32 phase;
    u8 flag;
  };
  for (const Row& r :
       {Row{"result 2 ready", kResultFirst, 1, kPhaseResult, 1},
        Row{"result 3 ready", kResultSecond, 1, kPhaseResult, 0},
        Row{"result 2 not ready", kResultFirst, 0, kPhasePlaying, 7}, Row{"another result", 4, 1, kPhasePlaying, 7}}) {
    SCOPED_TRACE(r.what);
    M().phase = kPhasePlaying;
    // 7 marks the flag as unwritten, since the update writes 1 for the first side and 0 for the
    // second.
    M().resultFlag = 7;
    M().countResultPending = 1;
    match_set::ResultState(set) = r.result;
    NodeSet(set).finished = r.ready;
    MatchMode::Update(mode_);
    EXPECT_EQ(M().phase, r.phase);
    EXPECT_EQ(M().resultFlag, r.flag);
  }
  // One win each after four rows: the rows that were not ready or had another result added
  // nothing, though their pending mark was set.
  EXPECT_EQ(p.winCount[0], 1);
  EXPECT_EQ(p.winCount[1], 1);

  // With a parent the topmost object takes the flag.
  const u32 root = image_.Reserve(512, 4);
  M().parent = root;
  M().resultFlag = 7;
  M().phase = kPhasePlaying;
  // The finished byte is still 1 from the last row, so the result state is all that has to be set
  // again.
  match_set::ResultState(set) = kResultFirst;
  MatchMode::Update(mode_);
  EXPECT_EQ(Load<u8>(root + offsetof(GameObject, rootFlag)), 1);
  // The mode's own flag keeps its marker, which shows that the root takes the value instead of
  // sharing it.
  EXPECT_EQ(M().resultFlag, 7);
}

// Three updates on one camera, each starting from the state the last one left: a stick follow, a
// held pan, then the sway of the alternate layout.
TEST_F(MatchUpdateTest, CameraFollowsTheStickSwaysAndShakes) {
  AttachPad(0);
  MakeInputPrimary(0);
  World();
  AttachCamera();
  M().firstSlot = -1;
  M().secondSlot = -1;
  SetFlags(kStickChannelX, 1, 0.4f);
  SetFlags(kStickChannelY, 1, 0.2f);
  M().shake = 1.0f;
  // Given and compared as a raw word, so the check is on an exact copy of its bits.
  GetMatchFlowTuning().cameraTuneA = 0x3F000000;
  GetMatchFlowTuning().cameraTuneB = 3.0f;
  MatchMode::Update(mode_);
  const auto refresh = source_class_->CallsTo(16);
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].r[0], 0xFFFFFFFFu) << "the source refreshes with -1";
  EXPECT_EQ(Cam().base.eye[0], 5.0f) << "the view is copied from the source";
  EXPECT_EQ(Cam().base.viewVectorB[1], 6.0f);
  EXPECT_EQ(Cam().base.projectionDirty, 1);
  // activity 0.5, gain 1: the target (0.4, -0.2) halfway.
  EXPECT_FLOAT_EQ(Cam().panX, 0.2f);
  // The vertical stick value is negated: 0.2 gives a target of -0.2, and half the way from 0 is
  // -0.1.
  EXPECT_FLOAT_EQ(Cam().panY, -0.1f);
  EXPECT_EQ(Load<u32>(M().camera + offsetof(GameCamera, viewFloats)), 0x3F000000u);
  EXPECT_EQ(Cam().viewFloats[1], 3.0f);
  EXPECT_EQ(Cam().viewFloats[2], 1.0f) << "the shake before its decay";
  EXPECT_FLOAT_EQ(M().shake, 0.75f);
  EXPECT_EQ(Cam().viewMode, kDrivenCameraMode);

  // The hold byte keeps the offsets; the shake still decays.
  Cam().panHold = 1;
  MatchMode::Update(mode_);
  EXPECT_FLOAT_EQ(Cam().panX, 0.2f);
  // The decay is a factor, not a fixed amount: 0.75 times 0.75 is 0.5625, where subtracting 0.25
  // again would give 0.5.
  EXPECT_FLOAT_EQ(M().shake, 0.5625f);

  // The alternate layout drives no stick; the sway wraps once.
  Cam().panHold = 0;
  // Cleared so that the vertical offset after the update comes from the sway alone.
  Cam().panY = 0.0f;
  M().altLayout = 1;
  M().swayPhase = 0.9f;
  GetMatchFlowTuning().swayPeriod = 1.0f;
  GetMatchFlowTuning().swayAmplitude = 1.0f;
  MatchMode::Update(mode_);
  // 0.9 plus the step 0.25 is 1.15, and taking off one period of 1 leaves 0.15.
  EXPECT_FLOAT_EQ(M().swayPhase, 0.15f);
  const f32 y = 1.0f * std::sin(6.25f * M().swayPhase / 1.0f) * 2.0f;
  // The sine of 6.25 times 0.15 is about 0.806, doubled to 1.612; a retention of 0.5 moves the
  // offset from 0 halfway there.
  EXPECT_FLOAT_EQ(Cam().panY, 0.5f * y);
  // With no stick the horizontal target is 0, so 0.2 is halved.
  EXPECT_FLOAT_EQ(Cam().panX, 0.1f) << "toward zero";
}

// The second meter is followed through three updates: absent, present but locked, then unlocked.
// Pending income and the stored value carry over between them.
TEST_F(MatchUpdateTest, MetersRunOnlyForPresentSidesAndTheSecondTakesIncome) {
  AttachPad(0);
  const u32 set = World();
  SideMeterParams& params = *Translate<SideMeterParams>(SecondMeterParams());
  params.maximum = 10.0f;
  params.displayRate = 1.0f;
  SideMeter::Init(&M().firstMeter, FirstMeterParams(), 0);
  SideMeter::Init(&M().secondMeter, SecondMeterParams(), 0);
  M().firstSlot = -1;
  M().secondSlot = -1;
  M().firstMeter.displayValue = 0.3f;
  M().secondMeter.displayValue = 0.6f;
  MatchMode::Update(mode_);
  EXPECT_FLOAT_EQ(M().overlay.firstMeterShown, 0.3f) << "the copies are taken without sides";
  EXPECT_FLOAT_EQ(M().overlay.secondMeterShown, 0.6f);

  MatchSetValues& v = GetMatchSetValues();
  v.secondUnlockTime = 100.0f;
  v.income = 2.0f;
  v.incomeFactor = 0.5f;
  M().secondSlot = 1;
  M().secondMeter.value = 4.0f;
  M().secondMeter.locked = 1;
  MatchMode::Update(mode_);
  // Income 2 times the factor 0.5 gives 1, which is kept as pending while the meter is locked.
  EXPECT_FLOAT_EQ(M().secondMeter.pending, 1.0f) << "before the unlock the income waits";
  EXPECT_EQ(M().secondMeter.locked, 1);
  EXPECT_EQ(v.income, 0.0f) << "the income is taken every frame";

  v.secondUnlockTime = 0.0f;
  // Worth 7 after the factor. With the 4 already held this passes the maximum of 10, whether or
  // not the pending 1 is counted in.
  v.income = 14.0f;
  MatchMode::Update(mode_);
  EXPECT_EQ(M().secondMeter.locked, 0) << "unlocked once the time has come";
  EXPECT_EQ(M().secondMeter.value, 10.0f) << "capped at the maximum";
  (void)set;
}

// World is not called, so the mode has no node set. The countdown and the phase step still take
// effect in the update that empties both slots.
TEST_F(MatchUpdateTest, WithoutANodeSetTheUpdateTearsTheModeDown) {
  AttachPad(0);
  M().holdAtGo = 1;
  M().countdown = 1.0f;
  M().phase = kPhaseReady;
  M().overlay.mode = 2;
  M().firstSlot = 0;
  M().secondSlot = 1;
  MatchMode::Update(mode_);
  EXPECT_FLOAT_EQ(M().countdown, 0.75f);
  EXPECT_EQ(M().phase, kPhaseGo) << "the phase steps still run";
  EXPECT_EQ(M().firstSlot, -1) << "the mode is torn down";
  EXPECT_EQ(M().secondSlot, -1);
}

TEST_F(MatchUpdateTest, ResetSidesClearsLanesAndInFullTheAimsAndActions) {
  // The partial reset has to run first: the ready byte is not seeded in the loop, and the full
  // reset leaves it at 1, which would break the expected 0.
  for (u32 full : {0u, 1u}) {
    SCOPED_TRACE(full);
    for (u32 i = 0; i < 4; ++i) {
      M().firstCharge[i] = 5.0f;
      M().secondChargedDone[i] = 1;
      M().secondCooldown[i] = 2.0f;
    }
    M().secondDecisionCount = 4;
    M().firstAction.state = 3;
    M().secondAction.target = 7;
    M().secondAction.liveInput = 1;
    // Stale value for the aim; the partial reset must keep it and the full one must replace it.
    M().firstAim.x = 9.0f;
    MatchMode::ResetSides(mode_, full);
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_EQ(M().firstCharge[i], GetSideTuning().chargeBlocked);
      EXPECT_EQ(M().secondChargedDone[i], 0);
      EXPECT_EQ(M().secondCooldown[i], 0.0f);
    }
    EXPECT_EQ(M().secondDecisionCount, 0);
    // In the partial case the seeded 3, 7 and 1 must survive, so a reset that always cleared the
    // actions would fail here.
    EXPECT_EQ(M().firstAction.state, full != 0 ? 0 : 3);
    EXPECT_EQ(M().secondAction.target, full != 0 ? -1 : 7);
    EXPECT_EQ(M().secondAction.liveInput, full != 0 ? 0 : 1);
    EXPECT_EQ(M().secondAction.ready, full != 0 ? 1 : 0);
    if (full != 0) {
      EXPECT_NE(M().firstAim.x, 9.0f) << "the aim resets in full";
    } else {
      EXPECT_EQ(M().firstAim.x, 9.0f);
    }
  }
}

}  // namespace
