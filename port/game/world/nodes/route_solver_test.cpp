// The resumable route solve: distances and directions towards the goals,
// spread over budgets, and the trial solve with cells sealed off.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <random>
#include <vector>

#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/walker_test_support.h"

namespace {

using node_test::NodeTest;

constexpr u8 kUnsolved = 0x08;

class RouteSolverTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    walker_test::SetRouteTables();
  }

  void NewMap(s32 columns, s32 rows) {
    set_ = MakeSet(columns, rows, RecordingSink());
    tol::memory::Fill(s().cellFlags, 0, static_cast<u32>(cells()));
  }
  TypeNodeSet& s() { return NodeSet(set_); }
  s32 cells() { return s().grid.cellCount; }
  u32 active() { return set_ + offsetof(TypeNodeSet, routeField); }
  u32 solver() { return set_ + offsetof(TypeNodeSet, routeSearch); }
  void Relink() { RouteField::RecomputeLinks(active(), s().cellFlags, 0, cells()); }
  u8 Flag(s32 c) { return Load<u8>(s().cellFlags + static_cast<u32>(c)); }
  void SetFlag(s32 c, u8 f) { Store<u8>(s().cellFlags + static_cast<u32>(c), f); }
  u8 State(u32 field, s32 c) { return Load<u8>(Translate<RouteField>(field)->routeState + static_cast<u32>(c)); }
  f32 Distance(u32 field, s32 c) { return Load<f32>(Translate<RouteField>(field)->distance + static_cast<u32>(c) * 4); }
  u8 Entry(u32 field, s32 c) { return Load<u8>(Translate<RouteField>(field)->entryMask + static_cast<u32>(c)); }
  u8 Exit(u32 field, s32 c) { return Load<u8>(Translate<RouteField>(field)->exitMask + static_cast<u32>(c)); }

  void Goals(const std::vector<s32>& goals) {
    ASSERT_TRUE(TypeNodeSet::AllocateGoalLists(set_, static_cast<s32>(goals.size()), 0));
    for (size_t i = 0; i < goals.size(); ++i) {
      Store<s32>(s().routeListA + static_cast<u32>(i) * 4, goals[i]);
    }
  }
  void Start(u32 field) {
    RouteSolver::Start(solver(), field, s().routeListA, s().routeListACount, s().routeListB, s().routeListBCount);
  }
  // Steps with `budget` a call until the solve ends; the number of calls.
  int Solve(u32 field, s32 budget) {
    Start(field);
    GuestStackFrame frame(4);
    for (int calls = 1; calls < 1000000; ++calls) {
      Store<s32>(frame.address(), budget);
      if (RouteSolver::Step(solver(), frame.address())) {
        return calls;
      }
    }
    ADD_FAILURE() << "the solve never ended";
    return -1;
  }

  // Plain breadth-first search from the goals backwards over the entry
  // links of `field`; -1 for a cell no goal is reached from.
  std::vector<s32> Reference(u32 field, const std::vector<s32>& goals) {
    std::vector<s32> d(static_cast<size_t>(cells()), -1);
    std::deque<s32> q;
    for (s32 g : goals) {
      d[static_cast<size_t>(g)] = 0;
      q.push_back(g);
    }
    while (!q.empty()) {
      const s32 c = q.front();
      q.pop_front();
      for (u32 k = 0; k < 6; ++k) {
        if (((Entry(field, c) >> k) & 1) == 0) {
          continue;
        }
        const s32 n = c + s().grid.neighbourOffsets[k];
        if (n >= 0 && n < cells() && d[static_cast<size_t>(n)] < 0) {
          d[static_cast<size_t>(n)] = d[static_cast<size_t>(c)] + 1;
          q.push_back(n);
        }
      }
    }
    return d;
  }

  std::vector<u8> States(u32 field) {
    std::vector<u8> out;
    for (s32 c = 0; c < cells(); ++c) {
      out.push_back(State(field, c));
    }
    return out;
  }
  std::vector<f32> Distances(u32 field, const std::vector<s32>& reference) {
    std::vector<f32> out;
    for (s32 c = 0; c < cells(); ++c) {
      out.push_back(reference[static_cast<size_t>(c)] >= 0 ? Distance(field, c) : -1.0f);
    }
    return out;
  }

  // Every reached cell has its search distance; every other cell no state
  // but unsolved; every reached cell that is no goal leads to a neighbour
  // one step nearer, through an exit it has.
  void ExpectMatchesReference(u32 field, const std::vector<s32>& goals, const std::string& what) {
    const std::vector<s32> d = Reference(field, goals);
    for (s32 c = 0; c < cells(); ++c) {
      const u8 st = State(field, c);
      const s32 want = d[static_cast<size_t>(c)];
      if (want < 0) {
        EXPECT_EQ(st, kUnsolved) << what << ": cell " << c << " is reached from no goal";
        continue;
      }
      ASSERT_EQ(st & (kUnsolved | 0x10), 0) << what << ": cell " << c;
      EXPECT_EQ(Distance(field, c), static_cast<f32>(want)) << what << ": cell " << c;
      if (want == 0) {
        EXPECT_NE(st & 0x04, 0) << what << ": goal " << c;
        continue;
      }
      ASSERT_NE(st & 0x02, 0) << what << ": cell " << c << " has no direction";
      const u32 dir = st >> 5;
      ASSERT_LT(dir, 6u) << what << ": cell " << c;
      const s32 next = c + s().grid.neighbourOffsets[dir];
      EXPECT_EQ(d[static_cast<size_t>(next)], want - 1) << what << ": cell " << c << " leads to " << next;
      EXPECT_NE((Exit(field, c) >> dir) & 1, 0) << what << ": cell " << c << " has no exit towards " << next;
    }
  }

  u32 set_ = 0;
};

