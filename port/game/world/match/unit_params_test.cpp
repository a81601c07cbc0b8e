/*
 * Checks the record addresses and the placement test against the record tables and a loaded node
 * set. The first test compares address differences with the expected record sizes. PlacementTest
 * builds a state in which placement succeeds, so that a row of its table can spoil one condition
 * and show its effect alone. The rows share that one state, and the loop puts back what a row may
 * have changed.
 */
#include "port/game/world/match/unit_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "port/game/world/match/side_test_support.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

using match_test::SidesFixture;

TEST(UnitRecordsTest, RecordsComeInVariantPairsOfEachSidesSizesAndNothingElseIsARecord) {
  struct Row {
    u8 side;
    s32 kind;
    u32 size;
  };
  // Side 7 shows that the flag is tested for non-zero, not for 1: it must step by 48 for kind 2,
  // as side 1 does.
  for (Row r : {Row{1, 0, 68}, Row{1, 1, 44}, Row{1, 2, 48}, Row{1, 3, 44}, Row{0, 0, 72}, Row{0, 1, 36}, Row{0, 2, 44},
                Row{0, 3, 100}, Row{7, 2, 48}}) {
    const u32 first = TypeParamTable::GetRecord(r.side, r.kind, 0);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(TypeParamTable::GetRecord(r.side, r.kind, 1), first + r.size) << int{r.side} << "/" << r.kind;
  }
  EXPECT_EQ(TypeParamTable::GetRecord(0, 0, 0), RecordTableAddress(RecordTables().paramObjectKind0));
  EXPECT_EQ(TypeParamTable::GetRecord(1, 0, 0), RecordTableAddress(RecordTables().variantObjectKind0));
  // Each pair breaks one bound by one, and must give 0 for both sides.
  for (auto [kind, variant] : {std::pair{0, 2}, std::pair{0, -1}, std::pair{4, 0}, std::pair{-1, 0}}) {
    EXPECT_EQ(TypeParamTable::GetRecord(1, kind, variant), 0u) << kind << "/" << variant;
    EXPECT_EQ(TypeParamTable::GetRecord(0, kind, variant), 0u) << kind << "/" << variant;
  }
}

// Loads a set whose one child in list 2 is a kind-3 unit with room for 1, then opens the other
// conditions. The asserts stop the setup early if the loaded node isn't what the rows rely on.
class PlacementTest : public SidesFixture {
 protected:
  void SetUp() override {
    SidesFixture::SetUp();
    orv::testing::WorldFileFields f;
    f.nodes.push_back(TakerNode(1, 1, 0, 1));
    set_ = LoadSet(f);
    ASSERT_NE(set_, 0u);
    taker_ = TypeNodeSet::GetChild(set_, 2, 0);
    ASSERT_NE(taker_, 0u);
    ASSERT_EQ(Load<u8>(taker_ + match_unit::kKind), 3);
    ASSERT_EQ(Load<s32>(taker_ + match_unit::kCapacity), 1);
    match_set::SelectionCount(set_) = 1;
    for (u32 v : {0u, 1u}) {
      // Bits 0 to 3 set allow all four kinds in this variant.
      match_set::FirstVariantMask(set_, v) = 0x0F;
      match_set::SecondVariantMask(set_, v) = 0x0F;
    }
    // All 16 records get cost 5, so with the scale of 2 every unit costs 10 and the rows needn't
    // know the tables' own values.
    for (u8 side : {u8{0}, u8{1}}) {
      for (s32 kind = 0; kind < 4; ++kind) {
        for (s32 v = 0; v < 2; ++v) {
          Store<f32>(TypeParamTable::GetRecord(side, kind, v) + unit_record::kCost, 5.0f);
        }
      }
    }
    M().unitCostScale = 2.0f;
    M().firstMeter.value = 10.0f;  // exactly the scaled cost
    M().secondMeter.value = 10.0f;
  }
  u32 set_ = 0;
  u32 taker_ = 0;
};

