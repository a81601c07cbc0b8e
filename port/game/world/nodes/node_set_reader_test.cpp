/*
 * Drives the world loader over hand-built streams and whole generated files, then checks the
 * reader, set, nodes, reference counts and log lines it leaves in guest memory. The narrow tests
 * plant a stream or tables in a reader and call one step; the load tests describe a world in
 * WorldFileFields, turn it into bytes with WorldFile and run Load, with one field damaged or one
 * allocation refused for the failing cases. A loaded node is referenced by both the set and the
 * reader's table, so both must be destroyed before AllocatorUse can return to its starting value.
 */
#include "port/game/world/nodes/node_set_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/crt/crt_random.h"
#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/node_memory.h"
#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/route_field.h"
#include "testing/world_file_builder.h"

namespace {

using namespace node_test;
using orv::testing::WorldCellCount;
using orv::testing::WorldFile;
using orv::testing::WorldFileFields;
using orv::testing::WorldNodeRecord;
using orv::testing::WorldPayload;
using orv::testing::WorldWords;

// Helpers that put a reader into the state a given step expects, without running the steps before
// it. Readers and file bytes live in `image_`, while node and link tables come from AllocateMemory
// because Destruct frees them.
class NodeSetReaderTest : public NodeTest {
 protected:
  // A constructed reader whose stream reads `bytes` directly.
  u32 ReaderOver(const std::vector<u8>& bytes) {
    // The stream's `buffer` stays 0 as Construct left it: the bytes belong to `image_`, so a later
    // Destruct finds no copy to free. Only the cursor, the remaining count and the failure byte
    // are replaced.
    u32 reader = image_.Reserve(sizeof(NodeSetReader), 4);
    NodeSetReader::Construct(reader);
    ByteStream& s = Reader(reader).stream;
    // An empty input still gets a real address, so a read from it fails for want of bytes and not
    // because the cursor is 0.
    u32 data = bytes.empty() ? image_.Reserve(4, 4) : image_.Bytes(bytes.data(), static_cast<u32>(bytes.size()));
    s.cursor = data;
    s.remaining = static_cast<u32>(bytes.size());
    // Construct leaves the stream marked as failed. Without this reset the planted bytes would sit
    // behind a stream that already counts as broken.
    s.failed = 0;
    return reader;
  }
  // A node table of the given nodes, as the node section leaves it.
  void GiveNodes(u32 reader, const std::vector<u32>& nodes) {
    // Takes over the reference each node already has and adds none, because Destruct releases one
    // per entry. A test that wants a node to outlive the reader must hold another reference, as a
    // set does after AttachNode.
    NodeSetReader& r = Reader(reader);
    // The spare 4 bytes keep the request above zero for an empty list; two nodes ask for 12 bytes.
    r.nodeTable = AllocateMemory(static_cast<u32>(nodes.size()) * 4 + 4);
    for (size_t i = 0; i < nodes.size(); ++i) {
      Store<u32>(r.nodeTable + static_cast<u32>(i) * 4, nodes[i]);
    }
    r.nodeCount = static_cast<s32>(nodes.size());
    // ReadNodeRef refuses every index until this is set, so a planted table would be unreachable
    // without it.
    r.nodesComplete = 1;
  }
  void GiveLinks(u32 reader, s32 capacity) {
    // `linkCount` stays at the 0 that Construct wrote, so AddLink fills the table from its first
    // entry. Nothing is written into the entries here.
    NodeSetReader& r = Reader(reader);
    r.linkTable = AllocateMemory(static_cast<u32>(capacity) * 4 + 4);
    r.linkCapacity = capacity;
  }
  // A constructed reader for whole loads.
  u32 FreshReader() {
    u32 reader = image_.Reserve(sizeof(NodeSetReader), 4);
    return NodeSetReader::Construct(reader);
  }
  // Copies the file into guest memory and passes its exact size, which the frame check depends on.
  // The set returned belongs to the caller, while the reader keeps its node table until Destruct
  // or the next Load.
  u32 LoadWorld(u32 reader, const std::vector<u8>& file, u32 sink = 0) {
    u32 data = image_.Bytes(file.data(), static_cast<u32>(file.size()));
    return NodeSetReader::Load(reader, data, static_cast<u32>(file.size()), sink, 1);
  }
};

TEST_F(NodeSetReaderTest, AConstructedReaderHoldsNothing) {
  u32 reader = image_.Reserve(sizeof(NodeSetReader), 4);
  // Filling the struct with 0xEE first makes a field that Construct forgot show up as garbage
  // instead of passing as a lucky zero.
  tol::memory::Fill(reader, 0xEE, sizeof(NodeSetReader));
  EXPECT_EQ(NodeSetReader::Construct(reader), reader);
  // The check stops at byte 46, where the padding starts. Two fields are not zero: a new stream
  // counts as failed until it is given bytes, and `loadFlag` starts at 1.
  ExpectFields(reader, 46,
               {{"context", 0, 4, 0},
                {"buffer", 4, 4, 0},
                {"cursor", 8, 4, 0},
                {"remaining", 12, 4, 0},
                {"failed", 16, 1, 1},
                {"set", 20, 4, 0},
                {"nodeTable", 24, 4, 0},
                {"linkTable", 28, 4, 0},
                {"nodeCount", 32, 4, 0},
                {"linkCount", 36, 4, 0},
                {"linkCapacity", 40, 4, 0},
                {"nodesComplete", 44, 1, 0},
                {"loadFlag", 45, 1, 1}},
               "reader");
}

// Covers the three outcomes of a reference byte: none, a node, or a failure. Two nodes are enough
// to tell a wrong index from a right one and to place the upper bound at index 2.
TEST_F(NodeSetReaderTest, NodeReferences) {
  const u32 a = PlacedNode(0, 0, 1);
  const u32 b = PlacedNode(0, 0, 1);
  struct Case {
    const char* name;
    u8 byte;
    bool complete;
    u8 add_ref;
    bool answer;
    u32 found;
    s32 a_refs;
    s32 b_refs;
  };
  // With two nodes in the table, byte 1 finds `b`, byte 2 is the first index out of range, and 255
  // succeeds with no node. The last case has a valid index 0 but an unfinished table, so it must
  // fail and leave both counts at 1.
  const Case cases[] = {
      {"255 is none", 255, true, 1, true, 0, 1, 1},
      {"the second node", 1, true, 0, true, b, 1, 1},
      {"the first node with a reference", 0, true, 1, true, a, 2, 1},
      {"an index equal to the node count", 2, true, 0, false, 0, 1, 1},
      {"before every record was read", 0, false, 1, false, 0, 1, 1},
  };
  for (const Case& c : cases) {
    u32 reader = ReaderOver({c.byte});
    GiveNodes(reader, {a, b});
    Reader(reader).nodesComplete = c.complete ? 1 : 0;
    // The marker value proves that ReadNodeRef writes its output even when it fails or finds none:
    // 0xDEADBEEF has to become 0, so a caller never keeps a stale address.
    u32 out = image_.Words({0xDEADBEEF});
    EXPECT_EQ(NodeSetReader::ReadNodeRef(reader, out, c.add_ref), c.answer) << c.name;
    EXPECT_EQ(Load<u32>(out), c.found) << c.name;
    EXPECT_EQ(NodeRoot(a).refCount, c.a_refs) << c.name;
    EXPECT_EQ(NodeRoot(b).refCount, c.b_refs) << c.name;
    // The nodes are shared by all the cases, so the reference taken by the third one has to be
    // undone before the next case counts again.
    NodeRoot(a).refCount = 1;
    // Frees the table alone. Destruct would also release the references to `a` and `b`, which the
    // remaining cases still use.
    FreeMemory(Reader(reader).nodeTable);
  }
  // With no byte left the read fails and names nothing.
  u32 reader = ReaderOver({});
  // The table is valid and complete here, so the missing byte is the sole reason for the failure.
  GiveNodes(reader, {a});
  u32 out = image_.Words({0xDEADBEEF});
  EXPECT_FALSE(NodeSetReader::ReadNodeRef(reader, out, 1));
  EXPECT_EQ(Load<u32>(out), 0u);
  EXPECT_EQ(NodeRoot(a).refCount, 1);
}

// With capacity 2 and three nodes, nodes 0 and 1 are listed in order and keep their byte, while
// node 2 is dropped and loses it. Capacity 0 is the edge where the very first node is already too
// many.
TEST_F(NodeSetReaderTest, LinksPastTheCapacityLoseTheirOccupiesCellByte) {
  struct Case {
    const char* name;
    s32 capacity;
    s32 nodes;
  };
  const Case cases[] = {{"capacity 0", 0, 1}, {"one more than the capacity", 2, 3}};
  for (const Case& c : cases) {
    u32 reader = ReaderOver({});
    GiveLinks(reader, c.capacity);
    std::vector<u32> nodes;
    for (s32 i = 0; i < c.nodes; ++i) {
      nodes.push_back(PlacedNode(0, 0, 1));
      // AddLink never sets this byte, it can only clear it. It must start at 1 for a cleared byte
      // to mean that the node was turned away.
      NodeAs<TypeNodeBase>(nodes.back()).occupiesCell = 1;
      NodeSetReader::AddLink(reader, nodes.back());
    }
    const NodeSetReader& r = Reader(reader);
    // The count stops at the capacity and does not go on counting refused nodes, so it can serve
    // as the length of the table: 2 for three nodes and a capacity of 2.
    EXPECT_EQ(r.linkCount, std::min(c.capacity, c.nodes)) << c.name;
    for (s32 i = 0; i < c.nodes; ++i) {
      const bool listed = i < c.capacity;
      EXPECT_EQ(NodeAs<TypeNodeBase>(nodes[i]).occupiesCell, listed ? 1 : 0) << c.name << ": node " << i;
      EXPECT_EQ(NodeRoot(nodes[i]).refCount, 1) << c.name << ": a link adds no reference";
      if (listed) {
        EXPECT_EQ(Load<u32>(r.linkTable + static_cast<u32>(i) * 4), nodes[i]) << c.name;
      }
    }
  }
}

// The settings section in file order: a signed time limit, seven plain bytes, a boolean, nine
// words and four pair bytes, which makes 4 + 7 + 1 + 36 + 4 = 52 bytes. Nearly every value is
// different, so a field stored in the wrong place shows.
std::vector<u8> SettingsBytes() {
  std::vector<u8> b = WorldWords({static_cast<u32>(-90)});
  b.insert(b.end(), {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17});
  b.push_back(5);  // the boolean
  // The third word is the bit pattern of 100.0f. The stream carries it as a plain word, and it is
  // read back below as a float.
  const std::vector<u8> words = WorldWords({0xA1, 0xA2, 0x42C80000, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB});
  b.insert(b.end(), words.begin(), words.end());
  b.insert(b.end(), {0x01, 0x04, 0x30, 0x03});
  return b;
}

// File order and memory order differ: the seven bytes come early in the file but land at offsets
// 16 to 22, between the third and the fourth word. The time limit is an integer in the file and a
// float in memory.
TEST_F(NodeSetReaderTest, TheSettingsLandInTheSettingsAndPairBlocks) {
  const u32 set = MakeSet(4, 3, 0);
  const u32 settings = set + offsetof(TypeNodeSet, settings);
  const u32 pair = set + offsetof(TypeNodeSet, pairBlock);
  // Both blocks get a known pattern first, so a byte that ReadSettings does not write cannot be
  // mistaken for one it wrote.
  tol::memory::Fill(settings, kUntouched, 48);
  tol::memory::Fill(pair, kUntouched, 24);
  u32 reader = ReaderOver(SettingsBytes());
  Reader(reader).set = set;
  EXPECT_TRUE(NodeSetReader::ReadSettings(reader));
  // The stream is the reader's first member, at offset 0, so the reader's address also serves as
  // the stream's. An empty stream shows that the section took exactly its 52 bytes.
  EXPECT_EQ(ByteStream::IsEmpty(reader), 1u);
  ExpectFields(settings, 48,
               {{"time limit", 0, 4, F(-90.0f)},
                {"word 1", 4, 4, 0xA1},
                {"word 2", 8, 4, 0xA2},
                {"meter limit", 12, 4, F(100.0f)},
                {"byte 16", 16, 1, 0x11},
                {"byte 17", 17, 1, 0x12},
                {"byte 18", 18, 1, 0x13},
                {"byte 19", 19, 1, 0x14},
                {"byte 20", 20, 1, 0x15},
                {"byte 21", 21, 1, 0x16},
                {"byte 22", 22, 1, 0x17},
                {"byte 23 as a boolean", 23, 1, 1},
                {"word 6", 24, 4, 0xA6},
                {"word 7", 28, 4, 0xA7},
                {"word 8", 32, 4, 0xA8},
                {"word 9", 36, 4, 0xA9},
                {"word 10", 40, 4, 0xAA},
                {"word 11", 44, 4, 0xAB}},
               "settings");
  // The third and sixth bytes are not in the file; they are derived from the pair before them.
  // 0x01 | 0x04 gives 0x05, and 0x30 | 0x03 gives 0x33.
  ExpectFields(pair, 24,
               {{"pair byte 0", 0, 1, 0x01},
                {"pair byte 1", 1, 1, 0x04},
                {"their OR", 2, 1, 0x05},
                {"pair byte 3", 3, 1, 0x30},
                {"pair byte 4", 4, 1, 0x03},
                {"their OR", 5, 1, 0x33}},
               "pair block");

  // Dropping the final pair byte makes the very last read fail. Since the reads run on without
  // stopping, the answer has to come from the stream's state at the end, and this is the case that
  // would slip through if the last read were not covered.
  std::vector<u8> short_bytes = SettingsBytes();
  short_bytes.pop_back();
  reader = ReaderOver(short_bytes);
  Reader(reader).set = set;
  EXPECT_FALSE(NodeSetReader::ReadSettings(reader)) << "one byte short";
  TypeNodeSet::DeletingDestructor(set, 1);
}

TEST_F(NodeSetReaderTest, APlacedLeafAskingForARandomAngleTakesOneDraw) {
  // The first record of ParamObjectKind1's table asks for it, the second
  // does not.
  RecordTables().paramObjectKind1[24] = 1;
  struct Case {
    const char* name;
    u8 variant;
    bool turned;
  };
  // The turned case has to run first. Its expected numbers are the second and third of a fresh
  // sequence, and the draw made at the top of the fixed case would shift them.
  const Case cases[] = {{"random orientation", 0, true}, {"fixed orientation", 1, false}};
  for (const Case& c : cases) {
    const u32 node = ParamObjectKind1::Construct(NewNode(sizeof(ParamObjectKind1)), c.variant);
    TypeNodeBase& n = NodeAs<TypeNodeBase>(node);
    // Start values that differ from anything the read should store, so that both a changed angle
    // and an untouched facing can be recognised.
    n.mid.root.angle = 0.25f;
    n.mid.auxValue = 0.75f;
    // The single byte is the node's `occupiesCell`. As it is 0, the node does not ask to be held,
    // and the reader needs no link table.
    u32 reader = ReaderOver({0});
    // Uses up the first number of the sequence, so the angle must come from the second. This
    // proves that the node draws from the same generator as the test.
    const s32 first = crt::rand();
    (void)first;
    // Goes through the node's own function table, as a caller that knows only the node's address
    // would, so the override of this class is what runs.
    EXPECT_EQ(GuestVirtualCall<u32>(node, node_slot::Offset(node_slot::kReadFromStream), reader), 1u) << c.name;
    EXPECT_EQ(f32{n.gate}, 1.0f) << c.name;
    EXPECT_EQ(f32{n.mid.auxValue}, 0.75f) << c.name << ": the facing stays";
    EXPECT_EQ(n.occupiesCell, 0) << c.name;
    if (c.turned) {
      // Fresh threads draw 41, 18467, 6334 ...; the test took the first.
      const f32 angle = FullTurn * (RandomUnitScale * 18467.0f);
      // The angle and its stored sine and cosine must change together, since all three are kept in
      // the node and nothing here recomputes them later.
      EXPECT_EQ(f32{n.mid.root.angle}, angle) << c.name;
      EXPECT_EQ(f32{n.mid.root.angleSin}, std::sin(angle)) << c.name;
      EXPECT_EQ(f32{n.mid.root.angleCos}, std::cos(angle)) << c.name;
      EXPECT_EQ(crt::rand(), 6334) << c.name << ": exactly one draw";
    } else {
      EXPECT_EQ(f32{n.mid.root.angle}, 0.25f) << c.name;
    }
    FreeMemory(node);
  }
}

TEST_F(NodeSetReaderTest, TheFourthPlacedClassReadsItsExtraAndFurtherWords) {
  struct Case {
    const char* name;
    std::vector<u8> bytes;
    u32 answer;
    u8 extra_present;
    std::vector<u32> extra;
    std::vector<u32> further;  // furtherWords 0..4
  };
  // The class data is an `occupiesCell` byte, a byte telling whether four extra words follow,
  // those words if so, and then five further words. That makes 2 + 20 = 22 bytes without the extra
  // words and 2 + 16 + 20 = 38 with them.
  std::vector<u8> without = {1, 0};
  const std::vector<u8> five = WorldWords({0xF1, 0xF2, 0xF3, 0xF4, 0xF5});
  without.insert(without.end(), five.begin(), five.end());
  std::vector<u8> with = {0, 1};
  const std::vector<u8> four = WorldWords({0xE1, 0xE2, 0xE3, 0xE4});
  with.insert(with.end(), four.begin(), four.end());
  with.insert(with.end(), five.begin(), five.end());
  // 37 bytes remain, so the fifth further word has three of its four bytes and its read fails.
  std::vector<u8> cut = with;
  cut.pop_back();
  // The further words are not stored in stream order: the third goes to index 4, the fourth to
  // index 2 and the fifth to index 3. So F1 to F5 become F1, F2, F4, F5, F3. In the short case the
  // fifth word leaves a 0 at index 3, while F3, read earlier, is already at index 4.
  const Case cases[] = {
      {"no extra words", without, 1, 0, {0, 0, 0, 0}, {0xF1, 0xF2, 0xF4, 0xF5, 0xF3}},
      {"extra words", with, 1, 1, {0xE1, 0xE2, 0xE3, 0xE4}, {0xF1, 0xF2, 0xF4, 0xF5, 0xF3}},
      {"the last word cut short", cut, 0, 1, {0xE1, 0xE2, 0xE3, 0xE4}, {0xF1, 0xF2, 0xF4, 0, 0xF3}},
  };
  for (const Case& c : cases) {
    const u32 node = ParamObjectKind3::Construct(NewNode(sizeof(ParamObjectKind3)), 0);
    u32 reader = ReaderOver(c.bytes);
    // Room for one link. With a capacity of 0 the first case's node would be refused and the link
    // count below would stay 0.
    GiveLinks(reader, 1);
    EXPECT_EQ(GuestVirtualCall<u32>(node, node_slot::Offset(node_slot::kReadFromStream), reader), c.answer) << c.name;
    const ParamObjectKind3& n = NodeAs<ParamObjectKind3>(node);
    EXPECT_EQ(n.extraPresent, c.extra_present) << c.name;
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_EQ(u32{n.extraWords[i]}, c.extra[i]) << c.name << ": extra word " << i;
    }
    for (u32 i = 0; i < 5; ++i) {
      EXPECT_EQ(u32{n.furtherWords[i]}, c.further[i]) << c.name << ": further word " << i;
    }
    // The leading byte is 1 in the first case and 0 in the other two, so only the first one lists
    // its node.
    EXPECT_EQ(Reader(reader).linkCount, c.bytes[0] != 0 ? 1 : 0) << c.name << ": occupiesCell lists the node";
    FreeMemory(node);
  }
}