// Seeded random maps of free, taken, locked and raised cells.
TEST_F(RouteSolverTest, DistancesEqualABreadthFirstSearchOnRandomMapsWhateverTheBudget) {
  for (u32 seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    NewMap(8 + static_cast<s32>(rng() % 9), 5 + static_cast<s32>(rng() % 8));
    const u8 kinds[] = {0, 0, 0, 0, 0, 0, 0x01, 0x03, 0x10, 0x20, 0x20};
    for (s32 c = 0; c < cells(); ++c) {
      SetFlag(c, kinds[rng() % std::size(kinds)]);
    }
    std::vector<s32> goals;
    const u32 goal_count = 1 + rng() % 4;
    while (goals.size() < goal_count) {
      const s32 g = static_cast<s32>(rng() % static_cast<u32>(cells()));
      if ((Flag(g) & 0x13) == 0 && std::find(goals.begin(), goals.end(), g) == goals.end()) {
        goals.push_back(g);
      }
    }
    Relink();
    Goals(goals);
    std::vector<u8> first_states;
    std::vector<f32> first_distances;
    const std::vector<s32> d = Reference(active(), goals);
    for (s32 budget : {INT_MAX, 1000, 7, 1}) {
      const int calls = Solve(active(), budget);
      const std::string what = "budget " + std::to_string(budget);
      ExpectMatchesReference(active(), goals, what);
      if (budget == INT_MAX) {
        EXPECT_EQ(calls, 1);
        first_states = States(active());
        first_distances = Distances(active(), d);
      } else {
        EXPECT_EQ(States(active()), first_states) << what;
        EXPECT_EQ(Distances(active(), d), first_distances) << what;
      }
    }
  }
}

