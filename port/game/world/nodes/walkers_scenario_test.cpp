// Walkers on a whole map: a 16 x 12 map from the builder with a wall across
// it, two goal areas at its far side and ten walkers spawned on markers,
// run for 1200 frames at 60 a second.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "port/game/world/nodes/node_set_reader.h"
#include "port/game/world/nodes/walker_test_support.h"
#include "testing/world_file_builder.h"

namespace {

using node_test::Call;
using node_test::NodeTest;
namespace builder = orv::testing;

constexpr s32 kColumns = 16;
constexpr s32 kRows = 12;
constexpr int kFrames = 1200;
constexpr f32 kDt = 1.0f / 60.0f;
constexpr int kSpawnFrame = 2;     // after the first solve
constexpr int kOccupyFrame = 150;  // a cell on the first walker's path is taken
constexpr int kWalkers = 10;
// The first seven follow the route field; the last three follow the walls
// with their hand.
constexpr int kRouteFollowers = 7;

s32 CellOf(s32 column, s32 row) { return (column >> 1) * (2 * kRows - 1) + row + ((column & 1) != 0 ? kRows : 0); }

class WalkersScenarioTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    walker_test::SetWalkerWorld();
    // Route followers: base speed, follow distance, radius.
    walker_test::SetWalkerRecords(RecordTables().variantObjectKind2, VariantObjectKind2::kRecordSize, 1.5f, 1.0f, 0.3f);
    walker_test::SetWalkerRecords(RecordTables().variantObjectKind0, VariantObjectKind0::kRecordSize, 1.5f, 1.0f, 0.3f);
    IdleGrace() = 0.0f;  // no vitality lost on the way
    sink_ = RecordingSink();
  }

  // A wall down columns 7 and 8 with a gap of two rows, a few taken and
  // raised cells, and the two goal areas on the last column, whose cells
  // are exits. Markers stand on the first column.
  std::vector<u8> MapFile() {
    builder::WorldFileFields f;
    f.columns = kColumns;
    f.rows = kRows;
    const u32 cells = builder::WorldCellCount(f);
    f.cellFlags.assign(cells, 0);
    for (s32 column : {7, 8}) {
      for (s32 row = 0; row < kRows; ++row) {
        if (row != 5 && row != 6 && !(column == 7 && row == kRows - 1)) {
          f.cellFlags[static_cast<size_t>(CellOf(column, row))] = 0x10;
        }
      }
    }
    f.cellFlags[static_cast<size_t>(CellOf(4, 3))] = 0x01;
    f.cellFlags[static_cast<size_t>(CellOf(4, 8))] = 0x03;
    f.cellFlags[static_cast<size_t>(CellOf(11, 2))] = 0x20;
    for (s32 row : {1, 2, 3, 7, 8, 9}) {
      const s32 goal = CellOf(kColumns - 1, row);
      f.goals.push_back(static_cast<u32>(goal));
      f.cellFlags[static_cast<size_t>(goal)] = 0x08;
    }
    for (s32 row = 1; row <= kWalkers; ++row) {
      builder::WorldNodeRecord marker;
      marker.kind = 0;
      marker.column = 0;
      marker.row = static_cast<u8>(row);
      marker.direction = 2;
      marker.data = {0};
      f.nodes.push_back(marker);
    }
    return builder::WorldFile(f);
  }

  u32 LoadMap() {
    const std::vector<u8> file = MapFile();
    const u32 reader = NodeSetReader::Construct(image_.Reserve(sizeof(NodeSetReader), 4));
    const u32 data = image_.Bytes(file.data(), static_cast<u32>(file.size()));
    const u32 set = NodeSetReader::Load(reader, data, static_cast<u32>(file.size()), sink_, 1);
    EXPECT_NE(set, 0u);
    TypeNodeSet& s = NodeSet(set);
    RouteField::RecomputeLinks(set + offsetof(TypeNodeSet, routeField), s.cellFlags, 0, s.grid.cellCount);
    s.routeRequested = 1;
    return set;
  }

  u32 sink_ = 0;
};

bool IsNeighbour(const TypeNodeSet& s, s32 from, s32 to) {
  const GridCell here = ColumnRowOfCell(s.grid, from);
  for (s32 d = 0; d < 6; ++d) {
    if (NeighbourIndex(s.grid, here, d) == to) {
      return true;
    }
  }
  return false;
}