// Each node starts with the reference that the table will own and gains a second from AttachNode.
// Teardown must take the count from 2 to 1 for the table and from 1 to 0 for the set, so that no
// node is destroyed twice or left behind.
TEST_F(NodeSetReaderTest, TeardownReleasesEachTableEntryOnceDestroysTheSetAndFreesTheBuffer) {
  // Taken before the set and the nodes exist, so the later comparison covers everything the test
  // allocates.
  const auto before = AllocatorUse();
  const u32 set = MakeSet(4, 3, 0);
  std::vector<u32> nodes;
  for (int i = 0; i < 3; ++i) {
    nodes.push_back(PlacedNode(0, 0, 1));
    ASSERT_TRUE(TypeNodeSet::AttachNode(set, nodes.back()));
  }
  u32 reader = ReaderOver({});
  GiveNodes(reader, nodes);
  GiveLinks(reader, 2);
  NodeSetReader& r = Reader(reader);
  r.set = set;
  // ReaderOver leaves no buffer behind, so one is allocated here to stand for the file copy that a
  // real load would own.
  r.stream.buffer = AllocateMemory(64);
  for (u32 node : nodes) {
    EXPECT_EQ(NodeRoot(node).refCount, 2) << "the set's and the table's";
  }

  NodeSetReader::Destruct(reader);
  // Both lists are sorted because the order of destruction is not part of the check. Comparing
  // whole lists also catches a node destroyed twice, which a comparison of sets would hide.
  std::vector<u32> destroyed;
  for (const Call& c : CallsOf("DeletingDestructor")) {
    destroyed.push_back(c.node);
  }
  std::sort(destroyed.begin(), destroyed.end());
  std::sort(nodes.begin(), nodes.end());
  EXPECT_EQ(destroyed, nodes) << "each node destroyed once";
  EXPECT_EQ(CallsOf("ReleaseResources").size(), 3u);
  // The reader itself lies in `image_` and outlives its teardown, so `r` can still be read. The
  // zeroed addresses are what makes the second Destruct below harmless.
  EXPECT_EQ(r.set, 0u);
  EXPECT_EQ(r.nodeTable, 0u);
  EXPECT_EQ(r.linkTable, 0u);
  EXPECT_EQ(r.stream.buffer, 0u);
  EXPECT_EQ(AllocatorUse(), before) << "the set, the nodes, both tables and the buffer are freed";

  // Recorded calls add up over the test, so the count has to stay at 3 instead of starting again
  // from 0.
  NodeSetReader::Destruct(reader);
  EXPECT_EQ(CallsOf("DeletingDestructor").size(), 3u) << "a second teardown releases nothing";
  EXPECT_EQ(AllocatorUse(), before);
  NodeSetReader::Destruct(FreshReader());
  EXPECT_EQ(AllocatorUse(), before) << "a reader that never loaded";
}

