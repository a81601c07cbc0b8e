// The walkers' movement step: the aim point, close range, the aim cone,
// turning in place, arcs, the three-slot words and the commit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "port/game/world/nodes/walker_test_support.h"

namespace {

using node_test::NodeTest;

constexpr f32 kDt = 0.1f;
constexpr s32 kColumn = 2;
constexpr s32 kRow = 3;

// A walker of speed 1 on (2, 3) of a free 6 x 6 map whose own cell has no
// exits, so that it plans no step and aims at its cell's centre; heading 0.
class AgentMovementTest : public NodeTest {
 public:  // the rows of the table reach the fixture
  void SetUp() override {
    NodeTest::SetUp();
    walker_test::SetWalkerRecords(RecordTables().variantObjectKind1, VariantObjectKind1::kRecordSize, 1.0f, 1.0f, 0.5f);
    set_ = MakeSet(6, 6, RecordingSink());
    Fresh();
  }
  // The tuning, the map's flags and links and a new walker, as at the start.
  void Fresh() {
    walker_test::SetWalkerWorld();
    tol::memory::Fill(s().cellFlags, 0, static_cast<u32>(s32{s().grid.cellCount}));
    RouteField::RecomputeLinks(set_ + offsetof(TypeNodeSet, routeField), s().cellFlags, 0, s().grid.cellCount);
    cell_ = TypeNodeSet::CellIndex(set_, kColumn, kRow);
    Store<u8>(s().routeField.exitMask + static_cast<u32>(cell_), 0);
    const GridPoint c = CellCentreOf(kColumn, kRow);
    centre_x_ = c.x;
    centre_y_ = c.y;
    walker_ = VariantObjectKind1::Construct(NewNode(sizeof(VariantObjectKind1)), 0, 0);
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, walker_));
    TypeNode::PlaceOnCell(walker_, kColumn, kRow, 3);
    w().preferredSense = 0;
    w().currentSense = 0;
  }
  TypeNodeSet& s() { return NodeSet(set_); }
  TypeNodeVariant& w() { return NodeAs<TypeNodeVariant>(walker_); }
  TypeNodeRoot& r() { return w().mid.root; }

  // Puts the walker at centre + (dx, dy) facing `heading`, aiming at the
  // centre since the last frame.
  void At(f32 dx, f32 dy, f32 heading) {
    r().posX = centre_x_ + dx;
    r().posY = centre_y_ + dy;
    r().angle = heading;
    r().angleSin = std::sin(heading);
    r().angleCos = std::cos(heading);
    w().aimX = centre_x_;
    w().aimY = centre_y_;
  }
  void Move(u8 turn_size, s8 turn) {
    w().currentMove.toCell = cell_ + s().grid.neighbourOffsets[0];
    w().currentMove.stepDirection = 0;
    w().currentMove.turn = turn;
    w().currentMove.turnSize = turn_size;
  }
  f32 TurnStep(u32 slot) { return TurnSpeed(slot) * (1.0f * (kDt * FullTurn)); }

  u32 set_ = 0;
  u32 walker_ = 0;
  s32 cell_ = 0;
  f32 centre_x_ = 0, centre_y_ = 0;
};