TEST_F(WalkersScenarioTest, WalkersFollowTheRouteAroundTheWallAndATakenCellToTheGoals) {
  const u32 set = LoadMap();
  ASSERT_NE(set, 0u);
  TypeNodeSet& s = NodeSet(set);
  const std::set<s32> goals = {CellOf(15, 1), CellOf(15, 2), CellOf(15, 3),
                               CellOf(15, 7), CellOf(15, 8), CellOf(15, 9)};

  std::vector<u32> walkers;
  std::map<u32, s32> last_cell;
  std::map<u32, f32> first_distance;
  std::map<u32, f32> last_boost;
  std::map<u32, bool> was_marked;
  std::set<u32> reached;
  s32 taken = -1;
  int boosts_seen = 0;
  int rises = 0;
  int falls = 0;

  auto distance = [&s](s32 cell) { return Load<f32>(s.routeField.distance + static_cast<u32>(cell) * 4); };
  auto solved = [&s](s32 cell) { return (Load<u8>(s.routeField.routeState + static_cast<u32>(cell)) & 0x08) == 0; };

  // What happens before a frame's update: the walkers come once the first
  // solve is done, and later a cell on the first one's path is taken.
  auto before = [&](int frame) {
    if (frame == kSpawnFrame) {
      ASSERT_EQ(s.routeBusy, 0) << "the first solve is done";
      for (s32 i = 0; i < kWalkers; ++i) {
        const s32 kind = i < kRouteFollowers ? 2 : 0;
        const u32 w = TypeNodeSet::SpawnWalker(set, kind, static_cast<u8>(i & 1), TypeNodeSet::PickMarker(set, i));
        ASSERT_NE(w, 0u) << "walker " << i;
        walkers.push_back(w);
        last_cell[w] = NodeRoot(w).cellIndex;
        first_distance[w] = distance(NodeRoot(w).cellIndex);
      }
    }
    if (frame == kOccupyFrame) {
      // Two steps ahead of the first walker along the route, on a cell no
      // walker stands on.
      const TypeNodeRoot& w = NodeRoot(walkers[0]);
      s32 c = w.cellIndex;
      for (int step = 0; step < 2; ++step) {
        const u8 st = Load<u8>(s.routeField.routeState + static_cast<u32>(c));
        ASSERT_NE(st & 0x02, 0);
        c = c + s.grid.neighbourOffsets[st >> 5];
      }
      for (u32 other : walkers) {
        ASSERT_NE(NodeRoot(other).cellIndex, c) << "the cell to take is free";
      }
      ASSERT_EQ(goals.count(c), 0u);
      taken = c;
      const GridCell cr = ColumnRowOfCell(s.grid, c);
      TypeNodeSet::UpdateCellMode(set, cr.column, cr.row, 1, 0, 0, 0, 0);
      ASSERT_NE(Load<u8>(s.cellFlags + static_cast<u32>(c)) & 0x03, 0) << "the cell is taken";
    }
  };
  before(0);
  walker_test::RunFrames(set, kFrames, kDt, [&](int frame) {
    for (size_t i = 0; i < walkers.size(); ++i) {
      const u32 w = walkers[i];
      const bool follows_route = static_cast<int>(i) < kRouteFollowers;
      const TypeNodeVariant& v = NodeAs<TypeNodeVariant>(w);
      const TypeNodeRoot& r = v.mid.root;
      // A side exit is remembered only for a side that is open.
      if (v.sideCell >= 0) {
        EXPECT_NE((Load<u8>(s.routeField.exitMask + static_cast<u32>(s32{v.sideCell})) >> v.sideDirection) & 1, 0)
            << "frame " << frame << ": a shut side was remembered";
      }
      ASSERT_TRUE(std::isfinite(f32{r.posX}) && std::isfinite(f32{r.posY}) && std::isfinite(f32{r.angle}))
          << "frame " << frame << ": a walker's position or heading is not a number";
      if (r.retired != 0 && r.owner == 0) {
        continue;
      }
      const s32 cell = r.cellIndex;
      const s32 before = last_cell[w];
      if (cell != before) {
        ASSERT_TRUE(IsNeighbour(s, before, cell)) << "frame " << frame << ": " << before << " to " << cell;
        ASSERT_EQ(Load<u8>(s.cellFlags + static_cast<u32>(cell)) & 0x13, 0)
            << "frame " << frame << ": a walker entered cell " << cell << ", which may not be entered";
        if (follows_route && solved(cell) && solved(before)) {
          if (distance(cell) < distance(before)) {
            ++falls;
          } else if (distance(cell) > distance(before)) {
            ++rises;
            ADD_FAILURE() << "frame " << frame << ": from " << before << " (" << distance(before) << ") to " << cell
                          << " (" << distance(cell) << ")";
          }
        }
        last_cell[w] = cell;
      }
      if (follows_route && goals.count(cell) != 0) {
        reached.insert(w);
      }
      // A walker flagged behind another in this frame's sweep boosts in
      // the next frame's step.
      if (was_marked[w] && r.retired == 0) {
        EXPECT_TRUE(v.boostRamp > last_boost[w] || v.boostRamp == 1.0f) << "frame " << frame;
        ++boosts_seen;
      }
      was_marked[w] = v.stepMark != 0;
      last_boost[w] = v.boostRamp;
    }
    if (taken >= 0) {
      for (u32 w : walkers) {
        ASSERT_NE(NodeRoot(w).cellIndex, taken) << "frame " << frame << ": a walker stands on the taken cell";
      }
    }
    before(frame + 1);
  });

  EXPECT_GT(boosts_seen, 0) << "no walker ever came close behind another";
  EXPECT_GT(falls, 0);
  EXPECT_EQ(rises, 0);
  EXPECT_GE(reached.size(), static_cast<size_t>(kRouteFollowers) - 1) << "walkers that reached a goal area";
  EXPECT_TRUE(reached.count(walkers[0]) != 0) << "the first walker went round the taken cell";
  for (int i = 0; i < kRouteFollowers; ++i) {
    const u32 w = walkers[static_cast<size_t>(i)];
    if (NodeRoot(w).owner != 0) {
      EXPECT_LT(distance(NodeRoot(w).cellIndex), first_distance[w]) << "walker " << i;
    }
  }
  // Entering a goal ends a walker: code 7 for each one that got in.
  int entered = 0;
  for (const Call& c : CallsOf("notify")) {
    entered += c.argument == 7 ? 1 : 0;
  }
  EXPECT_GE(entered, static_cast<int>(reached.size()) - 1);
}