// --- Whole loads

// A 4 by 3 grid (10 cells) with a marker, a node linked to it, a gauge, two
// placed leaves that ask to be held and a placed leaf linked to nothing.
WorldFileFields SmallWorld() {
  // Columns 0 and 2 have three rows and columns 1 and 3 have two, which gives 3 + 2 + 3 + 2 = 10
  // cells. The per-cell lists below have that length.
  WorldFileFields f;
  // Any value other than 0 and 1 shows whether the loader turns the byte into a boolean: 7 has to
  // arrive as 1.
  f.flags[1] = 7;
  f.goals = {9, 2};
  f.extras = {0x51};
  f.cellFlags = {0, 0x10, 0, 0, 0, 0, 0, 0x20, 0, 0};
  f.distances = std::vector<u32>(10, 0x3F800000);
  f.mapWords[0] = 0xC2;
  f.mapWords[3] = 0xC5;
  // Two of the nodes below ask to be held and there is room for one, so file order decides: `held`
  // gets the place and `extra` loses its `occupiesCell`.
  f.linkCapacity = 1;
  // The values are kind, class byte, direction, row, column, name and class data, with the row
  // before the column. This marker therefore stands at column 0, row 1.
  WorldNodeRecord marker{0, 0, 3, 1, 0, "spawn", {1}};
  // Its class data is a node reference: index 0 names the marker above. Changing this one byte is
  // enough to test other references.
  WorldNodeRecord linked{1, 0, 0, 1, 1, "", {0}};
  // The three words are the floats 0.5, 2.0 and 0.25.
  WorldNodeRecord gauge{1, 2, 6, 0, 2, "gauge", WorldWords({0x3F000000, 0x40000000, 0x3E800000})};
  // For placed nodes the class byte holds the class above the two variant bits: 0 << 2 | 1 is
  // class 0, variant 1, and 3 << 2 | 0 = 12 below is class 3, variant 0.
  WorldNodeRecord held{2, 0 << 2 | 1, 3, 1, 3, "p0", {1}};
  // The data starts with 1 to ask to be held and 0 for no extra words, so the five further words
  // follow at once.
  WorldNodeRecord extra{2, 3 << 2 | 0, 3, 0, 3, "p3", {1, 0}};
  const std::vector<u8> five = WorldWords({1, 2, 3, 4, 5});
  extra.data.insert(extra.data.end(), five.begin(), five.end());
  f.nodes = {marker, linked, gauge, held, extra};
  f.timeLimit = 30;
  f.settingWords[2] = 0x41200000;
  return f;
}

