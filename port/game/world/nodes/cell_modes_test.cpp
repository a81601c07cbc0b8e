/*
 * Drives TypeNodeSet::UpdateCellMode on small maps and checks the four things one call can touch:
 * the cell's flag byte, the exit and entry masks around it, the request for a new route solve, and
 * the nodes and sink that are told. Each test builds a set with Map, changes cells through SetFlag
 * and puts nodes down with NodeAtCell. It then compares the recorded calls and events with a list
 * written out by hand. The masks are also checked against ReferenceLinks, which derives them
 * afresh from the flags. The last test does the same after long random sequences. Calls and Events
 * are shared logs, so they are cleared just before the call under test.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/route_field.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

using node_test::Call;
using node_test::Calls;
using node_test::CellFlags;
using node_test::ColumnRow;
using node_test::F;
using node_test::FirstDifference;
using node_test::ImageBuilder;
using node_test::LinkMasks;
using node_test::LinksOf;
using node_test::NodeTest;
using node_test::OddQNeighbour;
using node_test::ReferenceLinks;
using node_test::SetCellFlags;

// Compared member by member, floats included, so a centre has to match to the last bit.
struct Event {
  u32 code;
  f32 x;
  f32 y;
  bool operator==(const Event&) const = default;
};

// The list outlives a single test, which is why SetUp empties it.
std::vector<Event>& Events() {
  static std::vector<Event> events;
  return events;
}

// The sink's Notify: the event code and the point the address leads to.
void PointSink(u32 /*sink*/, u32 code, u32 point) {
  // Both floats are copied out during the call, because UpdateCellMode keeps the point in a stack
  // frame that is gone once it returns.
  Events().push_back({code, Load<f32>(point), Load<f32>(point + 4)});
}

class CellModesTest : public NodeTest {
 protected:
  // The base fixture is set up first and the sink is built on it afterwards. PointSink sits in the
  // second entry of the sink's dispatch table; the first stays 0.
  void SetUp() override {
    NodeTest::SetUp();
    Events().clear();
    sink_ = image_.Object(image_.DispatchTable({0, ImageBuilder::Bind(::GuestEntry<&PointSink>, "PointSink")}), 16);
  }

  // A map whose cells all carry `fill`, linked from scratch, with no solve
  // asked for yet.
  u32 Map(s32 columns, s32 rows, u8 fill = 0, bool with_sink = true) {
    // A sink address of 0 gives a map that has no one to tell, the case in which UpdateCellMode
    // skips the event.
    u32 set = MakeSet(columns, rows, with_sink ? sink_ : 0);
    SetCellFlags(set, std::vector<u8>(static_cast<size_t>(s32{NodeSet(set).grid.cellCount}), fill));
    RelinkAll(set);
    return set;
  }
  static u32 Field(u32 set) { return set + offsetof(TypeNodeSet, routeField); }
  static void RelinkAll(u32 set) {
    RouteField::RecomputeLinks(Field(set), NodeSet(set).cellFlags, 0, NodeSet(set).grid.cellCount);
    // Clearing the request last means that a 1 seen after a call was set by that call and not by
    // the preparation.
    NodeSet(set).routeRequested = 0;
  }
  static s32 Cell(u32 set, s32 column, s32 row) { return TypeNodeSet::CellIndex(set, column, row); }
  static u8 Flag(u32 set, s32 column, s32 row) { return CellFlags(set)[static_cast<size_t>(Cell(set, column, row))]; }
  // Rewrites a single byte but relinks the whole map, so the masks agree with the flags before the
  // call under test. It also clears routeRequested through RelinkAll.
  static void SetFlag(u32 set, s32 column, s32 row, u8 value) {
    std::vector<u8> flags = CellFlags(set);
    flags[static_cast<size_t>(Cell(set, column, row))] = value;
    SetCellFlags(set, flags);
    RelinkAll(set);
  }
  // UpdateCellMode relinks just the changed cell and its neighbours, so a mask it forgot shows up
  // here as a difference from the full recomputation. An answer of -1 means no difference.
  static void ExpectConsistent(u32 set, const char* what) {
    const LinkMasks actual = LinksOf(Field(set));
    const LinkMasks expected = ReferenceLinks(set, CellFlags(set));
    EXPECT_EQ(FirstDifference(actual, expected), -1) << what << ": the masks differ from a recomputation";
  }
  // A node of kind 2 or 3 at a cell's centre, standing on it.
  u32 NodeAtCell(u32 set, s32 column, s32 row, bool roaming, f32 radius = 0.01f) {
    // Position and cellIndex are both set because the two notifications look at different things:
    // NotifyNodesNearCell measures distance and radius, while NotifyCellOccupants compares
    // cellIndex. The tiny default radius keeps a node out of the queries made for the cells beside
    // it.
    const GridPoint c = CellCentreOf(column, row);
    u32 node = roaming ? RoamingNode(c.x, c.y, radius) : PlacedNode(c.x, c.y, radius);
    NodeRoot(node).cellIndex = Cell(set, column, row);
    EXPECT_TRUE(TypeNodeSet::AttachNode(set, node));
    return node;
  }
  std::vector<Call> Told() const { return CallsOf("Retire"); }