TEST_F(PlacementTest, EachConditionRefusesOnItsOwn) {
  struct Row {
    const char* what;
    std::function<void()> change;
    u8 side;
    s32 kind;
    s32 variant;
    bool placed;
  };
  // The nearest f32 below 10 shows that the comparison has no tolerance, while an equal meter
  // passes.
  const f32 just_under = std::nextafter(10.0f, 0.0f);
  // Masks use bit n for kind n: 0x0D (1101) clears kind 1 alone and 0x0E (1110) kind 0. Several
  // rows expect true after a change, to show that one side's, kind's or variant's state doesn't
  // bind another.
  const std::vector<Row> rows = {
      {"first side, scaled cost equal to the meter", [] {}, 1, 0, 0, true},
      {"second side, scaled cost equal to the meter", [] {}, 0, 1, 1, true},
      {"first meter one step under the cost", [this, just_under] { M().firstMeter.value = just_under; }, 1, 0, 0,
       false},
      {"second meter one step under the cost", [this, just_under] { M().secondMeter.value = just_under; }, 0, 0, 0,
       false},
      {"variant 2, first side", [] {}, 1, 0, 2, false},
      {"variant 2, second side", [] {}, 0, 0, 2, false},
      {"variant -1", [] {}, 1, 0, -1, false},
      {"kind 4 is refused", [] {}, 1, 4, 0, false},
      {"kind -1 is refused", [] {}, 0, -1, 0, false},
      {"a cooldown of exactly zero", [this] { M().firstCooldown[2] = 0.0f; }, 1, 2, 0, true},
      {"a positive first cooldown", [this] { M().firstCooldown[2] = 0.01f; }, 1, 2, 0, false},
      {"a positive second cooldown", [this] { M().secondCooldown[2] = 0.01f; }, 0, 2, 0, false},
      {"the other kind's cooldown", [this] { M().firstCooldown[1] = 1.0f; }, 1, 2, 0, true},
      {"first mask bit clear", [this] { match_set::FirstVariantMask(set_, 1) = 0x0D; }, 1, 1, 1, false},
      {"first mask, the other variant", [this] { match_set::FirstVariantMask(set_, 1) = 0x0D; }, 1, 1, 0, true},
      {"second mask bit clear", [this] { match_set::SecondVariantMask(set_, 0) = 0x0E; }, 0, 0, 0, false},
      {"the first side's mask does not bind the second", [this] { match_set::FirstVariantMask(set_, 0) = 0; }, 0, 0, 0,
       true},
      {"no selection: first side refused", [this] { match_set::SelectionCount(set_) = 0; }, 1, 0, 0, false},
      {"no selection: second side unaffected", [this] { match_set::SelectionCount(set_) = 0; }, 0, 0, 0, true},
      {"block byte: second side refused", [this] { match_set::SecondBlocked(set_) = 1; }, 0, 0, 0, false},
      {"block byte: first side unaffected", [this] { match_set::SecondBlocked(set_) = 1; }, 1, 0, 0, true},
      {"match not running", [this] { match_set::ResultState(set_) = 2; }, 1, 0, 0, false},
      {"no node set", [this] { M().nodeSet = 0; }, 0, 0, 0, false},
      {"kind 3 with room", [] {}, 0, 3, 0, true},
      {"kind 3, every taker full", [this] { Store<s32>(taker_ + match_unit::kOccupancy, 1); }, 0, 3, 0, false},
      {"kind 3, no taker", [this] { Store<u8>(taker_ + match_unit::kKind, 2); }, 0, 3, 0, false},
      {"kind 3, first side needs no taker", [this] { Store<s32>(taker_ + match_unit::kOccupancy, 1); }, 1, 3, 0, true},
  };
  for (const Row& r : rows) {
    // MatchMode is copied whole, which brings back meters, cooldowns and the nodeSet handle; masks
    // and occupancy are reached through the set or the taker and need their own copies.
    const MatchMode saved = M();
    const u8 mask_bytes[4] = {match_set::FirstVariantMask(set_, 0), match_set::FirstVariantMask(set_, 1),
                              match_set::SecondVariantMask(set_, 0), match_set::SecondVariantMask(set_, 1)};
    const s32 occupancy = Load<s32>(taker_ + match_unit::kOccupancy);
    r.change();
    EXPECT_EQ(MatchMode::CanPlaceUnit(mode_, r.side, r.kind, r.variant), r.placed) << r.what;
    M() = saved;
    match_set::FirstVariantMask(set_, 0) = mask_bytes[0];
    match_set::FirstVariantMask(set_, 1) = mask_bytes[1];
    match_set::SecondVariantMask(set_, 0) = mask_bytes[2];
    match_set::SecondVariantMask(set_, 1) = mask_bytes[3];
    // These go back to the constants the rows start from, not to saved values, so a changed setup
    // must be matched here.
    match_set::SelectionCount(set_) = 1;
    match_set::SecondBlocked(set_) = 0;
    match_set::ResultState(set_) = 1;
    Store<s32>(taker_ + match_unit::kOccupancy, occupancy);
    Store<u8>(taker_ + match_unit::kKind, 3);
  }
}

}  // namespace