TEST_F(NodeSetReaderTest, ASmallWorldLoads) {
  ScopedLogCapture capture;
  const auto before = AllocatorUse();
  u32 reader = FreshReader();
  const u32 sink = RecordingSink();
  const u32 set = LoadWorld(reader, WorldFile(SmallWorld()), sink);
  // Prints the loader's own message when the load fails, which names the step. The check for an
  // empty list keeps back() valid if nothing was logged.
  ASSERT_NE(set, 0u) << (capture.Messages().empty() ? "" : capture.Messages().back());
  EXPECT_TRUE(capture.Messages().empty());
  const TypeNodeSet& s = NodeSet(set);
  EXPECT_EQ(s.grid.cellCount, 10);
  EXPECT_EQ(s.grid.setFlags[1], 1) << "header flags are booleans";
  EXPECT_EQ(s.eventSink, sink);
  EXPECT_EQ(s.routeListACount, 2);
  EXPECT_EQ(Load<u32>(s.routeListA + 4), 2u);
  // The extra value 0x51 is 81, far past the last cell, 9, yet the load succeeds: unlike goals,
  // these values are not checked as cell indices.
  EXPECT_EQ(Load<u32>(s.routeListB), 0x51u);
  EXPECT_EQ(Load<u8>(s.cellFlags + 7), 0x20);
  // Byte 36 is the entry of cell 9, the last of the ten, at four bytes a cell.
  EXPECT_EQ(Load<f32>(s.routeField.distance + 36), 1.0f);
  EXPECT_EQ(u32{s.pairBlock.words[2]}, 0xC2u);
  EXPECT_EQ(u32{s.pairBlock.words[5]}, 0xC5u);
  EXPECT_EQ(Load<f32>(set + offsetof(TypeNodeSet, settings)), 30.0f);
  EXPECT_EQ(u32{s.settings[3]}, 0x41200000u);
  EXPECT_EQ(s.hasGauge, 1);
  EXPECT_EQ(s.kindCount[0], 1);
  EXPECT_EQ(s.kindCount[1], 2);
  EXPECT_EQ(s.kindCount[2], 2);
  EXPECT_EQ(s.nodeTotal, 5);

  const NodeSetReader& r = Reader(reader);
  // The set is no longer the reader's, so Destruct below will not touch it and the test has to
  // delete it. The node table stays with the reader and is how the test finds the nodes in file
  // order.
  EXPECT_EQ(r.set, 0u) << "handed out";
  ASSERT_EQ(r.nodeCount, 5);
  std::vector<u32> nodes;
  for (u32 i = 0; i < 5; ++i) {
    nodes.push_back(Load<u32>(r.nodeTable + i * 4));
  }
  const u32 marker = nodes[0];
  EXPECT_EQ(NodeAs<SpawnMarker>(marker).facing, 1);
  EXPECT_EQ(std::string(Translate<char>(NodeRoot(marker).name)), "spawn");
  EXPECT_EQ(NodeRoot(marker).cellColumn, 0);
  EXPECT_EQ(NodeRoot(marker).cellRow, 1);
  EXPECT_EQ(NodeRoot(marker).refCount, 3) << "the set's, the table's and the linked node's";
  EXPECT_EQ(NodeRoot(nodes[1]).name, 0u) << "an empty name is none";
  EXPECT_EQ(u32{NodeAs<MarkerLinkedNode>(nodes[1]).marker}, marker);
  EXPECT_EQ(f32{NodeAs<MeterGaugeNode>(nodes[2]).gaugeTo}, 2.0f);
  EXPECT_EQ(NodeRoot(nodes[3]).kind, 2);
  EXPECT_EQ(NodeAs<TypeNodeMid>(nodes[3]).variant, 1);
  EXPECT_EQ(NodeAs<TypeNodeBase>(nodes[3]).occupiesCell, 1);
  EXPECT_EQ(NodeAs<TypeNodeBase>(nodes[4]).occupiesCell, 0) << "past the link capacity";
  // The third word of the stream ends up at index 4, so this is 3 and not 5.
  EXPECT_EQ(u32{NodeAs<ParamObjectKind3>(nodes[4]).furtherWords[4]}, 3u);
  EXPECT_EQ(s.heldCount, 1);
  EXPECT_EQ(Load<u32>(s.heldNodes), nodes[3]);
  EXPECT_EQ(NodeRoot(nodes[3]).refCount, 3) << "the set's, the table's and the held handle's";

  // The reader goes first while the set still lives, so the nodes can be inspected afterwards.
  // Each count drops by the table's one: the marker keeps the set's and the linked node's, and the
  // held node keeps the set's and the handle's.
  NodeSetReader::Destruct(reader);
  for (u32 node : nodes) {
    EXPECT_EQ(NodeRoot(node).refCount, node == marker ? 2 : node == nodes[3] ? 2 : 1);
  }
  TypeNodeSet::DeletingDestructor(set, 1);
  EXPECT_EQ(AllocatorUse(), before) << "the set, its nodes and their names are gone";
}

TEST_F(NodeSetReaderTest, ReferencesNamingOtherKindsOrNothing) {
  struct Case {
    const char* name;
    u8 reference;
    bool loads;
  };
  // Index 3 is a forward reference from record 1. It resolves because class data is read after all
  // the records exist, yet the node there is no marker, so the field stays 0 and the load still
  // succeeds. Index 5 is the first past five nodes, and 254 shows that 255 alone stands for none.
  const Case cases[] = {
      {"a reference to a placed leaf keeps no marker", 3, true},
      {"255 keeps no marker", 255, true},
      {"254 in a file of five names no node", 254, false},
      {"a reference equal to the node count", 5, false},
  };
  for (const Case& c : cases) {
    ScopedLogCapture capture;
    const auto before = AllocatorUse();
    WorldFileFields f = SmallWorld();
    f.nodes[1].data = {c.reference};
    u32 reader = FreshReader();
    const u32 set = LoadWorld(reader, WorldFile(f));
    EXPECT_EQ(set != 0, c.loads) << c.name;
    if (set != 0) {
      // Offset 4 is record 1, the node whose reference was changed.
      EXPECT_EQ(u32{NodeAs<MarkerLinkedNode>(Load<u32>(Reader(reader).nodeTable + 4)).marker}, 0u) << c.name;
      // Deleting the set before the reader works as well: the table's references keep the nodes
      // alive until Destruct releases them.
      TypeNodeSet::DeletingDestructor(set, 1);
    } else {
      EXPECT_TRUE(capture.Contains("World file")) << c.name;
    }
    NodeSetReader::Destruct(reader);
    EXPECT_EQ(AllocatorUse(), before) << c.name << ": nothing leaks";
  }
}

