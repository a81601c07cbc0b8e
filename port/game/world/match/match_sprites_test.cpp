/*
 * Checks which sprites the emit methods draw, with what colour, scale, direction and layer, and in
 * which order. Tests fill rows of a small node set through the fixture, set round tuning values so
 * that results can be worked out by hand, and run one method inside Drawing, which returns the
 * sprites drawn. DrawDiscs bypasses the sprite queue, so its test reads the call log and the
 * recorded graphics calls instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "port/game/core/options/options_record.h"
#include "port/game/world/match/match_draw_test_support.h"

namespace {

using match_draw_test::SpriteFixture;

// Tuning and unit builder for the tests of units and halos; the row 3 tests build on it too.
class ItemSpritesTest : public SpriteFixture {
 protected:
  void SetUp() override {
    SpriteFixture::SetUp();
    SideTuning& t = GetSideTuning();
    // With 2 and 3 the halo formula is the plain smooth step, and a definition value of 10 gives a
    // diameter of 20.
    t.diameterFactor = 2.0f;
    t.smoothStepA = 3.0f;
    MatchDrawTuning& k = GetMatchDrawTuning();
    k.haloGrowthRate = 2.0f;
    k.haloGrowthOffset = 0.5f;
    k.unitVertexScale = 4.0f;
    k.appearRate = 4.0f;
    k.appearA = 2.0f;
    k.appearB = 3.0f;
    k.appearC = 2.0f;
    k.pulseRate = 1.0f;
    k.pulseAmplitude = 0.25f;
    // Kind k, side s: sprite 14 + 2k + s, its highlight 20 + 2k + s.
    for (u32 i = 0; i < 8; ++i) {
      // The two ranges overlap: 20 and 21 are kind 3's normal sprites and kind 0's highlights, so
      // a test that mixes these kinds cannot tell them apart by sprite number alone.
      k.unitSpriteA[i] = static_cast<u8>(14 + i);
      k.unitSpriteB[i] = static_cast<u8>(20 + i);
    }
  }
  // Builds a grown or growing unit in row 2. The direction (0.6, 0.8) has length 1, so a drawn
  // sine or cosine shows the scale directly, and the vertex source 0.25 becomes 1 under the unit
  // scale of 4. The definition is left to the caller, and halos need one.
  u32 Unit(u8 kind, u8 side, f32 growth, f32 highlight = 0.0f) {
    const u32 unit = Item(2, 100.0f + static_cast<f32>(rows_[2].size()), 50.0f);
    Store<u8>(unit + match_item::kKind, kind);
    Store<u8>(unit + match_item::kSide, side);
    Store<f32>(unit + match_item::kGrowth, growth);
    Store<f32>(unit + match_item::kHighlight, highlight);
    Store<f32>(unit + match_item::kDirX, 0.6f);
    Store<f32>(unit + match_item::kDirY, 0.8f);
    Store<f32>(unit + match_item::kVertexSource, 0.25f);
    return unit;
  }
};

TEST_F(ItemSpritesTest, HalosGrowWithTheUnitAndKindTwoTakesTheSmoothStep) {
  const u32 radius = image_.Floats({10.0f});
  const u32 plain = Unit(0, 0, 1.0f);
  const u32 one = Unit(1, 0, 1.0f);
  const u32 two = Unit(2, 1, 1.0f);
  const u32 young = Unit(1, 0, 0.1f);  // 0.1 x 2 - 0.5 is below zero
  // Kind 0 gets a definition as well, so that its missing halo can come only from its kind.
  for (u32 u : {plain, one, two, young}) {
    Store<u32>(u + match_item::kDefinition, radius);
  }
  Store<f32>(two + match_item::kHalo, 0.5f);
  const auto drawn = Drawing([&] { MatchMode::EmitUnitHalos(mode_); });
  ASSERT_EQ(drawn.size(), 3u) << "kind 0 has no halo";
  // Kind 1: diameter 20 x growth term 1.5.
  EXPECT_EQ(drawn[0].sprite, 33u);
  EXPECT_EQ(drawn[0].layer, 2u);
  EXPECT_FLOAT_EQ(drawn[0].cosScale, 0.8f * 30.0f) << "the facing vector, scaled";
  EXPECT_FLOAT_EQ(drawn[0].sinScale, 0.6f * 30.0f);
  EXPECT_EQ(drawn[0].colour, 0xD2FFFFFFu);
  EXPECT_EQ(drawn[0].vertexParam, 1.0f);
  // The young kind-1 unit: a zero growth term.
  EXPECT_EQ(drawn[1].sprite, 33u);
  EXPECT_EQ(drawn[1].cosScale, 0.0f);
  // Kind 2: 20 x (0.5 x (0.5 x (3 - 2 x 0.5))) = 10, times 1.5.
  EXPECT_EQ(drawn[2].sprite, 34u);
  EXPECT_FLOAT_EQ(drawn[2].cosScale, 0.8f * 15.0f);
}

TEST_F(ItemSpritesTest, TheAppearCurveAndThePulseSetTheUnitsScale) {
  struct Case {
    const char* name;
    u8 kind;
    f32 growth;
    f32 highlight;
    f32 scale;
  };
  // scale = t x ((2t - 3) t + 2); kinds 1 and 2 run the curve four times as
  // fast, capped at 1.
  const Case cases[] = {
      {"grown", 3, 1.0f, 0.0f, 1.0f},
      {"kind 3 half grown", 3, 0.5f, 0.0f, 0.5f},
      {"kind 1 half grown is capped", 1, 0.5f, 0.0f, 1.0f},
      {"kind 2 at an eighth", 2, 0.125f, 0.0f, 0.5f},
      {"a pulse adds highlight x sin x amplitude", 3, 1.0f, 0.5f, 1.125f},
  };
  M().playTime = 1.57079637f;  // sin = 1
  for (const Case& c : cases) {
    // Leaves one unit per case; otherwise the first sprite drawn would still be that of an earlier
    // case.
    rows_[2].clear();
    Unit(c.kind, 0, c.growth, c.highlight);
    const auto drawn = Drawing([&] { MatchMode::EmitUnitSprites(mode_); });
    // The pulse case draws an overlay after its main sprite, so the count may be above one. Its
    // main scale is 1 + 0.5 x 1 x 0.25 = 1.125.
    ASSERT_GE(drawn.size(), 1u) << c.name;
    // Kinds other than 0 stand upright: the scale is the cosine's length.
    EXPECT_FLOAT_EQ(drawn[0].cosScale, c.scale) << c.name;
    EXPECT_EQ(drawn[0].vertexParam, 1.0f) << c.name;
  }
}

TEST_F(ItemSpritesTest, AHighlightLaysItsSpriteOverTheUnitOrReplacesIt) {
  // Kind 1, side 1 is entry 3, with sprites 17 and 23; kind 2, side 0 is entry 4, with 18 and 24.
  // The first is half highlighted and shows both sprites, the second fully and shows 24 alone.
  Unit(1, 1, 1.0f, 0.5f);
  Unit(2, 0, 1.0f, 1.0f);
  GetMatchDrawTuning().unitSpriteA[6] = 255;  // kind 3, side 0: none
  GetMatchDrawTuning().unitSpriteB[6] = 30;
  Unit(3, 0, 1.0f, 0.5f);
  const auto drawn = Drawing([&] { MatchMode::EmitUnitSprites(mode_); });
  ASSERT_EQ(drawn.size(), 3u) << "a unit without a normal sprite draws nothing, not even its highlight";
  // Layer 0 first: both units' main sprites, then layer 1's overlay.
  EXPECT_EQ(drawn[0].sprite, 17u);
  EXPECT_EQ(drawn[0].colour, 0xFFFFFFFFu);
  EXPECT_EQ(drawn[1].sprite, 24u) << "a full highlight shows only the highlight sprite";
  EXPECT_EQ(drawn[1].layer, 0u);
  EXPECT_EQ(drawn[2].sprite, 23u);
  EXPECT_EQ(drawn[2].layer, 1u);
  EXPECT_EQ(drawn[2].colour, 0x7FFFFFFFu) << "alpha 0.5 x 255, truncated";
}

TEST_F(ItemSpritesTest, TheRotatedLayoutTurnsUnitsAQuarter) {
  // Kind 1 ignores its stored direction and turns from upright (0, 1) to (-1, 0). Kind 0 turns its
  // own (0.6, 0.8) to (-0.8, 0.6). Both are fully grown without highlight, so the scale is 1 and
  // the drawn values are the bare direction.
  match_set::RotatedLayout(set_) = 1;
  Unit(1, 0, 1.0f);
  Unit(0, 0, 1.0f);
  const auto drawn = Drawing([&] { MatchMode::EmitUnitSprites(mode_); });
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].sinScale, -1.0f);
  EXPECT_EQ(drawn[0].cosScale, 0.0f);
  EXPECT_NEAR(drawn[1].sinScale, -0.8f, 1e-5f);
  EXPECT_NEAR(drawn[1].cosScale, 0.6f, 1e-5f);
}

TEST_F(ItemSpritesTest, UnitsOutsideTheTablesOrWithoutSpritesDrawNothing) {
  Unit(4, 0, 1.0f);  // index 8
  // Kind 0, side 0 asks for sprite 14, whose table entry is now empty, so this unit passes the
  // index check and is dropped only when queued.
  M().sprites[14] = 0;
  Unit(0, 0, 1.0f);
  GetMatchDrawTuning().unitSpriteA[1] = 40;  // past the sprite table
  Unit(0, 1, 1.0f);
  EXPECT_TRUE(Drawing([&] { MatchMode::EmitUnitSprites(mode_); }).empty());
}

// Adds a builder for row 3 items to the unit tuning, which these items do not use.
class Row3SpritesTest : public ItemSpritesTest {
 protected:
  // Both opacities are 1, so alpha depends on the fade and wave alone. Unlike a unit's, the vertex
  // source 0.25 is drawn unscaled. Angle 0 and the direction (0.6, 0.8) differ, which shows which
  // of the two a kind follows.
  u32 Row3(u8 kind, u8 side) {
    const u32 item = Item(3, 10.0f, 20.0f);
    Store<u8>(item + match_item::kKind, kind);
    Store<u8>(item + match_item::kSide, side);
    Store<f32>(item + match_item::kOpacityA, 1.0f);
    Store<f32>(item + match_item::kOpacityB, 1.0f);
    Store<f32>(item + match_item::kVertexSource, 0.25f);
    Store<f32>(item + match_item::kAngle, 0.0f);
    Store<f32>(item + match_item::kDirX, 0.6f);
    Store<f32>(item + match_item::kDirY, 0.8f);
    return item;
  }
};

TEST_F(Row3SpritesTest, TheWaveScalesAndFadesKindTwo) {
  MatchDrawTuning& k = GetMatchDrawTuning();
  // A rate of pi makes w = 1 half a turn, where the cosine is -1 and the wave's growth is
  // greatest.
  k.waveRate = 3.14159274f;
  k.waveScale = 0.5f;
  k.waveVertexScale = 0.5f;
  Store<f32>(Row3(2, 0) + match_item::kWave, 1.0f);  // cos = -1
  Store<f32>(Row3(2, 1) + match_item::kWave, 0.0f);  // cos = 1
  const auto drawn = Drawing([&] { MatchMode::EmitCategory3Sprites(mode_); });
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].sprite, 6u);
  EXPECT_EQ(drawn[0].layer, 2u);
  EXPECT_FLOAT_EQ(drawn[0].cosScale, 0.8f * 1.5f) << "0.5 x 2 x 0.5 + 1";
  EXPECT_EQ(drawn[0].colour, 0xFFFFFFFFu) << "2 x 0.5 x 255";
  EXPECT_EQ(drawn[0].vertexParam, 0.25f) << "the wave's vertex value is below the item's";
  // At w = 0 the growth is nil and the scale 1. The alpha is 1 x 0.5 x 255, truncated to 0x7F, and
  // the vertex value (1 - 0) x 0.5 is above the item's 0.25 and replaces it.
  EXPECT_EQ(drawn[1].sprite, 7u);
  EXPECT_FLOAT_EQ(drawn[1].cosScale, 0.8f);
  EXPECT_EQ(drawn[1].colour, 0x7FFFFFFFu);
  EXPECT_EQ(drawn[1].vertexParam, 0.5f);
}

TEST_F(Row3SpritesTest, TheUprightSwitchChoosesTheUprightSpriteAndTheLayoutDirection) {
  Store<f32>(Row3(0, 1) + match_item::kFade, 0.5f);
  Row3(3, 0);
  Row3(5, 0);  // past kind 3: nothing
  // Upright flag and rotated layout are switched together, so the second pass checks the sprite
  // choice and the direction at once.
  for (u8 upright : {u8{0}, u8{1}}) {
    UprightSpritesFlag() = upright;
    match_set::RotatedLayout(set_) = upright;
    const auto drawn = Drawing([&] { MatchMode::EmitCategory3Sprites(mode_); });
    ASSERT_EQ(drawn.size(), 2u);
    // Kind 0 has sprites 0 to 2 and kind 3 has 9 to 11. Side 1 takes the second of its three, side
    // 0 the first, and the upright switch the third for either side.
    EXPECT_EQ(drawn[0].sprite, upright ? 2u : 1u);
    EXPECT_EQ(drawn[1].sprite, upright ? 11u : 9u);
    EXPECT_EQ(drawn[0].colour, 0x7FFFFFFFu) << "half faded";
    EXPECT_EQ(drawn[1].sinScale, upright ? -1.0f : 0.0f);
    EXPECT_EQ(drawn[1].cosScale, upright ? 0.0f : 1.0f) << "angle 0, or the rotated layout's quarter turn";
  }
}

TEST_F(ItemSpritesTest, AlphaIsTheLowByteOfATruncatedSaturatedProduct) {
  // A scale of 1 lets the raw product reach the conversion unchanged.
  GetMatchDrawTuning().alphaScale = 1.0f;
  struct Case {
    f32 product;
    u32 colour;
  };
  // 256 is 0x100, with a low byte of 0; 300 is 0x12C, which leaves 0x2C; -1.5 truncates to -1,
  // whose low byte is 0xFF. NaN has to convert to a number with a low byte of 0.
  const Case cases[] = {
      {256.0f, 0x00FFFFFF},
      {300.0f, 0x2CFFFFFF},
      {-1.5f, 0xFFFFFFFF},
      {std::numeric_limits<f32>::quiet_NaN(), 0x00FFFFFF},
  };
  for (const Case& c : cases) {
    const u32 item = Item(4, 5.0f, 6.0f);
    Store<f32>(item + match_item::kAlphaA, 1.0f);
    Store<f32>(item + match_item::kAlphaB, c.product);
    // The row already holds the new item here, so the first gets side 1, the second side 0, and so
    // on in turn.
    Store<u8>(item + match_item::kSide, static_cast<u8>(rows_[4].size() % 2));
  }
  const auto drawn = Drawing([&] { MatchMode::EmitCategory4Sprites(mode_); });
  ASSERT_EQ(drawn.size(), 4u);
  // Side 1 (sprite 13) items come first only by page order; match by sprite.
  std::vector<u32> by_item;
  for (u32 i = 0; i < 4; ++i) {
    // Repeats the side rule above: item 0 has side 1 and sprite 13. The products 256 and NaN share
    // a colour but fall on different sides, so the sprite tells them apart.
    const u32 sprite = (i + 1) % 2 == 0 ? 12u : 13u;
    for (const auto& d : drawn) {
      if (d.sprite == sprite && d.colour == cases[i].colour) {
        by_item.push_back(i);
        break;
      }
    }
  }
  EXPECT_EQ(by_item.size(), 4u) << "every product gives its alpha on its side's sprite";
  EXPECT_EQ(drawn[0].cosScale, 1.0f);
  EXPECT_EQ(drawn[0].vertexParam, 0.0f);
}

class MarkerSpritesTest : public SpriteFixture {};

TEST_F(MarkerSpritesTest, MarkersAreColouredByGroupSelectionAndCategoryAndEachGroupIsFlushed) {
  // Five cells have a category byte, so cell 9 in the last group lies outside them. The empty
  // third group must not keep the fourth from being drawn.
  Categories({0, 1, 2, 3, 0x0D});
  Markers({{{0, 1.0f, 2.0f}}, {{1, 3.0f, 4.0f}, {2, 5.0f, 6.0f}}, {}, {{3, 7.0f, 8.0f}, {4, 9.0f, 10.0f}, {9, 0, 0}}});
  const auto drawn = Drawing([&] { MatchMode::EmitMarkerSprites(mode_, 2, 0); });
  ASSERT_EQ(drawn.size(), 6u);
  // Group 0, then group 1 (cells 1 and 2), then group 3.
  EXPECT_EQ(drawn[0].sprite, 29u);
  EXPECT_EQ(drawn[0].layer, 1u);
  EXPECT_EQ(drawn[0].colour, 0x80FFFFFFu);
  EXPECT_EQ(drawn[0].x, 1.0f) << "x is the entry's +4";
  EXPECT_EQ(drawn[0].y, 2.0f) << "y is the entry's +8";
  EXPECT_EQ(drawn[0].sinScale, -1.0f);
  EXPECT_EQ(drawn[1].sprite, 28u);
  EXPECT_EQ(drawn[1].colour, 0xFFFFFFFFu);
  EXPECT_EQ(drawn[2].sprite, 29u);
  EXPECT_EQ(drawn[2].colour, 0xFF40FF40u) << "the selected cell";
  EXPECT_EQ(drawn[3].sprite, 27u) << "category 3";
  // A layer 0 sprite following layer 1 sprites shows that group 1 was flushed before group 3 was
  // queued.
  EXPECT_EQ(drawn[3].layer, 0u);
  EXPECT_EQ(drawn[4].sprite, 27u) << "cell 9 lies past the set's cells: category 0";
  EXPECT_EQ(drawn[4].x, 0.0f);
  EXPECT_EQ(drawn[5].sprite, 28u) << "0x0D masked to category 1, drawn in layer 1 after layer 0";
  EXPECT_EQ(drawn[5].x, 9.0f);

  const auto alternate = Drawing([&] { MatchMode::EmitMarkerSprites(mode_, 2, 1); });
  ASSERT_EQ(alternate.size(), 6u);
  EXPECT_EQ(alternate[2].colour, 0xFFFF4040u);
  const auto none = Drawing([&] { MatchMode::EmitMarkerSprites(mode_, -1, 0); });
  // Starts at 1 because the group 0 marker keeps its half-transparent colour whatever is selected.
  for (u32 i = 1; i < none.size(); ++i) {
    EXPECT_EQ(none[i].colour, 0xFFFFFFFFu) << "nothing selected: marker " << i;
  }
}

TEST_F(MarkerSpritesTest, DiscsDarkenUnderShapeTwoItemsWithTheDarkeningBlend) {
  SideTuning& t = GetSideTuning();
  t.diameterFactor = 2.0f;
  const u32 disc = Item(1, 50.0f, 60.0f);
  Store<u8>(disc + match_item::kShape, 2);
  Store<f32>(disc + match_item::kRadius, 5.0f);
  Store<f32>(disc + match_item::kIntensity, 0.5f);
  const u32 other = Item(1, 0.0f, 0.0f);
  Store<u8>(other + match_item::kShape, 1);
  const u32 dark = Item(1, 1.0f, 1.0f);
  Store<u8>(dark + match_item::kShape, 2);

  // Switched off: no flush, no blend change.
  tol::system::ScopedCallLog off;
  // Discs are still switched off here, and DrawDiscs has to return before its first flush.
  GpuRecorder::Get().ClearCalls();
  MatchMode::DrawDiscs(mode_);
  EXPECT_TRUE(off.calls().empty());

  match_set::DiscsEnabled(set_) = 1;
  // Sets a known blend, different from the darkening one, so that its return can be seen. The
  // recorder is cleared afterwards, which keeps this call out of the counts below.
  SpriteBatch::SetBlendMode(3, 3, 0, 0);
  GpuRecorder::Get().ClearCalls();
  tol::system::ScopedCallLog log;
  MatchMode::DrawDiscs(mode_);
  const auto rects = Lines(DrawnCalls(log.calls()), "SpriteBatch::DrawTexturedRectangle");
  ASSERT_EQ(rects.size(), 2u) << "only shape-2 items";
  // The corner is 50 - 5 and 60 - 5, the size 5 x 2, and the grey 0.5 x 255 truncated to 0x7F.
  EXPECT_EQ(rects[0], "SpriteBatch::DrawTexturedRectangle 45 55 10 10 0 0 1 1 FF7F7F7F");
  EXPECT_NE(rects[1].find("FF000000"), std::string::npos) << "intensity 0 leaves the destination";
  const auto src = GpuRecorder::Get().CallsNamed("GpuSetSrcBlend");
  const auto dst = GpuRecorder::Get().CallsNamed("GpuSetDestBlend");
  // One change sets the darkening blend and one restores the old; the discs themselves add none.
  ASSERT_EQ(dst.size(), 2u);
  EXPECT_EQ(dst[0].args[1], 5u) << "destination x (1 - source colour)";
  EXPECT_EQ(dst[1].args[1], 1u) << "the remembered additive blend comes back";
  EXPECT_EQ(GetSpriteBatch().blendKey[0], 3u);
}

}  // namespace