TEST_F(RouteSolverTest, EdgeCasesOfTheBudgetAndThePhases) {
  NewMap(4, 4);
  Relink();
  GuestStackFrame frame(4);
  const u32 budget = frame.address();

  // No goals: the empty queue ends phase 0, phases 1 and 2 have nothing to
  // do, and the call that finds it so ends the solve.
  Goals({});
  Start(active());
  Store<s32>(budget, 5);
  EXPECT_TRUE(RouteSolver::Step(solver(), budget));
  EXPECT_EQ(Load<s32>(budget), 5) << "the empty test costs nothing";
  for (s32 c = 0; c < cells(); ++c) {
    EXPECT_EQ(State(active(), c), kUnsolved) << "cell " << c;
  }

  // A budget of 0 in phase 0 pops nothing and writes -1 back.
  Goals({5});
  Start(active());
  Store<s32>(budget, 0);
  EXPECT_FALSE(RouteSolver::Step(solver(), budget));
  EXPECT_EQ(Load<s32>(budget), -1);
  EXPECT_EQ(Translate<RouteSolver>(solver())->count, 1) << "the goal is still queued";
  EXPECT_EQ(State(active(), 5), 0x14);
  Store<s32>(budget, -3);
  EXPECT_FALSE(RouteSolver::Step(solver(), budget));
  EXPECT_EQ(Load<s32>(budget), -4) << "a counter below zero drops further";

  // An isolated goal: one unit to expand it, the empty test given back, one
  // unit in each goal phase, all in the same call.
  for (s32 c = 0; c < cells(); ++c) {
    SetFlag(c, c == 5 ? 0 : 0x01);
  }
  Relink();
  Start(active());
  Store<s32>(budget, 3);
  EXPECT_TRUE(RouteSolver::Step(solver(), budget));
  EXPECT_EQ(Load<s32>(budget), 0);
  EXPECT_EQ(State(active(), 5), 0x04) << "a goal without goal neighbours is a sink";

  // A null field ends at once and leaves the counter.
  Translate<RouteSolver>(solver())->field = 0;
  Store<s32>(budget, 9);
  EXPECT_TRUE(RouteSolver::Step(solver(), budget));
  EXPECT_EQ(Load<s32>(budget), 9);
}

// Goal cells turn towards the neighbouring goal with the most goal
// neighbours; ties go to the goal taken first, which the other does not
// point back at.
TEST_F(RouteSolverTest, GoalsTurnTowardsTheirMostSurroundedGoalNeighbour) {
  NewMap(6, 6);
  Relink();
  const GridCell centre{2, 2};
  const s32 c = TypeNodeSet::CellIndex(set_, centre.column, centre.row);
  const s32 up = NeighbourIndex(s().grid, centre, 0);
  const s32 down = NeighbourIndex(s().grid, centre, 3);

  Goals({up, c});  // two neighbours, one goal neighbour each
  Solve(active(), INT_MAX);
  EXPECT_EQ(State(active(), up), 0x04 | 0x02 | (3 << 5)) << "the first points at the other";
  EXPECT_EQ(State(active(), c), 0x04) << "the second does not point back";

  Goals({up, c, down});  // the centre has two goal neighbours, which are not neighbours
  Solve(active(), INT_MAX);
  EXPECT_EQ(State(active(), c), 0x04) << "nothing around has more goal neighbours";
  EXPECT_EQ(State(active(), up), 0x04 | 0x02 | (3 << 5));
  EXPECT_EQ(State(active(), down), 0x04 | 0x02 | (0 << 5));
}