  u32 sink_ = 0;
};

TEST_F(CellModesTest, OccupyingAFreeCellTakesItOutOfTheLinks) {
  const u32 set = Map(8, 6);
  const s32 cell = Cell(set, 3, 2);
  // The switches after the row are occupy, neighbours, query, release and area effect. Here a flag
  // of 0 has mode 0, so occupying gives 0 | 3 = 3.
  TypeNodeSet::UpdateCellMode(set, 3, 2, 1, 0, 0, 0, 0);
  EXPECT_EQ(Flag(set, 3, 2), 3);
  const LinkMasks links = LinksOf(Field(set));
  EXPECT_EQ(links.exit[cell], 0);
  EXPECT_EQ(links.entry[cell], 0);
  for (s32 d = 0; d < 6; ++d) {
    const ColumnRow n = OddQNeighbour({3, 2}, d);
    // The neighbour in direction d sees this cell in the opposite direction. For d = 4 that is (4
    // + 3) % 6 = 1, so bit 1 of its exit mask, value 2, must be gone.
    const u8 back = static_cast<u8>(1 << ((d + 3) % 6));
    EXPECT_EQ(links.exit[Cell(set, n.column, n.row)] & back, 0) << "the neighbour in direction " << d;
    EXPECT_NE(links.entry[Cell(set, n.column, n.row)], 0) << "it keeps its other links";
  }
  EXPECT_EQ(NodeSet(set).routeRequested, 1);
  ExpectConsistent(set, "after occupying");
  // The sink hears of a cell only when mode 1 is freed, never when a cell is occupied.
  EXPECT_TRUE(Events().empty());
}

TEST_F(CellModesTest, ATakenOrLockedCellStaysButItsNodesAndNeighboursAreStillTold) {
  // Occupying acts on mode 0 alone, which rules out 1, 2 and 3. 0x10 has mode 0 but carries the
  // lock bit, and 0x13 has both the lock and mode 3.
  for (u8 taken : {u8{1}, u8{2}, u8{3}, u8{0x10}, u8{0x13}}) {
    SCOPED_TRACE(testing::Message() << "flag " << int{taken});
    const u32 set = Map(8, 6);
    SetFlag(set, 3, 2, taken);
    const LinkMasks before = LinksOf(Field(set));
    const u32 near = NodeAtCell(set, 3, 2, true);
    Calls().clear();
    // Query without area effect reaches roaming nodes only, and they get Retire with argument 0.
    // The query runs even though the flag did not change.
    TypeNodeSet::UpdateCellMode(set, 3, 2, 1, 0, 1, 0, 0);
    EXPECT_EQ(Flag(set, 3, 2), taken);
    EXPECT_EQ(LinksOf(Field(set)), before);
    EXPECT_EQ(NodeSet(set).routeRequested, 0) << "no solve asked for";
    EXPECT_EQ(Told(), (std::vector<Call>{{"Retire", near, 0}})) << "the nodes near it are told";

    // The cell itself is still refused, but the walk over its neighbours does not depend on that,
    // so the six free cells around it become 3 and a solve is requested.
    TypeNodeSet::UpdateCellMode(set, 3, 2, 1, 1, 0, 0, 0);
    EXPECT_EQ(Flag(set, 3, 2), taken);
    for (s32 d = 0; d < 6; ++d) {
      const ColumnRow n = OddQNeighbour({3, 2}, d);
      EXPECT_EQ(Flag(set, n.column, n.row), 3) << "the neighbour in direction " << d << " was occupied";
    }
    EXPECT_EQ(NodeSet(set).routeRequested, 1);
    ExpectConsistent(set, "after the neighbours");
  }
}

