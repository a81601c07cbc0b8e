/*
 * Builds sets and nodes in guest memory and gives the nodes dispatch tables that log callbacks
 * instead of running them. A virtual call from the code under test lands in a small recording
 * function, which appends to one shared list that tests read through CallsOf. Destruction is
 * logged and then passed on to the class's real destructor, found by the node's table. The rest is
 * a separate, plain computation of hex neighbours and links, with helpers that read the engine's
 * own masks into the same form for comparison. NodeTest::SetUp must run first, because the lists
 * are static and outlive a test.
 */
#include "port/game/world/nodes/node_test_support.h"

#include <algorithm>
#include <bit>

#include "port/game/world/nodes/type_node_members.h"

namespace node_test {

namespace {

void Record(const char* what, u32 node, u32 argument = 0) { Calls().push_back({what, node, argument}); }

// The sink is dropped, so a test with two sinks cannot tell from the list which one was told.
void Notify(u32 /*sink*/, u32 code, u32 node) { Record("notify", node, code); }
// The float is kept as its bit pattern; compare it with F(value), not with a converted integer.
void OnAreaValue(u32 node, f32 value) { Record("OnAreaValue", node, std::bit_cast<u32>(value)); }
void OnDetached(u32 node) { Record("OnDetached", node); }
void ReleaseResources(u32 node) { Record("ReleaseResources", node); }
void OnPlaced(u32 node) { Record("OnPlaced", node); }
void Retire(u32 node, u32 flag) { Record("Retire", node, flag); }
void SetSource(u32 node, u32 source) { Record("SetSource", node, source); }
u32 AcceptsSeeker(u32 node, u32 seeker) {
  // Logged before the answer is worked out, so a refusal leaves an entry too. Nodes accept unless
  // listed in RefusingNodes.
  Record("AcceptsSeeker", node, seeker);
  const auto& refusing = RefusingNodes();
  return std::find(refusing.begin(), refusing.end(), node) == refusing.end() ? 1 : 0;
}

// The deleting destructor a recording table forwards to, by table.
std::vector<std::pair<u32, u32>>& Forwards() {
  static std::vector<std::pair<u32, u32>> forwards;
  return forwards;
}

// Several recording tables share this one entry, so the node's first word has to tell which real
// destructor to run. The call is logged before forwarding, while the node still exists.
u32 DeletingDestructor(u32 node, u32 flags) {
  Record("DeletingDestructor", node, flags);
  const u32 table = Load<u32>(node);
  for (const auto& [recording, real] : Forwards()) {
    if (recording == table) {
      return GuestCall<u32>(real, node, flags);
    }
  }
  // Reached when the node's table was never added to Forwards, for example a hand-made copy of a
  // recording table. The test fails but carries on, with the node not destroyed.
  ADD_FAILURE() << "no destructor for table " << std::hex << table;
  return node;
}

}  // namespace

std::vector<Call>& Calls() {
  static std::vector<Call> calls;
  return calls;
}

std::vector<u32>& RefusingNodes() {
  static std::vector<u32> nodes;
  return nodes;
}

Fields operator+(Fields a, const Fields& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Compares floats by their bits, so 0.0 and -0.0 count as different.
u32 F(f32 value) { return std::bit_cast<u32>(value); }

// The caller must fill the record with kUntouched before the code under test writes to it. Listed
// fields are compared by value and all other bytes must still hold the fill; a stray write of that
// same value goes unnoticed. Fields are 1 or 4 bytes wide and must lie within size.
void ExpectFields(u32 record, u32 size, const Fields& fields, const std::string& what) {
  std::vector<bool> covered(size, false);
  for (const Field& f : fields) {
    u32 actual = f.size == 1 ? Load<u8>(record + f.offset) : Load<u32>(record + f.offset);
    EXPECT_EQ(actual, f.value) << what << ": " << f.name << " at +" << f.offset;
    for (u32 i = 0; i < f.size; ++i) {
      covered[f.offset + i] = true;
    }
  }
  for (u32 i = 0; i < size; ++i) {
    if (!covered[i]) {
      EXPECT_EQ(Load<u8>(record + i), kUntouched) << what << ": byte +" << i << " was written";
    }
  }
}

// Odd columns sit half a cell lower. From column 1, row 2 in direction 1: z = 2 - 0 = 2, the step
// gives x = 2 and z = 1, and the row is 1 + 2 / 2 = 2. Directions run from 0 to 5, and d and d + 3
// are opposite. The result may lie outside the grid; the caller checks.
ColumnRow OddQNeighbour(ColumnRow cell, s32 direction) {
  // Cube coordinates x (the column) and z; y = -x - z is implied.
  const s32 x = cell.column;
  const s32 z = cell.row - (x - (x & 1)) / 2;
  static constexpr s32 kSteps[6][2] = {{0, -1}, {1, -1}, {1, 0}, {0, 1}, {-1, 1}, {-1, 0}};
  const s32 nx = x + kSteps[direction][0];
  const s32 nz = z + kSteps[direction][1];
  return {nx, nz + (nx - (nx & 1)) / 2};
}

// Works out every link afresh from the flags, which need one byte for each cell of the grid.
LinkMasks ReferenceLinks(u32 set, const std::vector<u8>& flags) {
  const HexGrid& g = NodeSet(set).grid;
  const s32 cells = g.cellCount;
  LinkMasks links{std::vector<u8>(static_cast<size_t>(cells), 0), std::vector<u8>(static_cast<size_t>(cells), 0)};
  auto index_of = [&](ColumnRow c) -> s32 {
    if (c.column < 0 || c.row < 0 || c.column >= g.columns || c.row >= (c.column % 2 == 0 ? g.rows : g.oddColumnRows)) {
      return -1;
    }
    // Columns are stored in pairs, the even one first. With rows 4 and pairStride 7, column 3, row
    // 1 is at 7 + 1 + 4 = 12.
    const s32 index = (c.column / 2) * g.pairStride + c.row + (c.column % 2 == 0 ? 0 : s32{g.rows});
    return index < cells ? index : -1;
  };
  for (s32 column = 0; column < g.columns; ++column) {
    for (s32 row = 0; row < (column % 2 == 0 ? g.rows : g.oddColumnRows); ++row) {
      const s32 i = index_of({column, row});
      // A cell with any bit of 0x13 has no links at all, so flags of 3 close it.
      if (i < 0 || (flags[i] & 0x13) != 0) {
        continue;
      }
      for (s32 d = 0; d < 6; ++d) {
        const s32 n = index_of(OddQNeighbour({column, row}, d));
        // The 0x20 rule works one way: such a cell is entered only from another one with that bit,
        // but can be left towards cells without it.
        if (n < 0 || (flags[n] & 0x13) != 0 || ((flags[n] & 0x20) != 0 && (flags[i] & 0x20) == 0)) {
          continue;
        }
        links.exit[i] |= static_cast<u8>(1 << d);
        // The neighbour notes the link under the direction that points back. For d = 1 the exit
        // bit is 2 and the entry bit is 1 << 4 = 16.
        links.entry[n] |= static_cast<u8>(1 << ((d + 3) % 6));
      }
    }
  }
  return links;
}

LinkMasks LinksOf(u32 field) {
  const RouteField& f = *Translate<RouteField>(field);
  const u32 cells = static_cast<u32>(s32{f.cellCount});
  LinkMasks links{std::vector<u8>(cells), std::vector<u8>(cells)};
  for (u32 i = 0; i < cells; ++i) {
    links.exit[i] = Load<u8>(f.exitMask + i);
    links.entry[i] = Load<u8>(f.entryMask + i);
  }
  return links;
}

std::vector<u8> CellFlags(u32 set) {
  const TypeNodeSet& s = NodeSet(set);
  std::vector<u8> flags(static_cast<size_t>(s32{s.grid.cellCount}));
  for (size_t i = 0; i < flags.size(); ++i) {
    flags[i] = Load<u8>(s.cellFlags + static_cast<u32>(i));
  }
  return flags;
}

// Writes the bytes directly, without UpdateCellMode, so no links are recomputed here. The vector
// must not be longer than the set's cell count.
void SetCellFlags(u32 set, const std::vector<u8>& flags) {
  const TypeNodeSet& s = NodeSet(set);
  for (size_t i = 0; i < flags.size(); ++i) {
    Store<u8>(s.cellFlags + static_cast<u32>(i), flags[i]);
  }
}

// Gives the first differing cell, or -1 when the masks agree. If one is only longer, the answer is
// the shorter length. Each entry mask must be as long as its exit mask.
s32 FirstDifference(const LinkMasks& a, const LinkMasks& b) {
  for (size_t i = 0; i < a.exit.size() && i < b.exit.size(); ++i) {
    if (a.exit[i] != b.exit[i] || a.entry[i] != b.entry[i]) {
      return static_cast<s32>(i);
    }
  }
  return a.exit.size() == b.exit.size() ? -1 : static_cast<s32>(std::min(a.exit.size(), b.exit.size()));
}

// Take it before and after and compare whole arrays; largestFree can differ even where the byte
// totals match.
std::array<u32, 6> AllocatorUse() {
  HeapStatistics s{};
  AllocatorA().GetStatistics(&s);
  return {s.usedBytes, s.freeBytes, s.largestFree, s.usedBlocks, s.availableCount, s.totalCount};
}

void NodeTest::SetUp() {
  GuestTest::SetUp();
  Calls().clear();
  RefusingNodes().clear();
  Forwards().clear();
  // MakeSet and NewNode allocate, so this has to be done before either is called.
  InitGlobalAllocators();
}

u32 NodeTest::RecordingSink() {
  u32 table = image_.DispatchTable({0, ImageBuilder::Bind(::GuestEntry<&Notify>, "RecordingSink::Notify")});
  return image_.Object(table, 16);
}

// The slots start from the root class, not from the class being replaced, so that class's own
// overrides, its update among them, are absent. A virtual Retire or SetSource on such a node only
// logs and changes nothing.
u32 NodeTest::RecordingTable(u32 deleting_destructor) {
  std::vector<u32> slots(node_slot::kCount);
  const u32 root = TypeNodeClassTableWords().root;
  for (u32 i = 0; i < node_slot::kCount; ++i) {
    slots[i] = Load<u32>(root + node_slot::Offset(i));
  }
  slots[node_slot::kOnAreaValue] = ImageBuilder::Bind(::GuestEntry<&OnAreaValue>, "Recording::OnAreaValue");
  slots[node_slot::kReleaseResources] = ImageBuilder::Bind(::GuestEntry<&ReleaseResources>, "Recording::Release");
  slots[node_slot::kDeletingDestructor] = ImageBuilder::Bind(::GuestEntry<&DeletingDestructor>, "Recording::Delete");
  slots[node_slot::kOnDetached] = ImageBuilder::Bind(::GuestEntry<&OnDetached>, "Recording::OnDetached");
  slots[node_slot::kOnPlaced] = ImageBuilder::Bind(::GuestEntry<&OnPlaced>, "Recording::OnPlaced");
  slots[node_slot::kRetire] = ImageBuilder::Bind(::GuestEntry<&Retire>, "Recording::Retire");
  slots[node_slot::kAcceptsSeeker] = ImageBuilder::Bind(::GuestEntry<&AcceptsSeeker>, "Recording::AcceptsSeeker");
  slots[node_slot::kSetSource] = ImageBuilder::Bind(::GuestEntry<&SetSource>, "Recording::SetSource");
  u32 table = image_.DispatchTable(slots);
  Forwards().push_back({table, deleting_destructor});
  return table;
}

// Keeps the real class's behaviour and logs destruction alone.
u32 NodeTest::DestructorRecordingTableLike(u32 real_table) {
  std::vector<u32> slots(node_slot::kCount);
  for (u32 i = 0; i < node_slot::kCount; ++i) {
    slots[i] = Load<u32>(real_table + node_slot::Offset(i));
  }
  slots[node_slot::kDeletingDestructor] = ImageBuilder::Bind(::GuestEntry<&DeletingDestructor>, "Recording::Delete");
  u32 table = image_.DispatchTable(slots);
  // The destructor is read from real_table because its entry in slots is already the recording
  // one; forwarding to that would recurse without end.
  Forwards().push_back({table, Load<u32>(real_table + node_slot::Offset(node_slot::kDeletingDestructor))});
  return table;
}

u32 NodeTest::MakeSet(s32 columns, s32 rows, u32 sink) {
  u32 header = image_.Reserve(sizeof(HexGridHeader), 4);
  HexGridHeader& h = *Translate<HexGridHeader>(header);
  h.columns = columns;
  h.rows = rows;
  u32 set = AllocateMemory(sizeof(TypeNodeSet));
  EXPECT_NE(set, 0u);
  // AllocateCells relies on the dimensions that Construct takes from the header, so the order is
  // fixed.
  TypeNodeSet::Construct(set, header, sink, 1);
  EXPECT_TRUE(TypeNodeSet::AllocateCells(set));
  return set;
}

u32 NodeTest::NewNode(u32 size) {
  u32 node = AllocateMemory(size);
  EXPECT_NE(node, 0u);
  return node;
}

namespace {

// Sets fields only: the node joins no set, takes no cell and gets no OnPlaced call.
void Place(u32 node, f32 x, f32 y, f32 radius) {
  TypeNodeRoot& n = NodeRoot(node);
  n.posX = x;
  n.posY = y;
  n.radius = radius;
}

}  // namespace

// One recording table for each real one, reused by later nodes of the same class.
u32 NodeTest::RecordingTableLike(u32 real_table) {
  for (const auto& [real, recording] : recording_tables_) {
    if (real == real_table) {
      return recording;
    }
  }
  u32 table = RecordingTable(Load<u32>(real_table + node_slot::Offset(node_slot::kDeletingDestructor)));
  recording_tables_.push_back({real_table, table});
  return table;
}

u32 NodeTest::PlacedNode(f32 x, f32 y, f32 radius) {
  u32 node = ParamObjectKind1::Construct(NewNode(sizeof(ParamObjectKind1)), 0);
  // Swapped in after Construct, so that this is the table left in the node's first word.
  Store<u32>(node, RecordingTableLike(TypeNodeClassTableWords().paramObject[1]));
  Place(node, x, y, radius);
  return node;
}

u32 NodeTest::RoamingNode(f32 x, f32 y, f32 radius) {
  u32 node = VariantObjectKind1::Construct(NewNode(sizeof(VariantObjectKind1)), 0, 0);
  Store<u32>(node, RecordingTableLike(TypeNodeClassTableWords().variantObject[1]));
  Place(node, x, y, radius);
  return node;
}

// Returns copies in call order, so the result stays valid after Calls() is cleared.
std::vector<Call> NodeTest::CallsOf(const std::string& what) const {
  std::vector<Call> out;
  for (const Call& c : Calls()) {
    if (c.what == what) {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace node_test
