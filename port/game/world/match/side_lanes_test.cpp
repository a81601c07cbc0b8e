/*
 * Checks the first side's lane handling through whole frames: Frame sets the lane buttons and runs
 * one update, and the tests read the meter, the charges and the unit count. SetUp opens both
 * variants on lane 0 and the first variant alone on lanes 1 to 3, so charging and immediate
 * placement can be compared. Charges start blocked, which is why most tests run an empty frame
 * before the first press.
 */
#include <gtest/gtest.h>

#include <vector>

#include "port/game/world/match/side_test_support.h"
#include "port/game/world/match/unit_params.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

constexpr s32 kSlot = 1;
// Kept apart from channels 1 and 3, which carry the selection and the toggle.
constexpr s32 kLaneChannels[4] = {20, 21, 22, 23};
// The tenfold difference lets the amount spent tell which variant was placed.
constexpr f32 kVariant0Cost = 1.0f;
constexpr f32 kVariant1Cost = 10.0f;
constexpr f32 kMeter = 1000.0f;

class FirstLanesTest : public match_test::SidesFixture {
 protected:
  void SetUp() override {
    SidesFixture::SetUp();
    SideTuning& k = GetSideTuning();
    for (u32 i = 0; i < 4; ++i) {
      k.firstLaneChannels[i] = kLaneChannels[i];
    }
    AttachPad(kSlot);
    orv::testing::WorldFileFields f;
    for (u8 row : {u8{0}, u8{2}}) {
      orv::testing::WorldNodeRecord marker;
      marker.kind = 0;
      marker.row = row;
      marker.data = {0};
      f.nodes.push_back(marker);
    }
    set_ = LoadSet(f);
    match_set::SelectionCount(set_) = 2;
    match_set::FirstVariantMask(set_, 0) = 0x0F;
    match_set::FirstVariantMask(set_, 1) = 0x01;  // lane 0 charges, the others place at once
    for (s32 kind = 0; kind < 4; ++kind) {
      for (s32 v = 0; v < 2; ++v) {
        const u32 record = TypeParamTable::GetRecord(1, kind, v);
        Store<f32>(record + unit_record::kCost, v == 0 ? kVariant0Cost : kVariant1Cost);
        Store<f32>(record + unit_record::kCooldown, 0.0f);
      }
    }
    M().unitCostScale = 1.0f;
    M().firstMeter.value = kMeter;
    M().firstSlot = kSlot;
    for (u32 i = 0; i < 4; ++i) {
      M().firstCharge[i] = GetSideTuning().chargeBlocked;  // as the reset leaves them
    }
  }
  // Writes the held bit without the pressed one, which is enough for a lane. Channels other than
  // the four lanes keep their flags from frame to frame.
  void Frame(std::initializer_list<s32> lanes_down, f32 dt = 0.125f) {
    for (s32 i = 0; i < 4; ++i) {
      SetFlags(kLaneChannels[i], 0);
    }
    for (s32 i : lanes_down) {
      SetFlags(kLaneChannels[i], 0x01);
    }
    MatchMode::UpdateFirstSideLanes(mode_, kSlot, dt);
  }
  f32 Spent() { return kMeter - M().firstMeter.value; }
  s32 Units() { return TypeNodeSet::GetKindCount(set_, 3); }

  u32 set_ = 0;
};

TEST_F(FirstLanesTest, LanesAreBlockedAfterAResetUntilTheButtonIsPressedAgain) {
  Frame({1});
  Frame({1});
  EXPECT_EQ(Spent(), 0.0f) << "held through the reset";
  Frame({});
  // The empty frame counts as the release that lifts the block.
  EXPECT_EQ(M().firstCharge[1], -1.0f);
  Frame({1});
  EXPECT_EQ(Spent(), kVariant0Cost);
  EXPECT_EQ(Units(), 1);
  EXPECT_EQ(M().overlay.firstPlaced[1], 1);
  EXPECT_EQ(M().firstCharge[1], -2.0f) << "placed at the press, waiting for the release";
  Frame({1});
  EXPECT_EQ(Spent(), kVariant0Cost);
}

TEST_F(FirstLanesTest, AShortPressPlacesTheFirstVariantAndAHoldTheSecondOnEveryChargeTime) {
  Frame({});
  Frame({0});
  EXPECT_EQ(M().firstCharge[0], 0.0f) << "both variants open: charging";
  Frame({0});
  Frame({});
  EXPECT_EQ(Spent(), kVariant0Cost) << "released before ChargeTime";

  // Refilled so that Spent starts from zero again for the hold.
  M().firstMeter.value = kMeter;
  Frame({0});
  // The press frame sets the charge to 0 without adding time, so four more frames of 0.125 s reach
  // 0.5.
  for (int i = 0; i < 4; ++i) {
    Frame({0});  // 0.5 s held
  }
  EXPECT_EQ(Spent(), kVariant1Cost);
  EXPECT_EQ(M().firstChargedDone[0], 1);
  for (int i = 0; i < 4; ++i) {
    Frame({0});
  }
  EXPECT_EQ(Spent(), 2 * kVariant1Cost) << "holding on charges the next one";
  Frame({});
  EXPECT_EQ(Spent(), 2 * kVariant1Cost) << "no first variant after a charged one";
  // One unit from the short press and two from the long hold.
  EXPECT_EQ(Units(), 3);
}

