#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/frame_state/tick_words.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/world/match/game_mode_scene.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/match/overlay_test_support.h"
#include "port/game/world/match/side_test_support.h"
#include "port/game/world/nodes/node_family.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

using namespace match_flow;

// A whole match on the sides' fixture (a node set from world-file bytes,
// the real input manager with a virtual controller) and the stage scene.
class WholeMatchTest : public match_test::StageFixtureOf<match_test::SidesFixture> {
 protected:
  void SetUp() override {
    StageFixtureOf::SetUp();
    M().classTable = match_class::Table();
    ModeOverlay::Init(&M().overlay);
    TickStepVector()[0] = 0.25f;
    GetMatchSetValues() = MatchSetValues{};
    GetMatchSetValues().firstUnlockTime = 0.5f;
    for (u32 params : {FirstMeterParams(), SecondMeterParams()}) {
      Translate<SideMeterParams>(params)->maximum = 6.0f;
      Translate<SideMeterParams>(params)->displayRate = 0.5f;
    }
    // The set finishes on the frame after its time is up.
    NodeDefaultReach() = -1.0f;
  }

  // A small world with a marker, an item and a node that takes units, the
  // variant masks open and a time limit.
  u32 World() {
    orv::testing::WorldFileFields f;
    orv::testing::WorldNodeRecord marker;
    marker.kind = 0;
    marker.data = {0};
    f.nodes.push_back(marker);
    orv::testing::WorldNodeRecord item;
    item.kind = 1;
    item.classByte = 1;
    item.column = 1;
    item.row = 1;
    f.nodes.push_back(item);
    f.nodes.push_back(TakerNode(2, 1, 0, 2));
    const u32 set = LoadSet(f);
    if (set == 0) {
      return 0;
    }
    Store<f32>(set + offsetof(TypeNodeSet, settings), 2.0f);  // the time limit
    match_set::FirstVariantMask(set, 0) = 0x0F;
    match_set::SecondVariantMask(set, 0) = 0x0F;
    NodeSet(set).eventSink = M().eventSinkAddress();
    match_set::ResultState(set) = 0;
    return set;
  }

  // The stage scene: the two stage definitions, the overlay's entry and 36
  // overlay models.
  u32 StageScene() {
    std::vector<u32> items = {Item(kStageNameA, false), Item(kStageNameB, false)};
    for (u32 i = 0; i < kOverlaySlotCount; ++i) {
      items.push_back(Item(SlotName(i)));
    }
    return Scene(items);
  }

  std::vector<u32> FlowEvents() const {
    std::vector<u32> out;
    for (const auto& call : sink_->CallsTo(4)) {
      const u32 code = call.r[0];
      if (code == kEventReady || code == kEventGo || code == kEventPlay || code == kEventFinished) {
        out.push_back(code);
      }
    }
    return out;
  }
  // Frames until the phase is reached; false past the limit.
  bool RunUntil(s32 phase, u32 limit) {
    for (u32 frame = 0; frame < limit; ++frame) {
      if (M().phase == phase) {
        return true;
      }
      MatchMode::Update(mode_);
    }
    return M().phase == phase;
  }
};

TEST_F(WholeMatchTest, AMatchRunsFromWaitingThroughPlayToTheFinishAndCountsTheWinOnce) {
  AttachPad(0);
  // The system object answers its queries (a language the state sounds
  // are not made for).
  orv::testing::RecordingClass system_class(image_);
  Store<u32>(SystemServicesInstance(), system_class.table());
  const u32 set = World();
  ASSERT_NE(set, 0u);
  M().firstSlot = 0;
  M().secondSlot = -1;
  M().stageScene = StageScene();
  MatchMode::SetUpStage(mode_);
  StandInModels(M().overlay);
  PlayerResults& results = GetPlayerResults();
  results = PlayerResults{};
  results.sidePlayer[0] = 0;
  results.sidePlayer[1] = 1;
  M().countResultPending = 1;

  MatchMode::ResetMatch(mode_);
  ASSERT_EQ(M().phase, kPhaseWaiting);
  MatchMode::Update(mode_);
  EXPECT_EQ(M().phase, kPhaseWaiting) << "waiting until started";

  MatchMode::Start(mode_);
  EXPECT_EQ(M().phase, kPhaseReady);
  EXPECT_EQ(M().overlay.mode, 1);
  // The opening holds while one model still plays.
  SetBusy(M().overlay.slots[0].model, true);
  MatchMode::Update(mode_);
  EXPECT_EQ(M().phase, kPhaseReady);
  SetBusy(M().overlay.slots[0].model, false);
  ASSERT_TRUE(RunUntil(kPhaseGo, 3));
  EXPECT_EQ(M().overlay.mode, 2);
  MatchMode::Update(mode_);
  EXPECT_EQ(M().phase, kPhaseGo) << "held at go since the start";
  MatchMode::ReleaseHold(mode_);
  ASSERT_TRUE(RunUntil(kPhasePlaying, 2));
  EXPECT_EQ(match_set::ResultState(set), kResultRunning);

  // Two seconds of play, then the time is up (the second outcome).
  ASSERT_TRUE(RunUntil(kPhaseResult, 16));
  EXPECT_EQ(match_set::ResultState(set), kResultSecond);
  EXPECT_EQ(M().resultFlag, 0);
  EXPECT_FLOAT_EQ(M().overlay.clockFraction, 1.0f);
  EXPECT_EQ(M().firstMeter.locked, 0) << "the first side was unlocked on time";

  MatchMode::FinishMatch(mode_);
  EXPECT_EQ(M().phase, kPhaseFinished);
  EXPECT_EQ(M().overlay.mode, 3);
  for (u32 frame = 0; frame < 4; ++frame) {
    MatchMode::Update(mode_);
  }
  EXPECT_EQ(M().phase, kPhaseFinished);
  EXPECT_EQ(M().overlay.mode, 0) << "the overlay has closed";
  EXPECT_EQ(FlowEvents(), (std::vector<u32>{kEventReady, kEventGo, kEventPlay, kEventFinished}));
  EXPECT_EQ(results.winCount[0], 0);
  EXPECT_EQ(results.winCount[1], 1) << "the win is counted once";

  MatchMode::TearDownStage(mode_);
}

}  // namespace