TEST_F(NodeSetReaderTest, ALoadThatFailsAnswersNoneLogsTheStepAndLeaksNothing) {
  struct Case {
    // A way to spoil one thing in a good world, and a piece of the message that must result. The
    // text matters as much as the failure: it proves that the intended check fired and not a later
    // one that tripped over the same damage.
    const char* name;
    void (*damage)(WorldFileFields& f);
    u32 refuse;  // the family allocation refused, 0 for none
    const char* log;
  };
  // Allocation 1 is the copy of the file and allocation 2 the set. The kind counts are compared
  // with one kind-0, two kind-1 and two kind-2 records, so a 3 for kind 1 leaves one over and a 1
  // is exceeded by the second such record. Class byte 2 is class 0, variant 2, past the two
  // variants; 0x10 is 4 << 2, a class that does not exist.
  const Case cases[] = {
      {"version 19", [](WorldFileFields& f) { f.version = 19; }, 0, "version 19"},
      {"magic 0x1235", [](WorldFileFields& f) { f.magic = 0x1235; }, 0, "magic 1235"},
      {"a refused copy", [](WorldFileFields&) {}, 1, "no memory for a copy"},
      {"a refused set", [](WorldFileFields&) {}, 2, "no memory for the set"},
      {"one byte after the end tag", [](WorldFileFields& f) { f.afterFrame = {0}; }, 0, "frame"},
      {"one byte after the settings", [](WorldFileFields& f) { f.payloadTail = {0}; }, 0, "follow the settings"},
      {"the settings one byte short", [](WorldFileFields& f) { f.payloadCut = 1; }, 0, "settings section"},
      {"a kind-3 record", [](WorldFileFields& f) { f.nodes[0].kind = 3; }, 0, "kind 3"},
      {"a placed leaf of variant 2", [](WorldFileFields& f) { f.nodes[3].classByte = 2; }, 0, "class byte 02"},
      {"a kind count left over", [](WorldFileFields& f) { f.kindCounts = std::vector<u8>{1, 3, 2, 0, 0, 0, 0, 0}; }, 0,
       "fewer than its count"},
      {"a kind count exceeded", [](WorldFileFields& f) { f.kindCounts = std::vector<u8>{1, 1, 2, 0, 0, 0, 0, 0}; }, 0,
       "more than its count"},
      {"a node off the grid", [](WorldFileFields& f) { f.nodes[2].row = 5; }, 0, "off the grid"},
      {"an odd column count", [](WorldFileFields& f) { f.columns = 5; }, 0, "5 columns"},
      {"a goal off the grid", [](WorldFileFields& f) { f.goals = {10}; }, 0, "goal 0"},
      {"a goal twice",
       [](WorldFileFields& f) {
         // Cell 4 is on the grid, so the repeat is the only thing wrong with this list.
         f.goals = {4, 4};
       },
       0, "twice"},
      {"a link off the grid", [](WorldFileFields& f) { f.exitMasks = {0x01}; }, 0, "no neighbour"},
      {"an entry past the six directions",
       [](WorldFileFields& f) {
         // A mask has one bit per direction, 0 to 5. 0x40 is bit 6, set for cell 3.
         f.entryMasks = {0, 0, 0, 0x40};
       },
       0, "direction 6"},
      {"a route towards direction 6",
       [](WorldFileFields& f) {
         // The top three bits of a route state are the direction: 0xC2 >> 5 is 6, one past the
         // last of the six.
         f.routeStates = {0, 0xC2};
       },
       0, "direction 6"},
      {"margins wider than the grid",
       [](WorldFileFields& f) {
         // The two margins add up to 5, while the grid is 4 by 3. Neither value is negative.
         f.margins[0] = 3;
         f.margins[2] = 2;
       },
       0, "margins"},
      {"a single row", [](WorldFileFields& f) { f.rows = 1; }, 0, "1 rows"},
      {"a node count of -1", [](WorldFileFields& f) { f.nodeCount = 0xFFFFFFFF; }, 0, "-1 nodes"},
      {"a node count of 65537", [](WorldFileFields& f) { f.nodeCount = 65537; }, 0, "65537 nodes"},
      // 65536 passes the count; the sixth record, read from the class data,
      // runs past the kind counts.
      {"a node count of 65536", [](WorldFileFields& f) { f.nodeCount = 65536; }, 0, "record 5 is one node of kind 1"},
      {"a placed class of 4", [](WorldFileFields& f) { f.nodes[3].classByte = 0x10; }, 0, "class byte 10"},
  };
  for (const Case& c : cases) {
    ScopedLogCapture capture;
    const auto before = AllocatorUse();
    WorldFileFields f = SmallWorld();
    c.damage(f);
    u32 reader = FreshReader();
    const std::vector<u8> file = WorldFile(f);
    const u32 data = image_.Bytes(file.data(), static_cast<u32>(file.size()));
    // Armed directly before Load, so that request 1 is the load's own first allocation.
    if (c.refuse != 0) {
      node_memory_testing::RefuseRequest(c.refuse);
    }
    EXPECT_EQ(NodeSetReader::Load(reader, data, static_cast<u32>(file.size()), 0, 1), 0u) << c.name;
    EXPECT_EQ(Reader(reader).set, 0u) << c.name;
    EXPECT_EQ(Reader(reader).stream.failed, 1) << c.name;
    const auto messages = capture.Messages();
    // An assertion and not an expectation, because the next line reads messages[0]. One failure
    // must give one line, so an outer step may not log again what an inner step has already
    // reported.
    ASSERT_EQ(messages.size(), 1u) << c.name;
    EXPECT_NE(messages[0].find(c.log), std::string::npos) << c.name << ": " << messages[0];
    NodeSetReader::Destruct(reader);
    EXPECT_EQ(AllocatorUse(), before) << c.name << ": nothing leaks";
  }
}

// Every allocation of a load in turn is refused, until none is left to
// refuse: each load fails cleanly and leaks nothing.
TEST_F(NodeSetReaderTest, ALoadRefusedAnyOneAllocationLeaksNothing) {
  // A load that makes N allocations fails for 1 to N, and the pass with N + 1 is never reached, so
  // it must succeed and end the loop. This finds N without writing it down.
  const std::vector<u8> file = WorldFile(SmallWorld());
  const u32 data = image_.Bytes(file.data(), static_cast<u32>(file.size()));
  u32 refused = 1;
  for (; refused < 200; ++refused) {
    ScopedLogCapture capture;
    const auto before = AllocatorUse();
    u32 reader = FreshReader();
    node_memory_testing::RefuseRequest(refused);
    // Read after arming, so the difference taken below counts the requests of this load alone.
    const u32 requests = node_memory_testing::RequestCount();
    const u32 set = NodeSetReader::Load(reader, data, static_cast<u32>(file.size()), 0, 1);
    const bool reached = node_memory_testing::RequestCount() - requests >= refused;
    // Normally runs just in the last pass. Should a load succeed in spite of a refusal, its set is
    // still freed, and the leak check then reports on the reader alone.
    if (set != 0) {
      TypeNodeSet::DeletingDestructor(set, 1);
    }
    NodeSetReader::Destruct(reader);
    EXPECT_EQ(AllocatorUse(), before) << "request " << refused << " refused";
    if (!reached) {
      EXPECT_NE(set, 0u) << "no request refused, yet the load failed";
      break;
    }
    EXPECT_EQ(set, 0u) << "request " << refused << " refused, yet the load succeeded";
    EXPECT_EQ(capture.Messages().size(), 1u) << "request " << refused << " refused";
  }
  // Guards against a sweep that ends at once because the loader's allocations no longer pass
  // through the counted allocator.
  EXPECT_GT(refused, 10u) << "the load makes its allocations through the family's allocator";
}

// --- The base world: an 8 by 6 grid (44 cells) with a locked border, raised
// cells and three goals; two spawn markers, the second mirrored; nodes of
// styles 0, 2 and 5; every placed class in both variants, seven of the
// eight asking to be held by a set that holds four.

constexpr u32 kBaseColumns = 8;
constexpr u32 kBaseRows = 6;
// Seven placed nodes ask to be held, so three of them find no room.
constexpr u32 kBaseCapacity = 4;
// Records 0 to 4 are the two markers and the three styled nodes.
constexpr u32 kBaseFirstPlaced = 5;

// The placed node of class c, variant v is record 5 + 2c + v; the third
// asks not to be held.
bool BaseOccupies(u32 k) { return k != 2; }