TEST_F(RouteSolverTest, AProbeSealsItsCellOffWithoutTouchingThePublishedRoute) {
  NewMap(6, 6);
  Relink();
  Goals({0});
  const u32 work = set_ + offsetof(TypeNodeSet, workField);
  const s32 probe = TypeNodeSet::CellIndex(set_, 2, 2);
  const node_test::LinkMasks before = node_test::LinksOf(active());
  const std::vector<u8> flags = node_test::CellFlags(set_);
  Store<s32>(set_ + offsetof(TypeNodeSet, altRouteCell), probe);
  TypeNodeSet::PrepareProbe(set_, set_ + offsetof(TypeNodeSet, altRouteCell), 1);
  EXPECT_EQ(s().altRouteBusy, 1);
  EXPECT_EQ(s().altRouteValid, 0);
  EXPECT_EQ(Entry(work, probe), 0);
  for (s32 d = 0; d < 6; ++d) {
    const s32 n = NeighbourIndex(s().grid, {2, 2}, d);
    EXPECT_EQ((Exit(work, n) >> ((d + 3) % 6)) & 1, 0) << "neighbour " << d << " still leads into the probe";
    EXPECT_NE(Exit(work, n), 0) << "neighbour " << d << " keeps its other exits";
  }
  EXPECT_EQ(node_test::LinksOf(active()), before);
  EXPECT_EQ(node_test::CellFlags(set_), flags);
}

// The held nodes' taken cells are opened while their links are worked out,
// then shut again; handles without a node or with a cell off the map are
// skipped.
TEST_F(RouteSolverTest, AProbeLinksThroughTheHeldNodesCells) {
  NewMap(6, 6);
  const s32 held_cell = TypeNodeSet::CellIndex(set_, 3, 3);
  SetFlag(held_cell, 0x03);
  Relink();
  Goals({0});
  const u32 held = PlacedNode(0, 0, 0.5f);
  NodeRoot(held).cellIndex = held_cell;
  NodeRoot(held).cellColumn = 3;
  NodeRoot(held).cellRow = 3;
  const u32 stray = PlacedNode(0, 0, 0.5f);
  NodeRoot(stray).cellIndex = 5000;
  const u32 nodes = image_.Reserve(12, 4);
  Store<u32>(nodes, held);
  Store<u32>(nodes + 4, stray);
  Store<u32>(nodes + 8, 0);
  ASSERT_TRUE(TypeNodeSet::SetHandles(set_, nodes, 3));
  const std::vector<u8> flags = node_test::CellFlags(set_);
  const u32 work = set_ + offsetof(TypeNodeSet, workField);
  const s32 probe = TypeNodeSet::CellIndex(set_, 1, 1);
  const u32 cell_list = image_.Reserve(4, 4);
  Store<s32>(cell_list, probe);

  TypeNodeSet::PrepareProbe(set_, cell_list, 1);
  EXPECT_EQ(node_test::CellFlags(set_), flags) << "the held cell is taken again";
  EXPECT_EQ(NodeAs<TypeNodeBase>(held).probeOpened, 0);
  EXPECT_EQ(Entry(active(), held_cell), 0);
  EXPECT_NE(Entry(work, held_cell), 0) << "the trial may lead through the held cell";
  EXPECT_EQ(Entry(work, probe), 0);
}

// A cell taken while a solve runs keeps the links it got; the next solve
// routes around it.
TEST_F(RouteSolverTest, ACellTakenDuringASolveIsRoutedAroundByTheNext) {
  NewMap(40, 30);
  Relink();
  Goals({0});
  s().routeRequested = 1;
  TypeNodeSet::Update(set_, 0.0f);
  ASSERT_EQ(s().routeBusy, 1);
  TypeNodeSet::UpdateCellMode(set_, 2, 2, 1, 0, 0, 0, 0);
  const s32 taken = TypeNodeSet::CellIndex(set_, 2, 2);
  const node_test::LinkMasks links = node_test::LinksOf(active());
  for (int frame = 0; frame < 6 && (s().routeBusy != 0 || s().routeRequested != 0); ++frame) {
    TypeNodeSet::Update(set_, 0.0f);
  }
  ASSERT_EQ(s().routeBusy, 0);
  ASSERT_EQ(s().routeRequested, 0);
  EXPECT_EQ(node_test::LinksOf(active()), links) << "the swaps moved no masks";
  EXPECT_EQ(Entry(active(), taken), 0);
  EXPECT_EQ(State(active(), taken), kUnsolved);
  ExpectMatchesReference(active(), {0}, "after the re-solve");
}

}  // namespace
