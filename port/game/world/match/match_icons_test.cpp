/*
 * Checks DrawNodeIcons through the sprites it draws and the redraw request it leaves in the mode.
 * The fixture supplies a mode and a node set; the helpers here put markers in row 0 and icons in
 * row 1, and each test then changes the state and draws again. Cases that look at sprites read
 * them back from the drawing calls, while the redraw test reads backgroundDirty and countdown
 * directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "port/game/core/maths/packed_colour.h"
#include "port/game/script/scene/slot_record.h"
#include "port/game/world/match/match_draw_test_support.h"

namespace {

using match_draw_test::SpriteFixture;

// These repeat the ramp colours of match_icons.cpp, which keeps its own in an unnamed namespace;
// both sets must change together.
constexpr u32 kGreen = 0xFF40FF40;
constexpr u32 kYellow = 0xFFFFFF00;
constexpr u32 kRed = 0xFFC80000;

class NodeIconsTest : public SpriteFixture {
 protected:
  // A turn of 0.5 gives the angles easily told apart, and a ramp scale of 2 stretches each half of
  // the fill range to a whole blend around the centre of 0.5.
  void SetUp() override {
    SpriteFixture::SetUp();
    MatchDrawTuning& k = GetMatchDrawTuning();
    k.iconTurn = 0.5f;
    k.iconRampScale = 2.0f;
    Capacity(10.0f);
  }
  // Writes settings word 3, the same float that OwnCapacity reads, so the offset of 12 bytes must
  // match there.
  void Capacity(f32 cap) { Store<f32>(set_ + offsetof(TypeNodeSet, settings) + 12, cap); }
  void Stored(f32 amount) { match_set::StoredAmount(set_) = amount; }
  // The link is a marker's guest address, or 0 for an icon without one. Nodes join row 1 in the
  // order of the calls, which the redraw test relies on to find its entry icon by index.
  u32 Icon(u8 kind, u32 link = 0, f32 angle = 0.0f) {
    const u32 node = Item(1, 4.0f, 5.0f);
    Store<u8>(node + match_item::kShape, kind);
    Store<u32>(node + match_item::kLink, link);
    Store<f32>(node + match_item::kAngle, angle);
    return node;
  }
  u32 Marker(u8 facing) {
    const u32 marker = Item(0);
    Store<u8>(marker + offsetof(SpawnMarker, facing), facing);
    return marker;
  }
};

TEST_F(NodeIconsTest, TheFillIconRampsGreenToYellowToRedAroundTheCentre) {
  Icon(1);
  struct Case {
    const char* name;
    f32 capacity;
    f32 stored;
    u32 colour;
  };
  // Over full, 40 / 10 gives 4, which is cut to 1; (1 - 0.5) * 2 is then 1, the red end of the
  // ramp.
  const Case cases[] = {
      {"empty", 10.0f, 0.0f, kGreen},
      {"a quarter", 10.0f, 2.5f, LerpPackedColour(kGreen, kYellow, 0.5f)},
      {"exactly the centre", 10.0f, 5.0f, kYellow},
      {"just past the centre", 10.0f, 5.5f, LerpPackedColour(kYellow, kRed, (0.55f - 0.5f) * 2.0f)},
      {"over full is capped", 10.0f, 40.0f, kRed},
      {"no capacity and no default", 0.0f, 5.0f, kGreen},
  };
  for (const Case& c : cases) {
    Capacity(c.capacity);
    Stored(c.stored);
    const auto drawn = Drawing([&] { MatchMode::DrawNodeIcons(mode_, 1); });
    ASSERT_EQ(drawn.size(), 1u) << c.name;
    EXPECT_EQ(drawn[0].sprite, 30u) << c.name;
    EXPECT_EQ(drawn[0].colour, c.colour) << c.name;
  }
}

TEST_F(NodeIconsTest, EntryIconsFollowTheFirstSelectionAndTurnByTheirLinksFacing) {
  const u32 a = Marker(1);
  const u32 b = Marker(0);
  Icon(0, a);
  Icon(0, b);
  Icon(2, a);  // no icon
  Icon(7, a);  // no icon
  M().firstSelection = 0;
  auto drawn = Drawing([&] { MatchMode::DrawNodeIcons(mode_, 1); });
  ASSERT_EQ(drawn.size(), 2u);
  // Page order: sprite 32's page came first.
  EXPECT_EQ(drawn[0].sprite, 32u) << "the icon of the selected entry";
  EXPECT_FLOAT_EQ(drawn[0].sinScale, std::sin(0.5f));
  EXPECT_EQ(drawn[1].sprite, 31u);
  EXPECT_FLOAT_EQ(drawn[1].sinScale, std::sin(-0.5f));
  // The first marker's facing of 1 now turns its icon by -0.5 instead of 0.5. Selecting index 1
  // moves the highlight to the second icon, so the one drawn with sprite 31 is the first.
  NodeSet(set_).flipFacing = 1;
  M().firstSelection = 1;
  drawn = Drawing([&] { MatchMode::DrawNodeIcons(mode_, 1); });
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].sprite, 31u);
  EXPECT_FLOAT_EQ(drawn[0].sinScale, std::sin(-0.5f)) << "the flipped set inverts the facing";
  EXPECT_EQ(drawn[1].sprite, 32u);
  M().firstSelection = 5;  // out of range: no entry
  drawn = Drawing([&] { MatchMode::DrawNodeIcons(mode_, 1); });
  for (const auto& d : drawn) {
    EXPECT_EQ(d.sprite, 31u);
  }
}

TEST_F(NodeIconsTest, AChangeAsksForOneRedrawAndTheCountdownHoldsBackTheNext) {
  Icon(1);
  Icon(0, Marker(0));
  // Kind 3 is skipped by the drawing, so it must neither cause a change nor disturb the other two
  // icons.
  Icon(3);
  Stored(2.0f);
  MatchMode::DrawNodeIcons(mode_, 1);  // the background pass records the look
  MatchMode::DrawNodeIcons(mode_, 0);
  EXPECT_EQ(M().backgroundDirty, 0u) << "nothing changed";

  // The recorded fill is 2 / 10 = 0.2 and the new one 0.3, so this frame pass sees a difference
  // but leaves 0.2 in the cache.
  Stored(3.0f);
  MatchMode::DrawNodeIcons(mode_, 0);
  EXPECT_EQ(M().backgroundDirty, 1u);
  EXPECT_EQ(f32{M().countdown}, 0.5f) << "restarted at the centre factor";

  M().backgroundDirty = 0;
  MatchMode::DrawNodeIcons(mode_, 0);
  EXPECT_EQ(M().backgroundDirty, 0u) << "held back while the countdown runs";
  // DrawNodeIcons does not count down by itself, so the test ends the wait by hand. The cache
  // still holds 0.2, which is why the old change is reported now.
  M().countdown = 0.0f;
  MatchMode::DrawNodeIcons(mode_, 0);
  EXPECT_EQ(M().backgroundDirty, 1u) << "the same change after the countdown ran out";

  // A turned entry icon is a change too; the background pass ends it.
  MatchMode::DrawNodeIcons(mode_, 1);
  M().backgroundDirty = 0;
  M().countdown = 0.0f;
  // Child 1 of row 1 is the entry icon, the second one made. Its turned angle goes from -0.5 to
  // 0.5, while the fill icon already matches the background pass just run.
  Store<f32>(TypeNodeSet::GetChild(set_, 1, 1) + match_item::kAngle, 1.0f);
  MatchMode::DrawNodeIcons(mode_, 0);
  EXPECT_EQ(M().backgroundDirty, 1u);
}

TEST_F(NodeIconsTest, MarkersComeFromTheBoardsCellsAndTheSecondSidesTargetSelectsOne) {
  // The slot record's "rows" are the set's columns: two of them, 3 and 2
  // cells; cell 4 (column 1, second cell) is a category-1 cell. The writer
  // puts the column's position at +4 and the cell's at +8: the drawing's x
  // and y.
  TypeNodeSet& s = NodeSet(set_);
  s.grid.columns = 2;
  s.grid.rows = 3;
  s.grid.oddColumnRows = 2;
  // The low two bits of 0x05 are 1, which makes cell 4 the category-1 cell.
  Categories({0, 0, 0, 0, 0x05});
  image_.FloatAt(kBoardRowSpacing, 10.0f);
  image_.FloatAt(kBoardRowOrigin, 100.0f);
  image_.FloatAt(kBoardEvenRowOffset, 0.5f);
  for (u32 i = 0; i < 4; ++i) {
    Store<u8>(kBoardCategoryTable + i, static_cast<u8>(i));
  }
  SlotRecord::Build(&M().slotRecord, set_);
  M().secondAim.targetMark = 1;
  M().secondAim.hoveredCell = 4;
  struct Case {
    const char* name;
    s32 second_slot;
    u32 colour;
  };
  // The target mark and hovered cell are the same in both cases. Only the slot differs: -1 makes
  // the drawing ignore the second side's aim, so the marker keeps its plain white.
  for (const Case& c : {Case{"no second side", -1, 0xFFFFFFFF}, Case{"the second side's target", 0, 0xFFFF4040}}) {
    M().secondSlot = c.second_slot;
    tol::system::ScopedCallLog log;
    MatchMode::DrawNodeIcons(mode_, 0);
    const auto drawn = Parse(log.calls());
    // No row-1 icons are made in this test, so the single sprite is the marker.
    ASSERT_EQ(drawn.size(), 1u) << c.name;
    EXPECT_EQ(drawn[0].sprite, 28u) << c.name;
    EXPECT_EQ(drawn[0].x, 110.0f) << c.name;
    EXPECT_EQ(drawn[0].y, 2.0f) << c.name;
    EXPECT_EQ(drawn[0].colour, c.colour) << c.name;
  }
}

}  // namespace