// Adds a larger world to the reader's helpers. The returned fields are used twice, to write the
// file and as the expected values after loading, so a test changes them before calling WorldFile.
class BaseWorldTest : public NodeSetReaderTest {
 protected:
  WorldFileFields BaseWorld() {
    WorldFileFields f;
    f.columns = kBaseColumns;
    f.rows = kBaseRows;
    f.flags[0] = 1;
    f.flags[3] = 9;
    f.margins[0] = 1;
    f.margins[1] = 1;
    f.margins[2] = 1;
    f.margins[3] = 1;
    // Four pairs of columns with 6 + 5 cells each make 44. Every per-cell list has to have this
    // length.
    const u32 cells = WorldCellCount(f);
    f.cellFlags.assign(cells, 0);
    for (u32 column = 0; column < kBaseColumns; ++column) {
      const u32 rows = column % 2 == 0 ? kBaseRows : kBaseRows - 1;
      for (u32 row = 0; row < rows; ++row) {
        // Cells are numbered down each column, with an even column and the odd one after it
        // forming a block of 11. Column 3, row 2 is 1 * 11 + 2 + 6 = 19.
        const u32 cell = column / 2 * (2 * kBaseRows - 1) + row + (column % 2 == 0 ? 0 : kBaseRows);
        // The last row depends on the column, 5 in even ones and 4 in odd ones, hence the test
        // against `rows - 1` and not against a fixed row.
        if (column == 0 || column == kBaseColumns - 1 || row == 0 || row == rows - 1) {
          f.cellFlags[cell] = cell_flag::kLocked;
        }
      }
    }
    // Cell 13 is column 2, row 2; cell 14 is the one after it in the same column; cell 25 is
    // column 4, row 3. All three lie inside the border, so no locked flag is overwritten.
    for (u32 cell : {13u, 14u, 25u}) {
      f.cellFlags[cell] = cell_flag::kRaised;
    }
    // The links a grid of these cells has, so every mask names a
    // neighbour.
    const u32 reference = MakeSet(kBaseColumns, kBaseRows, 0);
    const LinkMasks links = ReferenceLinks(reference, f.cellFlags);
    // Some tests take AllocatorUse before they call this method, so a reference set left alive
    // would look like a leak of the loader.
    TypeNodeSet::DeletingDestructor(reference, 1);
    f.exitMasks = links.exit;
    f.entryMasks = links.entry;
    f.routeStates.assign(cells, 0);
    for (u32 cell = 0; cell < cells; ++cell) {
      if (cell % 3 == 0) {
        // The direction goes into the top three bits. For multiples of 3 the remainder is 0 or 3,
        // so the directions stay within the six: cell 3 gets 3 << 5 | 0x02 = 0x62.
        f.routeStates[cell] = static_cast<u8>((cell % 6) << 5 | 0x02);
      }
      f.distances.push_back(F(static_cast<f32>(cell) * 0.5f));
    }
    // All three are different cells below 44, as the loader demands.
    f.goals = {15, 20, 30};
    f.extras = {15 * 8 + 5, 0xFFFFFFF0};  // cell * 8 + three bits, not a cell index
    f.mapWords[0] = 0xD1;
    f.mapWords[1] = 0xD2;
    f.mapWords[2] = 0xD3;
    f.mapWords[3] = 0xD4;
    f.linkCapacity = kBaseCapacity;

    f.nodes.push_back({0, 0, 3, 1, 1, "start", {0}});
    // The facing byte is 7 so that its change to a boolean can be seen.
    f.nodes.push_back({0, 0, 9, 2, 2, "mirror", {7}});
    f.nodes.push_back({1, 0, 0, 1, 3, "", {1}});
    f.nodes.push_back({1, MeterGaugeNode::kStyle, 11, 2, 4, "gauge", WorldWords({F(0.5f), F(2.0f), F(0.25f)})});
    f.nodes.push_back({1, 5, 200, 3, 5, "five", {}});
    // k / 2 is the class and k % 2 the variant, so the eight nodes cover four classes twice. Their
    // cells may already be taken: node 0 stands at column 1, row 1, the cell of "start", and the
    // load accepts that.
    for (u32 k = 0; k < 8; ++k) {
      const u8 cls = static_cast<u8>(k / 2);
      WorldNodeRecord n{2,
                        static_cast<u8>(cls << 2 | (k % 2)),
                        static_cast<u8>((5 + k) % 12),
                        static_cast<u8>(1 + k / 6),
                        static_cast<u8>(1 + k % 6),
                        k % 2 == 0 ? fmt::format("placed {}", k) : "",
                        {BaseOccupies(k) ? u8{1} : u8{0}}};
      // Class 3 has more data than its first byte. Node 6 says 1 and adds four extra words, node 7
      // says 0 and has none. Adding k to the first further word, 0xF7 against 0xF8, tells the two
      // apart after loading.
      if (cls == 3) {
        n.data.push_back(k % 2 == 0 ? 1 : 0);
        if (k % 2 == 0) {
          const std::vector<u8> extra = WorldWords({0xE1, 0xE2, 0xE3, 0xE4});
          n.data.insert(n.data.end(), extra.begin(), extra.end());
        }
        const std::vector<u8> further = WorldWords({0xF1 + k, 0xF2, 0xF3, 0xF4, 0xF5});
        n.data.insert(n.data.end(), further.begin(), further.end());
      }
      f.nodes.push_back(n);
    }
    f.timeLimit = 45;
    for (u32 i = 0; i < 7; ++i) {
      f.settingBytes[i] = static_cast<u8>(0x21 + i);
    }
    f.settingFlag = 3;
    for (u32 i = 0; i < 9; ++i) {
      f.settingWords[i] = 0xB0 + i;
    }
    f.pairBytes[0] = 0x01;
    f.pairBytes[1] = 0x02;
    f.pairBytes[2] = 0x10;
    f.pairBytes[3] = 0x20;
    return f;
  }

  // The nodes in file order, so that index i matches record i of the fields. Call it while the
  // reader still holds its table; the addresses borrow from it and add no reference.
  std::vector<u32> NodesOf(u32 reader) {
    std::vector<u32> nodes;
    const NodeSetReader& r = Reader(reader);
    for (s32 i = 0; i < r.nodeCount; ++i) {
      nodes.push_back(Load<u32>(r.nodeTable + static_cast<u32>(i) * 4));
    }
    return nodes;
  }
};