TEST_F(AgentMovementTest, EdgeCasesOfOneStep) {
  const f32 quarter = FullTurn / 4.0f;
  struct Row {
    const char* what;
    std::function<void(AgentMovementTest&)> setup;
    std::function<void(AgentMovementTest&, const std::string&)> check;
  };
  const Row rows[] = {
      {"a walker on no cell does not move and keeps its aim",
       [](AgentMovementTest& t) {
         t.At(0.3f, 0.0f, 0.0f);
         t.w().aimX = 7.0f;
         t.r().cellIndex = -1;
       },
       [](AgentMovementTest& t, const std::string& what) {
         EXPECT_EQ(f32{t.r().posX}, t.centre_x_ + 0.3f) << what;
         EXPECT_EQ(f32{t.w().aimX}, 7.0f) << what;
         EXPECT_EQ(f32{t.r().angle}, 0.0f) << what;
       }},
      {"within one step of the last aim point it lands exactly there",
       [](AgentMovementTest& t) {
         t.At(0.05f, 0.0f, 0.0f);
         t.w().turnRate = 0.3f;
         // A goal that ends here, so that its advance shows.
         t.w().route.cellA = t.cell_;
         t.w().route.cellB = -1;
         t.w().route.routeMark = 2;
       },
       [](AgentMovementTest& t, const std::string& what) {
         EXPECT_EQ(f32{t.r().posX}, t.centre_x_) << what;
         EXPECT_EQ(f32{t.r().posY}, t.centre_y_) << what;
         EXPECT_EQ(f32{t.w().turnRate}, 0.0f) << what;
         EXPECT_EQ(t.w().route.routeMark, 0xFF) << what << ": the goal was advanced";
       }},
      {"a turn step beyond the cone limit aims straight at any point not behind",
       [quarter](AgentMovementTest& t) {
         TurnSpeed(0) = 10.0f;
         const f32 a = quarter * 0.9f;  // the centre lies 81 degrees to the side
         t.At(-0.5f * std::cos(a), -0.5f * std::sin(a), 0.0f);
       },
       [quarter](AgentMovementTest& t, const std::string& what) {
         const f32 a = quarter * 0.9f;
         EXPECT_NEAR(f32{t.r().angle}, a, 1e-5f) << what;
         const f32 moved = std::hypot(f32{t.r().posX} - (t.centre_x_ - 0.5f * std::cos(a)),
                                      f32{t.r().posY} - (t.centre_y_ - 0.5f * std::sin(a)));
         EXPECT_NEAR(moved, kDt, 1e-5f) << what << ": one whole step along the new heading";
       }},
      {"the same point within the cone limit is turned towards by one turn step",
       [quarter](AgentMovementTest& t) {
         const f32 a = quarter * 0.9f;
         t.At(-0.5f * std::cos(a), -0.5f * std::sin(a), 0.0f);
       },
       [](AgentMovementTest& t, const std::string& what) {
         EXPECT_NEAR(f32{t.r().angle}, t.TurnStep(0), 1e-6f) << what;
       }},
      {"a point straight behind turns the walker in place", [](AgentMovementTest& t) { t.At(0.5f, 0.0f, 0.0f); },
       [](AgentMovementTest& t, const std::string& what) {
         EXPECT_EQ(f32{t.r().angle}, t.TurnStep(0)) << what;
         EXPECT_EQ(f32{t.r().posX}, t.centre_x_ + 0.5f) << what << ": no step taken";
         EXPECT_EQ(f32{t.r().posY}, t.centre_y_) << what;
       }},
      {"a move into a cell that may not be entered is refused, the turn stays",
       [](AgentMovementTest& t) {
         t.At(-0.4f, 0.0f, 1.0f);
         Store<u8>(t.s().cellFlags + static_cast<u32>(t.cell_), 0x01);
       },
       [](AgentMovementTest& t, const std::string& what) {
         EXPECT_EQ(f32{t.r().posX}, t.centre_x_ - 0.4f) << what;
         EXPECT_EQ(f32{t.r().posY}, t.centre_y_) << what;
         EXPECT_EQ(t.r().cellIndex, t.cell_) << what;
         EXPECT_NEAR(f32{t.r().angle}, 1.0f - t.TurnStep(0), 1e-6f) << what << ": turned right towards the centre";
       }},
  };
  for (const Row& row : rows) {
    Fresh();
    row.setup(*this);
    TypeNodeVariant::StepMovement(walker_, kDt);
    row.check(*this, row.what);
  }
}

