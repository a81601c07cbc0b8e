/*
 * Drives MatchMode::UpdateSecondSideLanes frame by frame and checks when a held lane places
 * something, what that costs and what is reported. LoadWith must come first: it builds the node
 * set, evens out costs and cooldowns, and puts the cursor on cell (1, 1). Tests that build units
 * then call Settle so that the cursor has found its cell before a lane is pressed. RouteKnown sets
 * the cell's answer by hand, Frame supplies the lanes held, and Spent compares the meter with its
 * starting value.
 */
#include <gtest/gtest.h>

#include <vector>

#include "port/game/world/match/attached_component.h"
#include "port/game/world/match/side_test_support.h"
#include "port/game/world/match/unit_params.h"
#include "port/game/world/nodes/hex_grid.h"
#include "port/game/world/nodes/node_memory.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

constexpr s32 kSlot = 3;
constexpr s32 kLaneChannels[4] = {24, 25, 26, 27};
// Far above the 14 that the longest test spends, so the meter never runs short. These whole
// amounts are exact in f32, which lets the tests compare with EXPECT_EQ.
constexpr f32 kMeter = 1000.0f;
constexpr f32 kCost = 2.0f;

class SecondLanesTest : public match_test::SidesFixture {
 protected:
  void SetUp() override {
    SidesFixture::SetUp();
    SideTuning& k = GetSideTuning();
    for (u32 i = 0; i < 4; ++i) {
      k.secondLaneChannels[i] = kLaneChannels[i];
    }
    AttachPad(kSlot);
  }
  // Every cell takes units; the takers given stand in row 2 of the set.
  void LoadWith(const std::vector<orv::testing::WorldNodeRecord>& takers) {
    orv::testing::WorldFileFields f;
    const u32 cells = orv::testing::WorldCellCount(f);
    f.cellFlags.assign(cells, 0x04);
    f.nodes = takers;
    set_ = LoadSet(f);
    // The second argument picks the variant and each bit stands for a lane: 0x0F gives lanes 0 to
    // 3 the first variant.
    match_set::SecondVariantMask(set_, 0) = 0x0F;
    match_set::SecondVariantMask(set_, 1) = 0x00;  // every lane places at its press
    // The same cost for all four kinds and both variants makes Spent twice the number of
    // placements, whichever variant a lane chose. Without a cooldown a lane can place again
    // straight away.
    for (s32 kind = 0; kind < 4; ++kind) {
      for (s32 v = 0; v < 2; ++v) {
        const u32 record = TypeParamTable::GetRecord(0, kind, v);
        Store<f32>(record + unit_record::kCost, kCost);
        Store<f32>(record + unit_record::kCooldown, 0.0f);
      }
    }
    M().unitCostScale = 1.0f;
    M().secondMeter.value = kMeter;
    for (u32 i = 0; i < 4; ++i) {
      M().secondCharge[i] = GetSideTuning().minusOne;
    }
    const f32 rect[4] = {-100.0f, -100.0f, 100.0f, 100.0f};
    // Without a node set ResetTo does not snap to a cell, so the cursor is moved to the centre of
    // cell (1, 1) by hand. The free position is written along with the shown one because the
    // cursor's step starts from the free one.
    SideAimBlock::ResetTo(&M().secondAim, rect, 1, 0);
    const GridPoint centre = CellCentreOf(1, 1);
    M().secondAim.x = M().secondAim.freeX = centre.x;
    M().secondAim.y = M().secondAim.freeY = centre.y;
    cell_ = TypeNodeSet::CellIndex(set_, 1, 1);
    // The cell can be entered, so the route test may let it take a unit.
    ASSERT_NE(NodeSet(set_).routeField.entryMask, 0u);
    Store<u8>(NodeSet(set_).routeField.entryMask + static_cast<u32>(cell_), 0x01);
  }
  // Channels are cleared first, so a lane is down just in the frames that name it, and leaving it
  // out of a frame is its release.
  void Frame(std::initializer_list<s32> lanes_down, f32 dt = 0.25f) {
    for (s32 i = 0; i < 4; ++i) {
      SetFlags(kLaneChannels[i], 0);
    }
    for (s32 i : lanes_down) {
      SetFlags(kLaneChannels[i], 0x10);
    }
    MatchMode::UpdateSecondSideLanes(mode_, kSlot, dt);
  }
  // The cell's placement answer: known (2) or pending (0).
  void RouteKnown(bool known) {
    TypeNodeSet& s = NodeSet(set_);
    s.altRouteCell = cell_;
    s.altRouteValid = known ? 1 : 0;
  }
  // ResetTo leaves hoveredCell at -1, and it is filled in only once the cursor is free to move.
  // These frames get it there with no lane down and the answer still pending.
  void Settle() {
    RouteKnown(false);
    for (int i = 0; i < 3; ++i) {
      Frame({});
    }
    ASSERT_EQ(M().secondAim.hoveredCell, cell_);
  }
  f32 Spent() { return kMeter - M().secondMeter.value; }
  s32 Occupancy(u32 node) { return Load<s32>(node + match_unit::kOccupancy); }

  u32 set_ = 0;
  s32 cell_ = 0;
};