TEST_F(BaseWorldTest, TheBaseWorldLoadsEveryCellNodeAndSetting) {
  ScopedLogCapture capture;
  const WorldFileFields f = BaseWorld();
  u32 reader = FreshReader();
  const u32 set = LoadWorld(reader, WorldFile(f));
  ASSERT_NE(set, 0u) << (capture.Messages().empty() ? "" : capture.Messages().back());
  EXPECT_TRUE(capture.Messages().empty());
  const TypeNodeSet& s = NodeSet(set);

  // The cells.
  const u32 cells = WorldCellCount(f);
  ASSERT_EQ(s.grid.cellCount, static_cast<s32>(cells));
  EXPECT_EQ(s.grid.setFlags[0], 1);
  EXPECT_EQ(s.grid.setFlags[3], 1) << "header flags are booleans";
  // Lists are compared whole against the fields that wrote the file, so a length or position that
  // is off by one fails as well as a wrong value.
  EXPECT_EQ(CellFlags(set), f.cellFlags);
  const LinkMasks links = LinksOf(set + offsetof(TypeNodeSet, routeField));
  EXPECT_EQ(links.exit, f.exitMasks);
  EXPECT_EQ(links.entry, f.entryMasks);
  for (u32 cell = 0; cell < cells; ++cell) {
    EXPECT_EQ(Load<u8>(s.routeField.routeState + cell), f.routeStates[cell]) << "route state of cell " << cell;
    EXPECT_EQ(Load<u32>(s.routeField.distance + cell * 4), f.distances[cell]) << "distance of cell " << cell;
  }
  ASSERT_EQ(s.routeListACount, 3);
  ASSERT_EQ(s.routeListBCount, 2);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(Load<u32>(s.routeListA + i * 4), f.goals[i]) << "goal " << i;
  }
  // Three goals of 4 bytes each put the second list 12 bytes after the first. There is one block
  // to free, through the first address.
  EXPECT_EQ(s.routeListB, s.routeListA + 12) << "the extra cells follow the goals in one block";
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(Load<u32>(s.routeListB + i * 4), f.extras[i]) << "extra cell " << i;
  }
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(u32{s.pairBlock.words[2 + i]}, f.mapWords[i]) << "map word " << i;
  }

  // The settings and the pair block.
  EXPECT_EQ(Load<f32>(set + offsetof(TypeNodeSet, settings)), 45.0f);
  const u32 settings = set + offsetof(TypeNodeSet, settings);
  for (u32 i = 0; i < 7; ++i) {
    EXPECT_EQ(Load<u8>(settings + 16 + i), f.settingBytes[i]) << "setting byte " << i;
  }
  EXPECT_EQ(Load<u8>(settings + 23), 1) << "the setting flag is a boolean";
  // The file's nine words skip offset 0, which is the time limit, and offsets 16 to 23, which hold
  // the seven bytes and the boolean.
  const u32 word_offsets[9] = {4, 8, 12, 24, 28, 32, 36, 40, 44};
  for (u32 i = 0; i < 9; ++i) {
    EXPECT_EQ(Load<u32>(settings + word_offsets[i]), f.settingWords[i]) << "setting word " << i;
  }
  const u32 pair = set + offsetof(TypeNodeSet, pairBlock);
  const u8 pair_bytes[6] = {0x01, 0x02, 0x03, 0x10, 0x20, 0x30};
  for (u32 i = 0; i < 6; ++i) {
    EXPECT_EQ(Load<u8>(pair + i), pair_bytes[i]) << "pair byte " << i;
  }

  // Every node in its kind's row, on its cell, with its heading, radius
  // and name.
  const std::vector<u32> nodes = NodesOf(reader);
  ASSERT_EQ(nodes.size(), f.nodes.size());
  EXPECT_EQ(s.kindCount[0], 2);
  EXPECT_EQ(s.kindCount[1], 3);
  EXPECT_EQ(s.kindCount[2], 8);
  EXPECT_EQ(s.nodeTotal, 13);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const WorldNodeRecord& rec = f.nodes[i];
    const TypeNodeRoot& n = NodeRoot(nodes[i]);
    const std::string what = fmt::format("record {}", i);
    EXPECT_EQ(n.kind, rec.kind) << what;
    EXPECT_EQ(n.owner, set) << what;
    // Stops the test here for an unattached node, since the index is used as an offset into the
    // row on the next line.
    ASSERT_GE(n.ownerIndex, 0) << what;
    EXPECT_EQ(Load<u32>(s.kindNodes[rec.kind] + static_cast<u32>(s32{n.ownerIndex}) * 4), nodes[i])
        << what << " is not in the row of its kind";
    EXPECT_EQ(n.cellColumn, rec.column) << what;
    EXPECT_EQ(n.cellRow, rec.row) << what;
    EXPECT_EQ(n.cellIndex, TypeNodeSet::CellIndex(set, rec.column, rec.row)) << what;
    // A direction is turned back by three steps of twelve: 3 gives (3 + 9) % 12 = 0, 9 gives 6,
    // and 0 wraps to 9. The sum with 9 keeps the value from going negative.
    const f32 heading = static_cast<f32>((rec.direction + 9) % 12) * DirectionAngleStep;
    EXPECT_EQ(f32{n.angle}, heading) << what << ": direction " << int{rec.direction};
    EXPECT_EQ(f32{n.angleSin}, std::sin(heading)) << what;
    EXPECT_EQ(f32{n.angleCos}, std::cos(heading)) << what;
    EXPECT_EQ(f32{n.radius}, f32{NodeDefaultRadius()}) << what;
    if (rec.name.empty()) {
      EXPECT_EQ(n.name, 0u) << what << ": an empty name is none";
    } else {
      ASSERT_NE(n.name, 0u) << what;
      EXPECT_EQ(std::string(Translate<char>(n.name)), rec.name) << what;
    }
  }

  // The markers and the styled nodes.
  EXPECT_EQ(NodeAs<SpawnMarker>(nodes[0]).facing, 0);
  EXPECT_EQ(NodeAs<SpawnMarker>(nodes[1]).facing, 1) << "the mirrored marker, as a boolean";
  EXPECT_EQ(NodeAs<MarkerLinkedNode>(nodes[2]).style, 0);
  EXPECT_EQ(u32{NodeAs<MarkerLinkedNode>(nodes[2]).marker}, nodes[1]) << "style 0 holds the marker it names";
  EXPECT_EQ(NodeRoot(nodes[0]).refCount, 2) << "the set's and the table's";
  EXPECT_EQ(NodeRoot(nodes[1]).refCount, 3) << "the set's, the table's and the style-0 node's";
  const MeterGaugeNode& gauge = NodeAs<MeterGaugeNode>(nodes[3]);
  EXPECT_EQ(f32{gauge.gaugeFrom}, 0.5f);
  EXPECT_EQ(f32{gauge.gaugeTo}, 2.0f);
  EXPECT_EQ(f32{gauge.gaugeRate}, 0.25f);
  EXPECT_EQ(s.hasGauge, 1);
  EXPECT_EQ(NodeAs<MarkerLinkedNode>(nodes[4]).style, 5);
  EXPECT_EQ(u32{NodeAs<MarkerLinkedNode>(nodes[4]).marker}, 0u) << "style 5 reads nothing";

  // The placed nodes: their variant, the first four that ask are held (one
  // reference each), the rest lose occupiesCell.
  u32 asked = 0;
  std::vector<u32> held;
  for (u32 k = 0; k < 8; ++k) {
    const u32 node = nodes[kBaseFirstPlaced + k];
    const std::string what = fmt::format("placed class {} variant {}", k / 2, k % 2);
    EXPECT_EQ(NodeAs<TypeNodeMid>(node).variant, k % 2) << what;
    bool holds = false;
    if (BaseOccupies(k)) {
      holds = asked < kBaseCapacity;
      ++asked;
    }
    EXPECT_EQ(NodeAs<TypeNodeBase>(node).occupiesCell, holds ? 1 : 0) << what;
    EXPECT_EQ(NodeRoot(node).refCount, holds ? 3 : 2) << what << ": the set's, the table's and a handle's";
    if (holds) {
      held.push_back(node);
    }
  }
  ASSERT_EQ(s.heldCount, static_cast<s32>(kBaseCapacity));
  // The array's element count sits in the word just before its first element.
  EXPECT_EQ(Load<u32>(s.heldNodes - 4), kBaseCapacity) << "the handles' element count";
  for (u32 i = 0; i < kBaseCapacity; ++i) {
    EXPECT_EQ(Load<u32>(s.heldNodes + i * 4), held[i]) << "handle " << i;
  }
  const ParamObjectKind3& with = NodeAs<ParamObjectKind3>(nodes[kBaseFirstPlaced + 6]);
  EXPECT_EQ(with.extraPresent, 1);
  EXPECT_EQ(u32{with.extraWords[3]}, 0xE4u);
  EXPECT_EQ(u32{with.furtherWords[0]}, 0xF7u);
  EXPECT_EQ(u32{with.furtherWords[4]}, 0xF3u);
  const ParamObjectKind3& without = NodeAs<ParamObjectKind3>(nodes[kBaseFirstPlaced + 7]);
  EXPECT_EQ(without.extraPresent, 0);
  EXPECT_EQ(u32{without.extraWords[0]}, 0u);
  EXPECT_EQ(u32{without.furtherWords[0]}, 0xF8u);

  NodeSetReader::Destruct(reader);
  TypeNodeSet::DeletingDestructor(set, 1);
}

TEST_F(BaseWorldTest, TearingDownTheReaderThenTheSetDestroysEveryNodeOnce) {
  const auto before = AllocatorUse();
  u32 reader = FreshReader();
  const u32 set = LoadWorld(reader, WorldFile(BaseWorld()));
  ASSERT_NE(set, 0u);
  std::vector<u32> nodes = NodesOf(reader);
  // Each node's destructor is recorded on its way to its class's own.
  std::vector<std::pair<u32, u32>> tables;
  for (u32 node : nodes) {
    // The first word of a node is the address of its function table. It is swapped after the load,
    // because the load builds the nodes with their classes' own tables.
    const u32 real = Load<u32>(node);
    auto found = std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t.first == real; });
    if (found == tables.end()) {
      tables.push_back({real, DestructorRecordingTableLike(real)});
      // push_back may move the storage and invalidates `found`, so it is pointed at the new last
      // element before use.
      found = tables.end() - 1;
    }
    Store<u32>(node, found->second);
  }
  // Takes one reference from each node and must destroy none. Only the set's teardown afterwards
  // brings the counts to 0.
  NodeSetReader::Destruct(reader);
  EXPECT_TRUE(CallsOf("DeletingDestructor").empty()) << "the set still holds every node";
  TypeNodeSet::DeletingDestructor(set, 1);
  std::vector<u32> destroyed;
  for (const Call& c : CallsOf("DeletingDestructor")) {
    destroyed.push_back(c.node);
  }
  std::sort(destroyed.begin(), destroyed.end());
  std::sort(nodes.begin(), nodes.end());
  EXPECT_EQ(destroyed, nodes) << "each node destroyed exactly once";
  EXPECT_EQ(AllocatorUse(), before) << "the set, its nodes, their names and the reader's tables are gone";
}

TEST_F(BaseWorldTest, NoNodesOrNoRoomToHoldLoadWithEmptyTables) {
  struct Case {
    const char* name;
    void (*change)(WorldFileFields& f);
    s32 nodes;
  };
  // Without nodes the capacity is still 4, but there is nothing to list; with a capacity of 0 the
  // thirteen nodes load as usual and the seven that asked are all turned away. In both cases the
  // set gets no array of handles.
  const Case cases[] = {
      {"no nodes", [](WorldFileFields& f) { f.nodes.clear(); }, 0},
      {"a capacity of 0", [](WorldFileFields& f) { f.linkCapacity = 0; }, 13},
  };
  for (const Case& c : cases) {
    ScopedLogCapture capture;
    const auto before = AllocatorUse();
    WorldFileFields f = BaseWorld();
    c.change(f);
    u32 reader = FreshReader();
    const u32 set = LoadWorld(reader, WorldFile(f));
    ASSERT_NE(set, 0u) << c.name << ": " << (capture.Messages().empty() ? "" : capture.Messages().back());
    EXPECT_NE(Reader(reader).nodeTable, 0u) << c.name << ": a 0-byte table is a block";
    EXPECT_NE(Reader(reader).linkTable, 0u) << c.name;
    EXPECT_EQ(Reader(reader).nodeCount, c.nodes) << c.name;
    EXPECT_EQ(NodeSet(set).heldNodes, 0u) << c.name << ": nothing to hold";
    for (u32 node : NodesOf(reader)) {
      if (NodeRoot(node).kind == 2) {
        EXPECT_EQ(NodeAs<TypeNodeBase>(node).occupiesCell, 0) << c.name;
      }
    }
    NodeSetReader::Destruct(reader);
    TypeNodeSet::DeletingDestructor(set, 1);
    EXPECT_EQ(AllocatorUse(), before) << c.name << ": nothing leaks";
  }
}