// A reversal under way always arcs on slot 2's radius, to the side of its
// hands, wherever the aim point lies.
TEST_F(AgentMovementTest, AReversalArcsOnSlotTwoToItsHandsSide) {
  for (bool aim_left : {true, false}) {
    for (bool same_hands : {true, false}) {
      Fresh();
      At(-0.3f, aim_left ? -0.3f : 0.3f, 0.0f);  // lateral: the centre lies left (+) or right
      Move(3, 3);
      w().currentSense = same_hands ? 0 : 0x40;
      const f32 x0 = r().posX;
      const f32 y0 = r().posY;
      TypeNodeVariant::StepMovement(walker_, kDt);
      const std::string what =
          std::string(aim_left ? "aim left" : "aim right") + (same_hands ? ", left hand" : ", right hand");
      const f32 turn = TurnStep(2);
      EXPECT_NEAR(f32{r().angle}, same_hands ? turn : FullTurn - turn, 1e-5f) << what;
      const f32 radius = MaxRadius(2);
      const f32 phi = std::min(kDt / radius, turn);
      EXPECT_NEAR(f32{r().posX} - x0, radius * std::sin(phi), 1e-5f) << what;
      EXPECT_NEAR(f32{r().posY} - y0, (same_hands ? 1.0f : -1.0f) * radius * (1.0f - std::cos(phi)), 1e-5f) << what;
    }
  }
}

// Turn sizes 0 and 1 read slot 0, sizes 2 and 3 slots 1 and 2, a damaged
// size above 3 slot 2; the side offset of size 0 is zero.
TEST_F(AgentMovementTest, TheThreeSlotWordsByTurnSize) {
  TurnSpeed(0) = 0.1f;
  TurnSpeed(1) = 0.2f;
  TurnSpeed(2) = 0.3f;
  struct Row {
    u8 size;
    u32 slot;
    f32 side;
  };
  const Row rows[] = {{0, 0, 0.0f}, {1, 0, 0.1f}, {2, 1, 0.2f}, {3, 2, 0.3f}, {7, 2, 0.3f}};
  for (const Row& row : rows) {
    Fresh();
    TurnSpeed(0) = 0.1f;
    TurnSpeed(1) = 0.2f;
    TurnSpeed(2) = 0.3f;
    AimSmoothing() = 0.0f;
    const std::string what = "turn size " + std::to_string(row.size);
    // Turning in place: the aim point straight behind.
    At(0.5f, 0.0f, 0.0f);
    Move(row.size, static_cast<s8>(-static_cast<s8>(row.size > 3 ? 3 : row.size)));
    TypeNodeVariant::StepMovement(walker_, kDt);
    EXPECT_NEAR(f32{r().angle}, TurnStep(row.slot), 1e-6f) << what;

    // Just entered, not far enough in to start: the aim lies beside the
    // centre by the side offset, across the entry direction (0, upwards),
    // to the left for a right turn.
    Fresh();
    AimSmoothing() = 0.0f;
    At(0.0f, 0.45f, -FullTurn / 4.0f);
    Move(row.size, static_cast<s8>(-static_cast<s8>(row.size > 3 ? 3 : row.size)));
    w().currentMove.stepDirection = static_cast<u8>(6 - (row.size > 3 ? 3 : row.size)) % 6;
    w().cellChanged = 1;
    TypeNodeVariant::StepMovement(walker_, kDt);
    EXPECT_EQ(w().cellChanged, 1) << what << ": the move has not started";
    EXPECT_NEAR(f32{w().aimX}, centre_x_ + row.side * -1.0f, 1e-6f) << what;
    EXPECT_NEAR(f32{w().aimY}, centre_y_, 1e-6f) << what;
  }
}