TEST_F(FirstLanesTest, MasksThatCloseDuringAChargeResolveIt) {
  Frame({});
  Frame({0});
  Frame({0});
  ASSERT_EQ(M().firstCharge[0], 0.125f);
  // Only the second variant left: the lane goes on charging.
  match_set::FirstVariantMask(set_, 0) = 0x0E;
  // The charge goes on from 0.125, and three more frames bring it to 0.5.
  for (int i = 0; i < 3; ++i) {
    Frame({0});
  }
  EXPECT_EQ(Spent(), kVariant1Cost) << "the charge completes";
  // Both closed: the lane counts as released, and the first variant is
  // refused by the placement test.
  Frame({0});
  match_set::FirstVariantMask(set_, 1) = 0x00;
  Frame({0});
  // The button is still held, but a closed lane takes the release path, which stores -1 again on
  // each frame.
  EXPECT_EQ(M().firstCharge[0], -1.0f);
  Frame({0});
  EXPECT_EQ(M().firstCharge[0], -1.0f) << "a new press starts nothing";
  EXPECT_EQ(Spent(), kVariant1Cost);
  EXPECT_EQ(M().overlay.firstAvailable[0], 0);
}

TEST_F(FirstLanesTest, ALockedSideIgnoresItsButtonsAndResolvesItsCharges) {
  Frame({});
  Frame({0});
  Frame({0});
  M().firstMeter.locked = 1;
  SetFlags(1, 0x10);
  Frame({0, 1, 2});
  // Lane 0 was at 0.125 when the lock came, so it resolves as a short press. Lanes 1 and 2 had no
  // charge and place nothing.
  EXPECT_EQ(Spent(), kVariant0Cost) << "the charging lane places its first variant on release";
  EXPECT_EQ(M().firstSelection, 0) << "the selection button is ignored";
  for (int i = 0; i < 3; ++i) {
    Frame({0, 1, 2});
  }
  EXPECT_EQ(Spent(), kVariant0Cost);
}

TEST_F(FirstLanesTest, SelectionCyclesAndTheToggleFlipsWhenEnabled) {
  std::vector<s32> seen;
  // The pressed bit stays set across the frames below, so each of them counts as a new press.
  SetFlags(1, 0x10);
  for (int i = 0; i < 3; ++i) {
    Frame({});
    seen.push_back(M().firstSelection);
  }
  EXPECT_EQ(seen, (std::vector<s32>{1, 0, 1}));
  EXPECT_EQ(Heard(31).size(), 3u);
  SetFlags(1, 0x01);  // held only: no press
  Frame({});
  EXPECT_EQ(M().firstSelection, 1);

  SetFlags(3, 0x10);
  Frame({});
  EXPECT_EQ(match_set::Toggle(set_), 0) << "toggle not enabled";
  match_set::ToggleEnabled(set_) = 1;
  Frame({});
  Frame({});
  Frame({});
  // Three flips from 0 give 1, 0, 1, with one event each.
  EXPECT_EQ(match_set::Toggle(set_), 1);
  EXPECT_EQ(Heard(32).size(), 3u);
}

TEST_F(FirstLanesTest, APlacementStartsTheCooldownAndARefusedOneCostsNothing) {
  Store<f32>(TypeParamTable::GetRecord(1, 2, 0) + unit_record::kCooldown, 0.375f);
  Frame({});
  Frame({2});
  // Cooling runs before the lane's button is handled, so a new cooldown keeps its full length on
  // the frame it starts.
  EXPECT_EQ(M().firstCooldown[2], 0.375f);
  EXPECT_EQ(M().overlay.firstAvailable[2], 0);
  Frame({});
  Frame({2});
  EXPECT_EQ(Spent(), kVariant0Cost) << "refused during the cooldown";
  EXPECT_EQ(M().firstCooldown[2], 0.125f) << "0.375 - 2 * 0.125";
  // This frame also releases the lane; without it the refused press would keep the lane blocked.
  Frame({});
  EXPECT_EQ(M().firstCooldown[2], 0.0f) << "not above the step: Zero";
  Frame({2});
  EXPECT_EQ(Spent(), 2 * kVariant0Cost);
}

}  // namespace