TEST_F(BaseWorldTest, ADamagedBaseWorldLoadsNoSetAndLeaksNothing) {
  struct Case {
    const char* name;
    void (*damage)(WorldFileFields& f);
    const char* log;
  };
  // The cut sizes leave an exact remainder: 11 bytes of the file, or the 3 payload bytes of
  // version and magic. Goal 44 and reference 13 are the first values past 44 cells and 13 nodes.
  // Node 0 is in column 1, which has rows 0 to 4, so row 5 is off the grid there although even
  // columns have it.
  const Case cases[] = {
      {"a file of 11 bytes", [](WorldFileFields& f) { f.fileCut = static_cast<u32>(WorldFile(f).size()) - 11; },
       "frame"},
      {"a payload ending after the magic",
       [](WorldFileFields& f) { f.payloadCut = static_cast<u32>(WorldPayload(f).size()) - 3; }, "header section"},
      {"a start tag of TurE", [](WorldFileFields& f) { f.startTag = "TurE"; }, "frame"},
      {"an end tag of EOFN", [](WorldFileFields& f) { f.endTag = "EOFN"; }, "frame"},
      {"a frame length one short",
       [](WorldFileFields& f) { f.frameLength = static_cast<u32>(WorldPayload(f).size()) - 1; }, "frame"},
      {"a frame length one long",
       [](WorldFileFields& f) { f.frameLength = static_cast<u32>(WorldPayload(f).size()) + 1; }, "frame"},
      {"one byte after the end tag", [](WorldFileFields& f) { f.afterFrame = {0}; }, "frame"},
      {"version 21", [](WorldFileFields& f) { f.version = 21; }, "version 21"},
      {"magic 3412", [](WorldFileFields& f) { f.magic = 0x3412; }, "magic 3412"},
      // 2 * (2^31 + 1) cells, which wraps to 2 in 32 bits.
      {"a cell count past 32 bits",
       [](WorldFileFields& f) {
         // Two pairs of columns with 2 * rows - 1 cells each give 4294967298. The message has to
         // show the full number, so the product must be formed in more than 32 bits.
         f.columns = 4;
         f.rows = 0x40000001;
       },
       "4294967298 cells are too many"},
      {"no columns", [](WorldFileFields& f) { f.columns = 0; }, "0 columns"},
      {"a negative margin", [](WorldFileFields& f) { f.margins[3] = 0xFFFFFFFF; }, "margins"},
      {"a goal at the cell count", [](WorldFileFields& f) { f.goals[2] = 44; }, "goal 2"},
      {"a goal repeated", [](WorldFileFields& f) { f.goals[2] = 15; }, "twice"},
      {"an exit off the grid", [](WorldFileFields& f) { f.exitMasks[0] |= 0x01; }, "no neighbour"},
      {"a route towards direction 7", [](WorldFileFields& f) { f.routeStates[4] = 7 << 5 | 0x02; }, "direction 7"},
      {"a node count of -1", [](WorldFileFields& f) { f.nodeCount = 0xFFFFFFFF; }, "-1 nodes"},
      {"a node count of 65537", [](WorldFileFields& f) { f.nodeCount = 65537; }, "65537 nodes"},
      {"a kind-3 record", [](WorldFileFields& f) { f.nodes[4].kind = 3; }, "kind 3"},
      {"class byte 0x10", [](WorldFileFields& f) { f.nodes[kBaseFirstPlaced].classByte = 0x10; }, "class byte 10"},
      {"a placed node of variant 3", [](WorldFileFields& f) { f.nodes[kBaseFirstPlaced].classByte = 0x03; },
       "class byte 03"},
      {"a node beyond the last column", [](WorldFileFields& f) { f.nodes[0].column = kBaseColumns; }, "off the grid"},
      {"a node below an odd column", [](WorldFileFields& f) { f.nodes[0].row = kBaseRows - 1; }, "off the grid"},
      {"a quota overrun", [](WorldFileFields& f) { f.kindCounts = std::vector<u8>{1, 3, 8, 0, 0, 0, 0, 0}; },
       "more than its count"},
      {"a quota left over", [](WorldFileFields& f) { f.kindCounts = std::vector<u8>{2, 3, 8, 0, 0, 0, 0, 1}; },
       "fewer than its count"},
      {"a reference naming no node", [](WorldFileFields& f) { f.nodes[2].data = {13}; }, "names no node"},
      {"the gauge's class data cut short",
       // the settings (52 bytes), the placed nodes' data (66) and half the gauge's
       [](WorldFileFields& f) { f.payloadCut = 52 + 66 + 6; }, "cut short"},
  };
  for (const Case& c : cases) {
    ScopedLogCapture capture;
    const auto before = AllocatorUse();
    WorldFileFields f = BaseWorld();
    // The damage is applied before WorldFile runs, so lengths that the test does not set itself
    // follow the changed fields.
    c.damage(f);
    u32 reader = FreshReader();
    EXPECT_EQ(LoadWorld(reader, WorldFile(f)), 0u) << c.name;
    EXPECT_EQ(Reader(reader).set, 0u) << c.name;
    EXPECT_EQ(Reader(reader).stream.failed, 1) << c.name;
    const auto messages = capture.Messages();
    ASSERT_EQ(messages.size(), 1u) << c.name;
    EXPECT_NE(messages[0].find(c.log), std::string::npos) << c.name << ": " << messages[0];
    NodeSetReader::Destruct(reader);
    EXPECT_EQ(AllocatorUse(), before) << c.name << ": nothing leaks";
  }
}

TEST_F(BaseWorldTest, ABaseWorldLoadRefusedAnyOneAllocationLeaksNothing) {
  // Built once outside the loop: every pass loads the same bytes, so the number of requests is the
  // same and each refusal hits the next allocation in turn.
  const std::vector<u8> file = WorldFile(BaseWorld());
  const u32 data = image_.Bytes(file.data(), static_cast<u32>(file.size()));
  u32 refused = 1;
  for (; refused < 400; ++refused) {
    ScopedLogCapture capture;
    const auto before = AllocatorUse();
    u32 reader = FreshReader();
    node_memory_testing::RefuseRequest(refused);
    const u32 requests = node_memory_testing::RequestCount();
    const u32 set = NodeSetReader::Load(reader, data, static_cast<u32>(file.size()), 0, 1);
    // False once the load finished with fewer requests than the one to be refused. Such a pass met
    // no refusal and must have succeeded.
    const bool reached = node_memory_testing::RequestCount() - requests >= refused;
    if (set != 0) {
      TypeNodeSet::DeletingDestructor(set, 1);
    }
    NodeSetReader::Destruct(reader);
    EXPECT_EQ(AllocatorUse(), before) << "request " << refused << " refused";
    if (!reached) {
      EXPECT_NE(set, 0u) << "no request refused, yet the load failed";
      break;
    }
    EXPECT_EQ(set, 0u) << "request " << refused << " refused, yet the load succeeded";
    EXPECT_EQ(capture.Messages().size(), 1u) << "request " << refused << " refused";
  }
  EXPECT_GT(refused, 25u) << "thirteen nodes, their names and the set's tables";
  // The loop also ends at its limit of 400, which would leave later allocations untried. This
  // tells the two endings apart.
  EXPECT_LT(refused, 400u) << "the sweep reached a load with nothing left to refuse";
}

TEST_F(NodeSetReaderTest, ASecondLoadOnOneReaderReleasesTheFirstLoadsTables) {
  const std::vector<u8> file = WorldFile(SmallWorld());
  u32 reader = FreshReader();
  const u32 first = LoadWorld(reader, file);
  ASSERT_NE(first, 0u);
  // Measured with one set, one file copy and one pair of tables alive, the same things that must
  // exist after the second load.
  const auto after_first = AllocatorUse();
  const u32 first_nodes = Reader(reader).nodeTable;
  TypeNodeSet::DeletingDestructor(first, 1);
  // The first load's nodes live on in the reader's table until it lets go.
  EXPECT_EQ(NodeRoot(Load<u32>(first_nodes)).refCount, 2) << "the table's and the linked node's";
  // Load has to release the earlier copy, tables and node references before it stores new ones, or
  // their addresses would be lost.
  const u32 second = LoadWorld(reader, file);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(AllocatorUse(), after_first) << "the first load's copy, tables and nodes were released";
  NodeSetReader::Destruct(reader);
  TypeNodeSet::DeletingDestructor(second, 1);
}

}  // namespace