// Between cells the aim lies on the way from the side shared with the next
// cell towards that cell's centre, edgeBlend of the way along: a blend
// other than one half tells the two ends apart.
TEST_F(AgentMovementTest, BetweenCellsTheAimBlendsFromTheSharedSideTowardsTheNextCentre) {
  for (const f32 blend : {0.25f, 0.8f}) {
    Fresh();
    EdgeBlend() = blend;
    AimSmoothing() = 0.0f;
    // Every exit open again, so that the walker plans a step on.
    Store<u8>(s().routeField.exitMask + static_cast<u32>(cell_), 0x3F);
    At(0.0f, 0.0f, 0.0f);
    TypeNodeVariant::StepMovement(walker_, kDt);
    const std::string what = "edgeBlend " + std::to_string(blend);
    ASSERT_GT(w().plannedCount, 0) << what;
    const StepRecord& step = w().firstStep;
    const CellOffsetEntry& side = CellOffsetTable()[step.stepDirection % 6];
    const GridCell next = ColumnRowOfCell(s().grid, step.toCell);
    const GridPoint n = CellCentreOf(next.column, next.row);
    const f32 ex = centre_x_ + side.dx;
    const f32 ey = centre_y_ + side.dy;
    EXPECT_NEAR(f32{w().aimX}, ex + blend * (n.x - ex), 1e-5f) << what;
    EXPECT_NEAR(f32{w().aimY}, ey + blend * (n.y - ey), 1e-5f) << what;
  }
}

// The boost ramp moves by boostRate each unit of dt, up while the boost is
// on and down while it is off, within 0 and 1, and the step grows with it
// towards boostSpeedFactor.
TEST_F(AgentMovementTest, TheBoostRampScalesTheStep) {
  const struct {
    const char* what;
    u8 on;
    f32 ramp;
    f32 ramp_after;
  } rows[] = {
      {"rising from rest", 1, 0.0f, 0.2f},
      {"rising to its top", 1, 0.95f, 1.0f},
      {"falling", 0, 0.5f, 0.3f},
      {"falling to rest", 0, 0.1f, 0.0f},
  };
  for (const auto& row : rows) {
    Fresh();
    // Straight at the centre from far enough to steer: one whole step on.
    At(-0.6f, 0.0f, 0.0f);
    w().stepMark = row.on;
    w().boostRamp = row.ramp;
    TypeNodeVariant::StepMovement(walker_, kDt);
    EXPECT_NEAR(f32{w().boostRamp}, row.ramp_after, 1e-6f) << row.what;
    const f32 step = kDt * (1.0f + row.ramp_after * (BoostSpeedFactor() - 1.0f));
    EXPECT_NEAR(f32{r().posX} - (centre_x_ - 0.6f), step, 1e-6f) << row.what;
    EXPECT_EQ(f32{r().posY}, centre_y_) << row.what;
  }
}

// Near an aim point that is not the last one the walker drives on along its
// heading, turned by what is left of its turn rate after this frame's
// decay; the move counts as started.
TEST_F(AgentMovementTest, NearAPassingAimTheHeadingFollowsTheDecayingTurnRate) {
  const f32 decay = kDt * (FullTurn * 0.5f);  // turnRateDecay 0.5, speed scale 1
  const struct {
    const char* what;
    f32 rate;
    f32 rate_after;
  } rows[] = {
      {"a left turn rate", 1.0f, 1.0f - decay},
      {"a right turn rate", -1.0f, -1.0f + decay},
      {"a rate within one decay", 0.2f, 0.0f},
  };
  for (const auto& row : rows) {
    Fresh();
    // Entered but not started (the start test never passes), no step to
    // take over: the aim is the centre, a passing one.
    StartSlack(0) = 2.0f;
    w().cellChanged = 1;
    At(-0.1f, 0.05f, 0.3f);
    w().turnRate = row.rate;
    TypeNodeVariant::StepMovement(walker_, kDt);
    EXPECT_NEAR(f32{w().turnRate}, row.rate_after, 1e-6f) << row.what;
    const f32 heading = 0.3f + kDt * row.rate_after;
    EXPECT_NEAR(f32{r().angle}, heading, 1e-6f) << row.what;
    EXPECT_NEAR(f32{r().posX}, centre_x_ - 0.1f + kDt * std::cos(heading), 1e-6f) << row.what;
    EXPECT_NEAR(f32{r().posY}, centre_y_ + 0.05f + kDt * std::sin(heading), 1e-6f) << row.what;
    EXPECT_EQ(w().cellChanged, 0) << row.what << ": the move has started";
  }
}

}  // namespace