TEST_F(CellModesTest, FreeingACell) {
  struct Row {
    const char* what;
    u8 flag;
    u8 release;
    bool with_sink;
    u8 after;
    bool event;
    bool placed_told;
  };
  // Flag 0x23 traced: mode 3 with release leaves 0x20, no event is sent because the mode was not
  // 1, and the occupants are told. For 0x21 the release switch changes nothing, since mode 1 is
  // freed either way and its occupants are not told.
  const Row rows[] = {
      {"mode 1 is freed and reported with its centre", 1, 0, true, 0, true, false},
      {"mode 1 with release as well", 0x21, 1, true, 0x20, true, false},
      {"mode 1 on a map without a sink", 1, 0, false, 0, false, false},
      {"mode 3 stays without release", 3, 0, true, 3, false, false},
      {"mode 3 with release tells the placed nodes on it", 0x23, 1, true, 0x20, false, true},
      {"mode 2 stays", 2, 1, true, 2, false, false},
      {"a locked cell stays", 0x11, 1, true, 0x11, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Events().clear();
    const u32 set = Map(8, 6, 0, row.with_sink);
    SetFlag(set, 4, 3, row.flag);
    // The occupants of a released cell are found by cellIndex, so the radius of 5 must not bring
    // in the placed node on the next cell.
    const u32 placed = NodeAtCell(set, 4, 3, false, 5.0f);
    NodeAtCell(set, 4, 3, true, 5.0f);   // an agent on the cell is not told
    NodeAtCell(set, 4, 2, false, 5.0f);  // nor a placed node beside it
    Calls().clear();
    TypeNodeSet::UpdateCellMode(set, 4, 3, 0, 0, 0, row.release, 0);
    EXPECT_EQ(Flag(set, 4, 3), row.after);
    // A solve is requested exactly when the flag byte changed.
    EXPECT_EQ(NodeSet(set).routeRequested, row.after != row.flag ? 1 : 0);
    const GridPoint centre = CellCentreOf(4, 3);
    const std::vector<Event> events = row.event ? std::vector<Event>{{28, centre.x, centre.y}} : std::vector<Event>{};
    const std::vector<Call> told = row.placed_told ? std::vector<Call>{{"Retire", placed, 0}} : std::vector<Call>{};
    EXPECT_EQ(Events(), events);
    EXPECT_EQ(Told(), told);
    ExpectConsistent(set, row.what);
  }
}

TEST_F(CellModesTest, NoLinkLeadsFromALowCellUpIntoARaisedOne) {
  const u32 set = Map(8, 6);
  SetFlag(set, 2, 2, 0x20);  // raised
  // Cells are numbered down a column, so with 6 rows (2, 2) is cell 13 and (2, 3) is cell 14.
  const s32 raised = Cell(set, 2, 2);
  const s32 low = Cell(set, 2, 3);  // direction 3 from the raised cell
  const LinkMasks links = LinksOf(Field(set));
  // A link is stored twice: as an exit bit at the cell it leaves, and as an entry bit at the cell
  // it reaches, named by the direction back. The step down is therefore exit bit 3 of the raised
  // cell and entry bit 0 of the low one.
  EXPECT_NE(links.exit[raised] & (1 << 3), 0) << "down from the raised cell";
  EXPECT_EQ(links.exit[low] & (1 << 0), 0) << "not up from the low one";
  EXPECT_NE(links.entry[low] & (1 << 0), 0) << "the low cell is entered from above";
  EXPECT_EQ(links.entry[raised] & (1 << 3), 0) << "the raised cell is not entered from below";
  ExpectConsistent(set, "raised");
}

TEST_F(CellModesTest, OccupyingWithTheNeighboursTakesSevenCellsAndAsksTheirNodes) {
  for (u8 query : {u8{0}, u8{1}}) {
    SCOPED_TRACE(testing::Message() << "query " << int{query});
    const u32 set = Map(8, 6);
    const u32 at_centre = NodeAtCell(set, 3, 2, true);
    const u32 leaf_at_centre = NodeAtCell(set, 3, 2, false);
    // The float at byte 4 of the record scales the area value. The roaming node keeps 0 there, so
    // it is called with a value of 0 and not left out.
    Store<f32>(NodeAs<TypeNodeMid>(leaf_at_centre).record + 4, 2.0f);
    const ColumnRow beside = OddQNeighbour({3, 2}, 4);
    const u32 at_neighbour = NodeAtCell(set, beside.column, beside.row, true);
    NodeAtCell(set, beside.column, beside.row, false);  // leaves beside are never asked
    Calls().clear();

    // Area effect applies to the centre cell alone; the calls for the neighbours pass 0 for it.
    TypeNodeSet::UpdateCellMode(set, 3, 2, 1, 1, query, 0, 1);
    std::vector<ColumnRow> taken = {{3, 2}};
    for (s32 d = 0; d < 6; ++d) {
      taken.push_back(OddQNeighbour({3, 2}, d));
    }
    std::vector<u8> expected(CellFlags(set).size(), 0);
    for (const ColumnRow& c : taken) {
      expected[static_cast<size_t>(Cell(set, c.column, c.row))] = 3;
    }
    EXPECT_EQ(CellFlags(set), expected);
    ExpectConsistent(set, "seven cells");

    std::vector<Call> told;
    if (query != 0) {
      // The placed node comes first because the row of kind 2 is walked before that of kind 3.
      told.push_back({"OnAreaValue", leaf_at_centre, F(NodeDefaultRadius() * 2.0f)});
      told.push_back({"OnAreaValue", at_centre, F(NodeDefaultRadius() * 0.0f)});
    }
    // Expected for both query values: the neighbour calls always query, whatever the caller asked
    // for the centre. They come after the centre's own notification.
    told.push_back({"Retire", at_neighbour, 0});
    std::vector<Call> actual;
    for (const Call& c : Calls()) {
      if (c.what == "Retire" || c.what == "OnAreaValue") {
        actual.push_back(c);
      }
    }
    EXPECT_EQ(actual, told);
  }
}

TEST_F(CellModesTest, AtTheEdgeOnlyTheNeighboursOnTheMapAreVisited) {
  struct Row {
    const char* what;
    s32 columns;
    s32 column;
    s32 row;
    std::vector<ColumnRow> taken;
  };
  // An odd column is one cell shorter and sits half a cell lower, so (1, 4) is the bottom of its
  // column and touches rows 4 and 5 of the columns beside it. With 7 columns of 6 rows the three
  // pairs hold 33 cells; (6, 0) would be index 33, just past the arrays, and is skipped.
  const std::vector<Row> rows = {
      {"the top-left corner", 8, 0, 0, {{0, 0}, {1, 0}, {0, 1}}},
      {"the bottom of an odd column", 8, 1, 4, {{1, 4}, {1, 3}, {0, 4}, {2, 4}, {0, 5}, {2, 5}}},
      {"the right edge", 8, 7, 0, {{7, 0}, {7, 1}, {6, 0}, {6, 1}}},
      // The last column of an odd count has no place in the cell arrays.
      {"beside an unpaired last column", 7, 5, 0, {{5, 0}, {5, 1}, {4, 0}, {4, 1}}},
      {"outside the map", 8, 8, 0, {}},
      {"above the map", 8, 2, -1, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const u32 set = Map(row.columns, 6);
    TypeNodeSet::UpdateCellMode(set, row.column, row.row, 1, 1, 1, 0, 0);
    std::vector<u8> expected(CellFlags(set).size(), 0);
    for (const ColumnRow& c : row.taken) {
      expected[static_cast<size_t>(Cell(set, c.column, c.row))] = 3;
    }
    EXPECT_EQ(CellFlags(set), expected);
    ExpectConsistent(set, row.what);
  }
}

// Occupying, freeing and releasing cells at random, with and without their
// neighbours, keeps the links what a recomputation of the whole map gives,
// and no mode of a locked or mode-2 cell ever changes.
TEST_F(CellModesTest, ARandomSequenceKeepsTheLinksThoseOfTheWholeMap) {
  // The seed differs on each run and is printed with a failure, so that the same sequence can be
  // repeated.
  const u32 seed = std::random_device{}();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  struct Shape {
    s32 columns;
    s32 rows;
  };
  for (const Shape& shape : {Shape{8, 6}, Shape{7, 5}, Shape{12, 9}}) {
    const u32 set = Map(shape.columns, shape.rows);
    std::vector<u8> flags = CellFlags(set);
    // Four of the nine kinds are free cells, which leaves enough links to check. The raised bit
    // 0x20 and the bit 0x04 are mixed in to show that mode changes preserve them.
    const u8 kinds[] = {0, 0, 0, 0, 1, 2, 3, 0x10, 0x13};
    for (u8& f : flags) {
      f = static_cast<u8>(kinds[rng() % std::size(kinds)] | (rng() % 4 == 0 ? 0x20 : 0) | (rng() % 8 == 0 ? 0x04 : 0));
    }
    SetCellFlags(set, flags);
    RelinkAll(set);
    for (int i = 0; i < 6; ++i) {
      // Taking the row modulo rows - 1 keeps it inside the shorter odd columns too.
      NodeAtCell(set, static_cast<s32>(rng() % shape.columns), static_cast<s32>(rng() % (shape.rows - 1)), i % 2 == 0);
    }
    const std::vector<u8> start = flags;
    for (int step = 0; step < 600; ++step) {
      // The range runs from -1 to the column count, so some calls fall just outside the map on
      // either side and must do nothing. The row is drawn the same way.
      const s32 column = static_cast<s32>(rng() % (shape.columns + 2)) - 1;
      const s32 row = static_cast<s32>(rng() % (shape.rows + 2)) - 1;
      const u32 options = rng();
      // Each of the five low bits sets one switch; options of 9, for example, means occupy
      // together with release.
      TypeNodeSet::UpdateCellMode(set, column, row, options & 1, (options >> 1) & 1, (options >> 2) & 1,
                                  (options >> 3) & 1, (options >> 4) & 1);
    }
    ExpectConsistent(set, "after the sequence");
    const std::vector<u8> end = CellFlags(set);
    const LinkMasks links = LinksOf(Field(set));
    for (size_t i = 0; i < end.size(); ++i) {
      if ((start[i] & 0x10) != 0 || (start[i] & 3) == 2) {
        EXPECT_EQ(end[i], start[i]) << "cell " << i << " may not change";
      }
      // Only the two mode bits may move; everything above them must come through all 600 steps.
      EXPECT_EQ(end[i] & ~3, start[i] & ~3) << "cell " << i << " keeps its other bits";
    }
    // Every exit leads into a real neighbour that can be entered: never off
    // the map, never from the end of a column into the next one.
    const HexGrid& g = NodeSet(set).grid;
    for (s32 i = 0; i < g.cellCount; ++i) {
      const GridCell c = ColumnRowOfCell(g, i);
      for (s32 d = 0; d < 6; ++d) {
        if ((links.exit[static_cast<size_t>(i)] & (1 << d)) == 0) {
          continue;
        }
        const ColumnRow n = OddQNeighbour({c.column, c.row}, d);
        ASSERT_TRUE(GridContains(g, {n.column, n.row})) << "cell " << i << " direction " << d;
        const s32 j = Cell(set, n.column, n.row);
        // GridContains accepts the unpaired last column of the 7 x 5 map, whose first cell would
        // be index 27 of 27. Stopping here keeps the read of end[j] below inside the vector.
        ASSERT_LT(j, g.cellCount);
        EXPECT_EQ(j, i + g.neighbourOffsets[d]);
        // 0x13 joins the two mode bits and the lock, so a cell that can be entered must be both
        // free and unlocked.
        EXPECT_EQ(end[static_cast<size_t>(j)] & 0x13, 0) << "cell " << i << " direction " << d;
      }
    }
  }
}

}  // namespace