// A wall follower walks down column 4 beside a column of taken cells; one of
// them is freed while the walker stands beside it. The walker goes on from
// its last plan towards its hand and turns into the opened side at once, so
// no side exit is ever left to remember: one is only remembered when a side
// opens between a frame's plan and its move.
TEST_F(WalkersScenarioTest, ASideOpenedBesideAWallFollowerIsTakenAtOnce) {
  walker_test::SetWalkerRecords(RecordTables().variantObjectKind0, VariantObjectKind0::kRecordSize, 1.0f, 1.0f, 0.3f);
  const u32 set = MakeSet(10, 8, sink_);
  TypeNodeSet& s = NodeSet(set);
  tol::memory::Fill(s.cellFlags, 0, static_cast<u32>(s32{s.grid.cellCount}));
  for (s32 row = 0; row < 7; ++row) {
    Store<u8>(s.cellFlags + static_cast<u32>(TypeNodeSet::CellIndex(set, 5, row)), 0x01);
  }
  RouteField::RecomputeLinks(set + offsetof(TypeNodeSet, routeField), s.cellFlags, 0, s.grid.cellCount);
  const u32 w = VariantObjectKind0::Construct(NewNode(sizeof(VariantObjectKind0)), 0, 0);
  ASSERT_TRUE(TypeNodeSet::AttachNode(set, w));
  TypeNode::PlaceOnCell(w, 4, 0, 3);  // facing down the column
  TypeNodeVariant& v = NodeAs<TypeNodeVariant>(w);
  v.preferredSense = 0;
  v.currentSense = 0;
  const s32 beside = TypeNodeSet::CellIndex(set, 4, 2);
  const s32 opened = TypeNodeSet::CellIndex(set, 5, 2);
  bool freed = false;
  bool entered = false;
  walker_test::RunFrames(set, 300, kDt, [&](int frame) {
    const s32 cell = v.mid.root.cellIndex;
    EXPECT_LT(s32{v.sideCell}, 0) << "frame " << frame;
    if (!freed && cell == beside && v.nextCell == beside) {
      // Its sides here were sampled while (5, 2) was taken.
      TypeNodeSet::UpdateCellMode(set, 5, 2, 0, 0, 0, 0, 0);
      ASSERT_EQ(Load<u8>(s.cellFlags + static_cast<u32>(opened)) & 0x03, 0);
      freed = true;
    }
    if (freed && !entered) {
      ASSERT_TRUE(cell == beside || cell == opened) << "frame " << frame << ": the walker went on to " << cell;
      entered = cell == opened;
    }
  });
  EXPECT_TRUE(freed);
  EXPECT_TRUE(entered) << "the walker never turned into the opened cell";
}

}  // namespace