TEST_F(SecondLanesTest, TheDecisionCounterCountsPendingAnswersUpToFour) {
  LoadWith({});
  Settle();
  // Settle has already run frames with a pending answer, so the count is put back to 0. Of the six
  // frames that follow, four keep mark 0 while the counter climbs to 4; from the fifth on the mark
  // is 1 and the counter stays.
  M().secondDecisionCount = 0;
  std::vector<s32> marks;
  for (int i = 0; i < 6; ++i) {
    Frame({});
    marks.push_back(M().secondAim.targetMark);
  }
  EXPECT_EQ(marks, (std::vector<s32>{0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(M().secondDecisionCount, 4);
  RouteKnown(true);
  Frame({});
  EXPECT_EQ(M().secondAim.targetMark, 2);
  EXPECT_EQ(M().secondDecisionCount, 0);
  // The answer is still known here, so the refusal shows in the very next frame instead of after
  // four.
  NodeSet(set_).cellFlags = 0;  // refused
  Frame({});
  EXPECT_EQ(M().secondAim.targetMark, 1);
}

TEST_F(SecondLanesTest, UnitsAreBuiltOnlyOnACellThatTakesOneAndOnePerFrame) {
  LoadWith({});
  Settle();
  Frame({0, 1});
  EXPECT_EQ(Spent(), 0.0f) << "pending: no unit";
  // Lets go of both lanes, so that the next frame counts as a new press.
  Frame({});
  RouteKnown(true);
  Frame({0, 1});
  EXPECT_EQ(Spent(), kCost) << "the first placement spends the frame's mark";
  ASSERT_EQ(TypeNodeSet::GetKindCount(set_, 2), 1);
  const u32 unit = TypeNodeSet::GetChild(set_, 2, 0);
  EXPECT_EQ(NodeRoot(unit).cellIndex, cell_);
  EXPECT_EQ(Heard(15), (std::vector<u32>{unit}));
  EXPECT_EQ(M().overlay.secondPlaced[0], 1);
  EXPECT_EQ(M().overlay.secondPlaced[1], 0);

  // Off every cell, lanes 0 to 2 are never down.
  M().secondAim.freeX = -90.0f;
  // One frame without lanes lets the hovered cell follow the moved cursor before lane 2 is
  // pressed.
  Frame({});
  Frame({2});
  EXPECT_EQ(Spent(), kCost);
  EXPECT_EQ(M().secondCharge[2], -1.0f);
}

TEST_F(SecondLanesTest, ARefusedAttachStillCostsMeterAndStartsTheCooldown) {
  LoadWith({});
  Settle();
  RouteKnown(true);
  // Kind 1, first variant: the record lane 1 uses. A value other than the 0 from LoadWith makes
  // the started cooldown visible.
  Store<f32>(TypeParamTable::GetRecord(0, 1, 0) + unit_record::kCooldown, 3.0f);
  // The node is built; the set's kind array cannot grow for it.
  node_memory_testing::RefuseRequest(2);
  Frame({1});
  EXPECT_EQ(Spent(), kCost);
  EXPECT_EQ(M().secondCooldown[1], 3.0f);
  EXPECT_EQ(TypeNodeSet::GetKindCount(set_, 2), 0);
  EXPECT_EQ(M().overlay.secondPlaced[1], 0);
  EXPECT_TRUE(Heard(15).empty());
}

TEST_F(SecondLanesTest, KindThreePrefersTakersOfItsOwnSideAndCostsNothingWithoutOne) {
  // The third argument is the side and the last the room for units. Side 1 offers 3 + 3 places,
  // which take the first six; the single place on side 0 takes the seventh, and the eighth finds
  // none.
  LoadWith({TakerNode(0, 0, 1, 3), TakerNode(2, 0, 0, 1), TakerNode(3, 1, 1, 3)});
  const u32 first = TypeNodeSet::GetChild(set_, 2, 0);
  const u32 other = TypeNodeSet::GetChild(set_, 2, 1);
  const u32 second = TypeNodeSet::GetChild(set_, 2, 2);
  ASSERT_EQ(Load<u8>(other + match_unit::kSide), 0);
  ASSERT_EQ(Load<u8>(first + match_unit::kSide), 1);
  match_set::SecondVariantMask(set_, 0) = 0x00;
  match_set::SecondVariantMask(set_, 1) = 0x08;  // lane 3: the second variant only, by charging
  // The empty frame ends the previous hold, so the three held frames form a new charge. The first
  // starts it and the next two add 2 * 0.25 = 0.5.
  const auto place = [&] {
    Frame({});
    Frame({3});
    Frame({3});
    Frame({3});  // ChargeTime 0.5
  };
  for (int i = 0; i < 6; ++i) {
    place();
  }
  EXPECT_EQ(Occupancy(first) + Occupancy(second), 6) << "the variant's own side first";
  EXPECT_EQ(Occupancy(other), 0);
  EXPECT_EQ(Spent(), 6 * kCost);
  place();
  EXPECT_EQ(Occupancy(other), 1) << "then the others";
  EXPECT_EQ(NodeSet(set_).kindCount[AttachedComponent::kKind], 7) << "one component per place";
  EXPECT_EQ(M().overlay.secondPlaced[3], 1);
  place();
  EXPECT_EQ(Spent(), 7 * kCost) << "no room anywhere: nothing spent";
  EXPECT_EQ(M().overlay.secondAvailable[3], 0);
}

}  // namespace
