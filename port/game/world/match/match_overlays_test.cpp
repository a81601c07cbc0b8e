/*
 * Checks the overlays and the aim cursor by what they send: sprite batch calls are read from a
 * scoped call log and blend values from the GPU recorder. Each test fills the tuning records and
 * the mode or cursor block, runs one draw, and compares the recorded text or sprites. Where blend
 * calls are compared, the recorder is cleared after the setup, because choosing a starting blend
 * records calls too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/world/match/match_draw_test_support.h"

namespace {

using match_draw_test::SpriteFixture;

// Sets the two half widths to 0.5 and 1, so a marker's first point lies half its size left of the
// centre.
class OverlaysTest : public SpriteFixture {
 protected:
  void SetUp() override {
    SpriteFixture::SetUp();
    MatchDrawTuning& k = GetMatchDrawTuning();
    k.hexTopHalfWidth = 0.5f;
    k.hexMidHalfWidth = 1.0f;
  }
  static std::vector<std::string> BlendCalls() {
    std::vector<std::string> out;
    for (const GpuCall& c : GpuRecorder::Get().calls()) {
      if (c.name.find("Blend") != std::string::npos) {
        // The device is the first argument of these calls, so args[1] is the blend value.
        out.push_back(c.name + " " + std::to_string(c.args[1]));
      }
    }
    return out;
  }
};

TEST_F(OverlaysTest, TheLetterboxFadesTheBorderBandAndBlacksOutTheRest) {
  M().content[0] = 10.0f;
  M().content[1] = 20.0f;
  M().content[2] = 100.0f;
  M().content[3] = 50.0f;
  M().borderX = 5.0f;
  M().borderY = 4.0f;
  M().screenRect[2] = 200.0f;
  M().screenRect[3] = 100.0f;
  // Gives the cache a known key that differs from the letterbox's, so that both the selection and
  // the restore have to send their values.
  SpriteBatch::SetBlendMode(0, 3, 0, 1);
  GpuRecorder::Get().ClearCalls();
  tol::system::ScopedCallLog log;
  MatchMode::DrawLetterbox(mode_);
  const auto strips = Lines(DrawnCalls(log.calls()), "SpriteBatch::DrawStrip10");
  ASSERT_EQ(strips.size(), 2u);
  // Pairs of inner and outer points: 10 - 5 = 5 and 20 - 4 = 16 at the top left, 10 + 100 + 5 =
  // 115 and 20 + 50 + 4 = 74 at the bottom right.
  EXPECT_EQ(strips[0],
            "SpriteBatch::DrawStrip10 (10 20 FFFFFFFF) (5 16 00000000) (110 20 FFFFFFFF) (115 16 00000000) "
            "(110 70 FFFFFFFF) (115 74 00000000) (10 70 FFFFFFFF) (5 74 00000000) (10 20 FFFFFFFF) (5 16 00000000)");
  // The outer points are the same as in the first strip; the screen's corners have taken the place
  // of the inner ones.
  EXPECT_EQ(strips[1],
            "SpriteBatch::DrawStrip10 (0 0 00000000) (5 16 00000000) (200 0 00000000) (115 16 00000000) "
            "(200 100 00000000) (115 74 00000000) (0 100 00000000) (5 74 00000000) (0 0 00000000) (5 16 00000000)");
  EXPECT_EQ(BlendCalls(),
            (std::vector<std::string>{"GpuSetSrcBlend 0", "GpuSetDestBlend 4", "GpuSetSrcBlendAlpha 0",
                                      "GpuSetDestBlendAlpha 6", "GpuSetBlendOp 0", "GpuSetBlendOpAlpha 0",
                                      // The remembered key again.
                                      "GpuSetSrcBlend 6", "GpuSetDestBlend 7", "GpuSetSrcBlendAlpha 1",
                                      "GpuSetDestBlendAlpha 1", "GpuSetBlendOp 0", "GpuSetBlendOpAlpha 3"}));
}

// The remembered key equals the fixed key here, so the restore at the end of each draw is silent
// as well.
TEST_F(OverlaysTest, NoBlendValueIsSentWhenTheKeyIsAlreadyCached) {
  SpriteBatch::SetBlendMode(2, 2, 0, 0);
  GpuRecorder::Get().ClearCalls();
  MatchMode::DrawLetterbox(mode_);
  EXPECT_TRUE(BlendCalls().empty());
  SpriteBatch::SetBlendMode(8, 5, 0, 0);
  GpuRecorder::Get().ClearCalls();
  MatchMode::FillViewportByAlpha(mode_);
  EXPECT_TRUE(BlendCalls().empty());
}

TEST_F(OverlaysTest, TheAlphaFillDrawsTheViewportInPixelsAndComesBackToDesignSpace) {
  for (u32 i = 0; i < 4; ++i) {
    M().viewport[i] = 10.0f * static_cast<f32>(i + 1);
  }
  for (u32 i = 0; i < 16; ++i) {
    // Indices 0, 5, 10 and 15 are the diagonal. The leading 2 lets the last SetTransform in the
    // log be recognised as the mode's own matrix.
    M().transform[i] = i % 5 == 0 ? 2.0f : 0.0f;
  }
  GpuRecorder::Get().ClearCalls();
  tol::system::ScopedCallLog log;
  MatchMode::FillViewportByAlpha(mode_);
  const auto calls = Lines(DrawnCalls(log.calls()), "SpriteBatch::");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].rfind("SpriteBatch::SetTransform", 0), 0u);
  EXPECT_EQ(calls[2], "SpriteBatch::DrawRectangle 10 20 30 40 00000000");
  EXPECT_EQ(calls[3].rfind("SpriteBatch::SetTransform 2", 0), 0u) << "the design transform again: " << calls[3];
  const auto blends = BlendCalls();
  // Restoring the earlier key may add more calls, so only the first six are compared.
  ASSERT_GE(blends.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(blends.begin(), blends.begin() + 6),
            (std::vector<std::string>{"GpuSetSrcBlend 11", "GpuSetDestBlend 10", "GpuSetSrcBlendAlpha 0",
                                      "GpuSetDestBlendAlpha 1", "GpuSetBlendOp 0", "GpuSetBlendOpAlpha 0"}));
}

TEST_F(OverlaysTest, AHexagonIsASixPointStripWithFlatTopAndBottom) {
  tol::system::ScopedCallLog log;
  MatchMode::DrawHexagon(mode_, 0, 0, 0xFF00FF00, 10.0f, 20.0f, 2.0f);
  // Size 0 is not skipped: all six points fall on the centre and the strip is still sent.
  MatchMode::DrawHexagon(mode_, 0, 0, 0xFF00FF00, 10.0f, 20.0f, 0.0f);
  const auto quads = Lines(DrawnCalls(log.calls()), "SpriteBatch::DrawQuad");
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_EQ(quads[0], "SpriteBatch::DrawQuad 9 19 11 19 8 20 12 20 9 21 11 21 FF00FF00");
  EXPECT_EQ(quads[1], "SpriteBatch::DrawQuad 10 20 10 20 10 20 10 20 10 20 10 20 FF00FF00") << "a point";
}

TEST_F(OverlaysTest, HexagonMarkersTakeTheirSizesFromThePulseAndTheirColoursFromTheCategory) {
  MatchDrawTuning& k = GetMatchDrawTuning();
  k.markerPulse = 0.4f;
  for (u32 i = 0; i < 4; ++i) {
    // Each table puts its values in different bits, so a colour shows both the table and the
    // category it came from.
    k.markerColoursInner[i] = 0x11000000 * (i + 1);
    k.markerColoursOuterA[i] = 0x0A0000 * (i + 1);
    k.markerColoursOuterB[i] = 0x0B * (i + 1);
  }
  Categories({0, 1, 2, 3});
  // Cell 2 stands in groups 0, 1 and 3, and group 2 is empty: five markers, drawn in group order.
  Markers({{{2, 0.0f, 0.0f}}, {{1, 0.0f, 0.0f}, {2, 0.0f, 0.0f}}, {}, {{2, 0.0f, 0.0f}, {3, 0.0f, 0.0f}}});
  auto colours = [&](auto draw) {
    tol::system::ScopedCallLog log;
    draw();
    std::vector<std::string> out;
    for (const std::string& q : Lines(DrawnCalls(log.calls()), "SpriteBatch::DrawQuad")) {
      // The colour is the last word of a logged quad.
      out.push_back(q.substr(q.rfind(' ') + 1));
    }
    return out;
  };
  EXPECT_EQ(colours([&] { MatchMode::DrawMarkersInner(mode_, 2, 0); }),
            (std::vector<std::string>{"80121F2C", "22000000", "FF40FF40", "FF40FF40", "44000000"}))
      << "group 0 is never highlighted; both selected entries are";
  EXPECT_EQ(colours([&] { MatchMode::DrawMarkersInner(mode_, 2, 1); })[2], "FFFF4040");
  // Cells 1, 2, 2 and 3 take 0x0A0000 times 2, 3, 3 and 4; group 0 again has its own fixed colour.
  EXPECT_EQ(colours([&] { MatchMode::DrawMarkersOuter(mode_, 0); }),
            (std::vector<std::string>{"80000000", "00140000", "001E0000", "001E0000", "00280000"}));
  // Sizes: 1 - 0.4 x 0.5 inside, 1 + 0.4 x 0.5 outside; the hexagon's
  // half height is size x 0.5.
  tol::system::ScopedCallLog log;
  // No cell matches -1, so nothing is highlighted. Quads 0 to 4 come from the inner pass and 5 to
  // 9 from the outer one.
  MatchMode::DrawMarkersInner(mode_, -1, 0);
  MatchMode::DrawMarkersOuter(mode_, 0);
  const auto quads = Lines(DrawnCalls(log.calls()), "SpriteBatch::DrawQuad");
  ASSERT_EQ(quads.size(), 10u);
  // The first point is the top left: 0.8 x 0.5 = 0.4 inside, 1.2 x 0.5 = 0.6 outside.
  EXPECT_EQ(quads[0].rfind("SpriteBatch::DrawQuad -0.4 -0.4 ", 0), 0u) << quads[0];
  EXPECT_EQ(quads[5].rfind("SpriteBatch::DrawQuad -0.6 -0.6 ", 0), 0u) << quads[5];

  // The flag: nothing while the second pulse is not below zero, else the
  // hexagons shrink by it.
  EXPECT_TRUE(colours([&] { MatchMode::DrawMarkersOuter(mode_, 1); }).empty());
  k.markerPulseB = -0.2f;
  // Entry 1 is cell 1 in group 1: 0x0B x 2 = 0x16, from the second outer table.
  EXPECT_EQ(colours([&] { MatchMode::DrawMarkersOuter(mode_, 1); })[1], "00000016");
}

// Prepares a cursor that is fully shown, with fade, angle and side left at zero; each test changes
// only the fields it is about.
class AimCursorTest : public SpriteFixture {
 protected:
  void SetUp() override {
    SpriteFixture::SetUp();
    SideTuning& t = GetSideTuning();
    t.smoothStepA = 3.0f;
    t.diameterFactor = 2.0f;
    t.turnRate = 1.0f;
    MatchDrawTuning& k = GetMatchDrawTuning();
    k.markerSize = 3.0f;
    k.markerGrow = 0.5f;
    const s32 first[5] = {255, 128, 0, 200, 40};
    // Red, green, blue, then the alpha when shown and the alpha when faded out. The second side's
    // alphas, 300 and 280, both exceed a byte.
    const s32 second[5] = {0, 0, 255, 300, 280};
    for (u32 i = 0; i < 5; ++i) {
      k.aimColourFirst[i] = first[i];
      k.aimColourSecond[i] = second[i];
    }
    // 0x1FF does not fit a byte; its low eight bits are 0xFF.
    k.fireColour[0] = 0x1FF;
    k.fireColour[1] = 0x10;
    k.fireColour[2] = 0x20;
    b_.phase = 1;
    b_.showProgress = 1.0f;
    b_.x = 30.0f;
    b_.y = 40.0f;
    b_.intensity = 2.0f;
  }
  std::vector<Drawn> Draw() {
    return Drawing([&] { SideAimBlock::DrawMarker(&b_, mode_ + offsetof(MatchMode, sprites)); });
  }
  SideAimBlock b_{};
};

TEST_F(AimCursorTest, TheCursorFadesItsSideColourAndGrowsWhileFadedOut) {
  struct Case {
    const char* name;
    u8 side;
    f32 fade;
    u32 colour;
    f32 scale;
  };
  // The size is 2 x 3 = 6 when shown and larger by the grow value, 0.5, when faded out. Alpha goes
  // from 40 (0x28) to 200 (0xC8) for the first side, while the second side's 300 ends at 0xFF.
  const Case cases[] = {
      {"faded out", 0, 0.0f, 0x28FF8000, 6.5f},
      {"shown", 0, 1.0f, 0xC8FF8000, 6.0f},
      {"second side, clamped after the mix", 1, 1.0f, 0xFF0000FF, 6.0f},
  };
  for (const Case& c : cases) {
    b_.side = c.side;
    b_.fade = c.fade;
    const auto drawn = Draw();
    ASSERT_EQ(drawn.size(), 2u) << c.name;
    EXPECT_EQ(drawn[0].sprite, 35u) << c.name;
    EXPECT_EQ(drawn[1].sprite, 36u) << c.name;
    EXPECT_EQ(drawn[0].colour, c.colour) << c.name;
    // The angle is 0, so its cosine is 1 and cosScale is the plain size.
    EXPECT_EQ(drawn[0].cosScale, c.scale) << c.name;
    EXPECT_EQ(drawn[0].x, 30.0f);
    EXPECT_EQ(drawn[0].vertexParam, 0.0f);
  }
}

TEST_F(AimCursorTest, TheTwoSpritesTurnOppositeWaysAndOnlyAShownBlockDraws) {
  // At a quarter turn the sine is 1, so sinScale carries the whole faded-out size, and its sign
  // tells the direction of turn.
  b_.angle = 1.57079637f;
  const auto drawn = Draw();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_FLOAT_EQ(drawn[0].sinScale, 6.5f);
  EXPECT_FLOAT_EQ(drawn[1].sinScale, -6.5f);
  b_.phase = 2;  // hiding, still partly shown
  b_.showProgress = 0.25f;
  EXPECT_EQ(Draw().size(), 2u);
  b_.showProgress = 0.0f;
  EXPECT_TRUE(Draw().empty());
  // Phase 0 draws nothing even with the show progress at 1, so both phase and progress decide.
  b_.phase = 0;
  b_.showProgress = 1.0f;
  EXPECT_TRUE(Draw().empty());
}

TEST_F(AimCursorTest, FiringFlashesTowardTheFireColourBySine) {
  b_.phase = 4;
  // The turn rate is 1, so t itself is the angle, and a quarter turn gives the full fire colour
  // with alpha 0xFF.
  b_.t = 1.57079637f;  // sin(turn rate x t) = 1
  EXPECT_EQ(Draw()[0].colour, 0xFFFF1020u) << "red taken mod 256";
  b_.t = 0.0f;
  EXPECT_EQ(Draw()[0].colour, 0x28FF8000u) << "sine 0 keeps the side colour";
}

}  // namespace
