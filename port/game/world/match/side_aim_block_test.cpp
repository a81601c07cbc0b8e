/*
 * Drives a side's aim block through the static SideAimBlock functions and compares its fields with
 * values worked out by hand. The tests share the match's firstAim block from the fixture, so each
 * one resets it or writes the fields it depends on before stepping. Phases seen here run 0 at rest
 * hidden, 1 showing, 5 shown, 2 hiding, and 3 charging, 4 firing, 6 after the shot. Cell snapping
 * needs a loaded node set passed by address; a set of 0 leaves the position unsnapped. Most
 * comparisons are exact, so expected values repeat the rounding order of the computation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "port/game/world/match/side_test_support.h"
#include "port/game/world/nodes/hex_grid.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

class AimBlockTest : public match_test::SidesFixture {
 protected:
  SideAimBlock& B() { return M().firstAim; }
  // With the default arguments the cursor gets no aim input and no set, so a test of phases or
  // timing sees no movement from input and no cell lookup.
  void Step(u8 can_target, f32 dt, f32 ax = 0.0f, f32 ay = 0.0f, f32 progress = 0.0f, u32 set = 0) {
    const f32 aim[2] = {ax, ay};
    SideAimBlock::Step(&B(), can_target, set, aim, dt, progress);
  }
  // The smoothstep curve 3u² - 2u³. Its grouping matters because results are compared with
  // EXPECT_EQ, and another order of multiplication could round differently. Ease(0.5) is 0.5 * (2
  // * 0.5) = 0.5.
  static f32 Ease(f32 u) { return u * ((3.0f - 2.0f * u) * u); }
  // The column and row under a point of the set, or none.
  static bool CellAt(u32 set, f32 x, f32 y, s32* column, s32* row) {
    // The outputs are guest addresses, so host locals can't be passed. One 8-byte frame holds the
    // column at offset 0 and the row at offset 4.
    tol::cpu::GuestStackFrame out(8);
    const bool on = TypeNodeSet::PointToColumnRow(set, out.address(), out.address() + 4, x, y);
    *column = Load<s32>(out.address());
    *row = Load<s32>(out.address() + 4);
    // The two outputs are read even when the point is on no cell, so a caller must check the
    // result before using them.
    return on;
  }
};

TEST_F(AimBlockTest, ResetStartsAtTheAnchorOfEachSideAndSnapsOntoACellOnlyWithASet) {
  // The rectangle is min x, min y, max x, max y. The start x is its middle, (2 + 6) / 2 = 4, and y
  // lies 0.75 of the height down for the first side and 0.25 for the second.
  const f32 rect[4] = {2.0f, 1.0f, 6.0f, 5.0f};
  SideAimBlock& second = M().secondAim;
  // Leftover values are planted so that the zeros expected below prove the reset clears them.
  B().phase = 4;
  B().angle = 2.0f;
  B().targetMark = 7;
  SideAimBlock::ResetTo(&B(), rect, 0, 0);
  SideAimBlock::ResetTo(&second, rect, 1, 0);
  EXPECT_EQ(B().x, 4.0f);
  EXPECT_EQ(second.x, 4.0f) << "both sides start on the same x";
  EXPECT_EQ(B().y, 4.0f) << "1 + 4 * AnchorFirst";
  EXPECT_EQ(second.y, 2.0f) << "1 + 4 * AnchorSecond";
  for (const SideAimBlock* b : {&B(), &second}) {
    EXPECT_EQ(b->freeX, b->x);
    EXPECT_EQ(b->snapY, b->y);
    EXPECT_EQ(b->startX, b->x);
    EXPECT_EQ(b->phase, 0);
    EXPECT_EQ(b->angle, 0.0f);
    EXPECT_EQ(b->targetMark, 0);
    EXPECT_EQ(b->instant, 1);
    EXPECT_EQ(b->hoveredCell, -1);
    EXPECT_EQ(b->bounds[2], 6.0f);
  }
  EXPECT_EQ(second.side, 1);

  // With a set, the start point moves to the centre of the cell under it.
  const u32 set = LoadSet({});
  const GridPoint centre = CellCentreOf(1, 1);
  // The offset keeps the raw start away from the centre, so a missing snap would show up in the
  // comparison.
  const f32 px = centre.x + 0.125f;
  const f32 py = centre.y + 0.125f;
  s32 column = 0;
  s32 row = 0;
  ASSERT_TRUE(CellAt(set, px, py, &column, &row));
  ASSERT_EQ(column, 1);
  ASSERT_EQ(row, 1);
  // Built backwards from the anchor rule: half the width gives px, and 0.75 of the height gives
  // py.
  const f32 on_cell[4] = {0.0f, 0.0f, 2.0f * px, py / 0.75f};
  SideAimBlock::ResetTo(&B(), on_cell, 0, set);
  EXPECT_EQ(B().x, centre.x);
  EXPECT_EQ(B().y, centre.y);
  // A point on no cell keeps the raw start.
  const f32 outside[4] = {-40.0f, -40.0f, -20.0f, -20.0f};
  SideAimBlock::ResetTo(&B(), outside, 0, set);
  // The middle of -40 and -20 is -30, and -40 + 20 * 0.75 is -25.
  EXPECT_EQ(B().x, -30.0f);
  EXPECT_EQ(B().y, -25.0f);
}

TEST_F(AimBlockTest, ShowAndHideRunTheirPhasesAndInstantRequestsSkipThem) {
  SideAimBlock::ResetDefault(&B());
  SideAimBlock::Show(&B(), 0);
  EXPECT_EQ(B().phase, 1);
  EXPECT_EQ(B().rate, 4.0f);
  // A rate of 4 per second over 0.125 s moves t by 0.5. The next step would carry it to 1.5, and
  // it stops at 1.
  Step(0, 0.125f);
  EXPECT_EQ(B().t, 0.5f);
  EXPECT_EQ(B().showProgress, 0.5f);
  EXPECT_EQ(B().intensity, Ease(0.5f));
  Step(0, 0.25f);
  EXPECT_EQ(B().phase, 5) << "t reached one";
  EXPECT_EQ(B().t, 1.0f);
  EXPECT_EQ(B().rate, 0.0f);

  SideAimBlock::Hide(&B(), 0);
  EXPECT_EQ(B().phase, 2);
  EXPECT_EQ(B().t, 1.0f);
  Step(0, 0.125f);
  EXPECT_EQ(B().t, 0.5f);
  SideAimBlock::Show(&B(), 0);
  EXPECT_EQ(B().phase, 1) << "a show during the hide goes on from t";
  EXPECT_EQ(B().t, 0.5f);
  // An instant hide switches the phase but leaves t where the interrupted fade had it.
  SideAimBlock::Hide(&B(), 1);
  EXPECT_EQ(B().phase, 0);
  EXPECT_EQ(B().t, 0.5f);

  SideAimBlock::ResetDefault(&B());
  SideAimBlock::Show(&B(), 1);
  EXPECT_EQ(B().phase, 5);
  EXPECT_EQ(B().t, 0.0f);
  Step(0, 0.1f);
  EXPECT_EQ(B().showProgress, 0.0f) << "an instant show leaves the show progress";
  SideAimBlock::Show(&B(), 0);
  EXPECT_EQ(B().phase, 5) << "a show in phase 5 changes nothing";

  // A pending request is applied by the step at rest.
  B().wantVisible = 0;
  B().instant = 1;
  Step(0, 0.1f);
  EXPECT_EQ(B().phase, 0);
}

TEST_F(AimBlockTest, TheChargeGlidesOntoTheSnapPointAndFiringEndsInTheShotPhase) {
  SideAimBlock::ResetDefault(&B());
  SideAimBlock::Show(&B(), 1);
  B().x = 0.0f;
  B().y = 0.0f;
  B().snapX = 1.0f;
  B().snapY = 2.0f;
  EXPECT_EQ(SideAimBlock::TryFire(&B()), 0) << "not charging";
  SideAimBlock::SetCharge(&B(), false, 0.0f);
  EXPECT_EQ(B().phase, 5) << "ending a charge outside phase 3 does nothing";
  SideAimBlock::SetCharge(&B(), true, 0.0f);
  EXPECT_EQ(B().phase, 3);
  EXPECT_EQ(B().rate, 8.0f) << "a zero duration takes DefaultChargeRate";
  // The rate is the inverse of the duration: 1 / 0.5 = 2. Calling again while already in phase 3
  // replaces the earlier rate.
  SideAimBlock::SetCharge(&B(), true, 0.5f);
  EXPECT_EQ(B().rate, 2.0f);
  Step(1, 0.125f);
  // t is 0.125 * 2 = 0.25 and the glide eases over twice that, so s = 0.5: x reaches 0.5 and y
  // reaches 1.
  const f32 s = Ease(0.25f * 2.0f);
  EXPECT_EQ(B().x, std::fma(1.0f, s, 0.0f));
  EXPECT_EQ(B().freeY, std::fma(2.0f, s, 0.0f));
  EXPECT_EQ(SideAimBlock::TryFire(&B()), 0) << "no cell under the cursor";
  // Both fields are written by hand because stepping without a set finds no cell.
  B().hoveredCell = 3;
  EXPECT_EQ(SideAimBlock::TryFire(&B()), 0) << "target not usable";
  B().targetUsable = 1;
  const SideAimBlock before = B();
  ASSERT_EQ(SideAimBlock::TryFire(&B()), 1);
  EXPECT_EQ(B().phase, 4);
  EXPECT_EQ(B().t, 0.0f);
  EXPECT_EQ(B().rate, 2.0f);
  EXPECT_EQ(B().startX, before.startX);

  Step(1, 0.125f);  // t = 0.25: f = 0, no shot yet
  EXPECT_EQ(B().shotDone, 0);
  EXPECT_EQ(B().freeX, 1.0f);
  Step(1, 0.125f);  // t = 0.5: f = 0.5, at CentreFactor
  EXPECT_EQ(B().shotDone, 1);
  // With f = 0.5 this is (1 - 0.5 * sin 1.5) * 1.25, about 0.627. The fused operations round once,
  // as the exact comparison requires.
  EXPECT_EQ(B().intensity, std::fma(-std::sin(0.5f * 3.0f), 0.5f, 1.0f) * std::fma(0.5f, 0.5f, 1.0f))
      << "the bounce, pulsed by One - t";
  Step(1, 0.25f);
  EXPECT_EQ(B().phase, 6);
  Step(1, 0.1f);
  EXPECT_EQ(B().shotDone, 1) << "set on every step of phase 6";
}

TEST_F(AimBlockTest, AFreeCursorSnapsToCellsAndACellChangeClearsTheTarget) {
  const u32 set = LoadSet({});
  SideAimBlock& b = B();
  const GridPoint a = CellCentreOf(1, 1);
  const GridPoint c = CellCentreOf(2, 1);
  const f32 rect[4] = {-100.0f, -100.0f, 100.0f, 100.0f};
  SideAimBlock::ResetTo(&b, rect, 0, 0);
  // The drawn and the free position must move together, since the step starts from the free one.
  b.x = b.freeX = a.x;
  b.y = b.freeY = a.y;
  SideAimBlock::Show(&b, 1);
  Step(1, 0.1f, 0.0f, 0.0f, 0.0f, set);
  EXPECT_EQ(b.hoveredCell, TypeNodeSet::CellIndex(set, 1, 1));
  // A target becomes usable on the second step over the same cell; the step that enters a cell
  // clears it.
  EXPECT_EQ(b.targetUsable, 0) << "the cell changed from none";
  Step(1, 0.1f, 0.0f, 0.0f, 0.0f, set);
  EXPECT_EQ(b.targetUsable, 1);
  EXPECT_GT(b.fade, 0.0f);
  EXPECT_EQ(b.snapX, a.x);

  // Move onto the next column's cell in one step.
  const f32 fade = b.fade;
  Step(1, 1.0f, c.x - a.x, c.y - a.y, 0.0f, set);
  EXPECT_EQ(b.hoveredCell, TypeNodeSet::CellIndex(set, 2, 1));
  EXPECT_EQ(b.targetUsable, 0);
  EXPECT_LT(b.fade, fade) << "the fade falls on the step the cell changes";
  EXPECT_EQ(b.x, b.freeX);

  // The free position stays inside the bounds.
  Step(1, 1.0f, 1000.0f, -1000.0f, 0.0f, set);
  EXPECT_EQ(b.freeX, 100.0f);
  EXPECT_EQ(b.freeY, -100.0f);
  EXPECT_EQ(b.hoveredCell, -1);
  // With no cell under the cursor the snap point falls back to the clamped free position.
  EXPECT_EQ(b.snapX, 100.0f);
}

TEST_F(AimBlockTest, TheAngleStaysInOneTurnAndBrokenValuesEndTheWrap) {
  SideAimBlock::ResetDefault(&B());
  struct Row {
    const char* what;
    f32 angle;
    f32 dt;
    f32 full_turn;
    f32 expected;
  };
  const f32 inf = std::numeric_limits<f32>::infinity();
  // The angle advances by 3 * dt before wrapping: 10 s gives 30, which wraps to 5, and -1 s takes
  // 1 to -2, then 4.25. In the last row subtracting 0.001 from 1e10 leaves the float unchanged, so
  // stepwise wrapping would never finish, and 0 is expected instead.
  for (Row r : {Row{"a large positive spin", 0.0f, 10.0f, 6.25f, std::fmod(30.0f, 6.25f)},
                Row{"a negative spin", 1.0f, -1.0f, 6.25f, 4.25f},
                Row{"a NaN angle", std::numeric_limits<f32>::quiet_NaN(), 0.0f, 6.25f, 0.0f},
                Row{"an infinite angle", inf, 0.0f, 6.25f, 0.0f},
                Row{"no turn: the wrap is skipped", 100.0f, 0.0f, 0.0f, 100.0f},
                Row{"a NaN turn: the wrap is skipped", 100.0f, 0.0f, std::numeric_limits<f32>::quiet_NaN(), 100.0f},
                Row{"a turn too small to change the angle", 1e10f, 0.0f, 1e-3f, 0.0f}}) {
    GetSideTuning().fullTurn = r.full_turn;
    B().angle = r.angle;
    B().phase = 0;
    Step(0, r.dt);
    // A NaN result fails this check too, because any comparison with NaN is false.
    EXPECT_NEAR(B().angle, r.expected, 1e-4f) << r.what;
  }
}

TEST_F(AimBlockTest, NormalisedPositionSpansTheRectangleAndTurnsWhenRotated) {
  SideAimBlock::ResetDefault(&B());
  B().x = 3.0f;
  B().y = 2.0f;
  B().intensity = 0.75f;
  const f32 rect[4] = {2.0f, 1.0f, 6.0f, 5.0f};
  f32 out[3];
  SideAimBlock::GetNormalisedPosition(&B(), rect, 0, out);
  // (3 - 2) / 4 = 0.25 maps to 2 * 0.25 - 1 = -0.5. The third output is the intensity, passed
  // through.
  EXPECT_EQ(out[0], -0.5f);
  EXPECT_EQ(out[1], -0.5f);
  EXPECT_EQ(out[2], 0.75f);
  B().y = 5.0f;
  SideAimBlock::GetNormalisedPosition(&B(), rect, 1, out);
  // Here a = -0.5 and b = 1, since y sits on the far edge; the turn sends (a, b) to (-b, a).
  EXPECT_EQ(out[0], -1.0f) << "-b";
  EXPECT_EQ(out[1], -0.5f) << "a";
  const f32 flat[4] = {2.0f, 1.0f, 2.0f, 1.0f};
  SideAimBlock::GetNormalisedPosition(&B(), flat, 0, out);
  EXPECT_EQ(out[0], -1.0f) << "zero width: u = Zero";
  EXPECT_EQ(out[1], -1.0f);
}

}  // namespace
