/*
 * Runs FindNodeTransform on definition lists built in guest memory and reads the matrix back lane
 * by lane. Output fills the matrix with a known pattern, so a test can tell a lane that was
 * written from one that was kept. The failure tests damage or misuse the node table and then
 * expect both an unchanged pattern and the right answer on whether something was logged. A last
 * test uses the same list builder to check that a definition's triangles are found by the geometry
 * query.
 */
#include "port/game/world/board/node_transform.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/resources/mesh_geometry_query.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_test_support.h"
#include "testing/definition_list_builder.h"

namespace {

using board_test::BoardTest;
using orv::testing::DefinitionListBuilder;
using Node = DefinitionListBuilder::Node;
constexpr u16 kRoot = DefinitionListBuilder::kNoParent;
constexpr u32 kKind = 9;

// The rotation is in x, y, z, w order, and its default is the identity, so a test about offsets
// gets ones on the diagonal of the matrix.
Node MakeNode(u32 name, u16 parent, std::array<float, 4> offset,
              std::array<float, 4> rotation = {0.0f, 0.0f, 0.0f, 1.0f}) {
  Node n;
  n.name = name;
  n.parent = parent;
  n.offset = offset;
  n.rotation = rotation;
  return n;
}

class NodeTransformTest : public BoardTest {
 protected:
  // A scene with one definition for the kind, holding the nodes.
  u32 Scene(std::vector<Node> nodes) {
    DefinitionListBuilder builder(AllocateMemory);
    // A definition under another hash goes in first, so a lookup that simply took the head of the
    // list would miss the node under test.
    builder.Add({0x0BAD0BAD, {MakeNode(0xAAAA0001, kRoot, {9.0f, 9.0f, 9.0f, 0.0f})}, {}});
    item_ = builder.Add({board_constants::PieceDefinitionHashes()[kKind], std::move(nodes), {}});
    return builder.Build();
  }
  // A 64-byte output filled with a pattern the lookup must keep or replace.
  u32 Output() {
    const u32 matrix = image_.Reserve(64);
    for (u32 i = 0; i < 16; ++i) {
      // The float at a row and lane starts as 100 + 4 * row + lane, so no two lanes share a value.
      Store<f32>(matrix + 4 * i, 100.0f + static_cast<f32>(i));
    }
    return matrix;
  }
  static f32 At(u32 matrix, u32 row, u32 lane) { return Load<f32>(matrix + 16 * row + 4 * lane); }
  // The comparison is exact and holds for a matrix that came from Output.
  static bool Untouched(u32 matrix) {
    for (u32 i = 0; i < 16; ++i) {
      if (Load<f32>(matrix + 4 * i) != 100.0f + static_cast<f32>(i)) {
        return false;
      }
    }
    return true;
  }

  // The item address of the definition under test, set by Scene; the damage cases patch the node
  // table through it.
  u32 item_ = 0;
};

TEST_F(NodeTransformTest, ARootNodeGivesItsRotationAndItsOwnOffset) {
  // The quaternion (0, 0, h, h) is a quarter turn about z, as the sine and cosine of the half
  // angle, 45 degrees, are both h. Row 0 becomes (0, 1, 0) and row 1 becomes (-1, 0, 0).
  const f32 h = std::sqrt(0.5f);
  const u32 scene = Scene({MakeNode(0x1234, kRoot, {1.0f, 2.0f, 3.0f, 0.0f}, {0.0f, 0.0f, h, h})});
  const u32 out = Output();
  FindNodeTransform(scene, 0x1234, out, kKind);
  EXPECT_NEAR(At(out, 0, 0), 0.0f, 1e-6f);
  EXPECT_NEAR(At(out, 0, 1), 1.0f, 1e-6f) << "a quarter turn about z, rows for row vectors";
  EXPECT_NEAR(At(out, 1, 0), -1.0f, 1e-6f);
  EXPECT_NEAR(At(out, 2, 2), 1.0f, 1e-6f);
  EXPECT_EQ(At(out, 3, 0), 1.0f);
  EXPECT_EQ(At(out, 3, 1), 2.0f);
  EXPECT_EQ(At(out, 3, 2), 3.0f);
  for (u32 row = 0; row < 4; ++row) {
    // The pattern puts 103, 107, 111 and 115 in the w lanes of rows 0 to 3.
    EXPECT_EQ(At(out, row, 3), 100.0f + static_cast<f32>(4 * row + 3)) << "row " << row << ": w lane kept";
  }
}

TEST_F(NodeTransformTest, ADeepNodeSumsItsAncestorsOffsetsButKeepsOnlyItsOwnRotation) {
  const f32 h = std::sqrt(0.5f);
  // The searched node is at index 1 and its parent at index 2, later in the table, so the walk
  // goes 1, 2, 0 and cannot rely on parents coming first. The root carries a quarter turn, which
  // would show in the rows if it were applied.
  const u32 scene = Scene({
      MakeNode(0xA, kRoot, {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, h, h}),
      MakeNode(0xC, 2, {0.0f, 0.0f, 3.0f, 0.0f}),
      MakeNode(0xB, 0, {0.0f, 2.0f, 0.0f, 0.0f}),
  });
  const u32 out = Output();
  FindNodeTransform(scene, 0xC, out, kKind);
  EXPECT_EQ(At(out, 3, 0), 1.0f);
  EXPECT_EQ(At(out, 3, 1), 2.0f);
  EXPECT_EQ(At(out, 3, 2), 3.0f) << "three levels: the sum of three offsets";
  EXPECT_EQ(At(out, 0, 0), 1.0f) << "the ancestors' rotations do not enter";
  EXPECT_EQ(At(out, 1, 1), 1.0f);
}

TEST_F(NodeTransformTest, WhatIsNotFoundOrMalformedLeavesTheOutputUnchanged) {
  struct Row {
    const char* name;
    std::vector<Node> nodes;
    u32 node;
    u32 kind;
    // True for a malformed table; a plain miss has to stay silent.
    bool logged;
  };
  const Row rows[] = {
      {"no node carries the identifier", {MakeNode(0x1, kRoot, {1, 1, 1, 0})}, 0x2, kKind, false},
      {"an empty node list", {}, 0x1, kKind, false},
      {"the kind's definition is not in the scene", {MakeNode(0x1, kRoot, {1, 1, 1, 0})}, 0x1, 3, false},
      {"a parent index past the node count", {MakeNode(0x1, 7, {1, 1, 1, 0})}, 0x1, kKind, true},
      {"a cycle of parents", {MakeNode(0x1, 1, {1, 1, 1, 0}), MakeNode(0x2, 0, {1, 1, 1, 0})}, 0x1, kKind, true},
      {"a node that is its own parent", {MakeNode(0x1, 0, {1, 1, 1, 0})}, 0x1, kKind, true},
  };
  for (const Row& row : rows) {
    const u32 scene = Scene(row.nodes);
    const u32 out = Output();
    // The capture starts after the scene is built, so the messages it holds are those of the
    // lookup.
    orv::testing::ScopedLogCapture logs;
    FindNodeTransform(scene, row.node, out, row.kind);
    EXPECT_TRUE(Untouched(out)) << row.name;
    EXPECT_EQ(!logs.Messages().empty(), row.logged) << row.name;
  }
  const u32 out = Output();
  FindNodeTransform(0, 0x1, out, kKind);
  EXPECT_TRUE(Untouched(out)) << "no scene";
}

// The node table is read inside the definition's own block (the one that
// holds its item), each array on the alignment of what is read there.
TEST_F(NodeTransformTest, ANodeTableOutsideItsBlockOrOffItsAlignmentIsRefused) {
  namespace n = node_transform_list;
  // A live allocation that is not the definition's, holding a copy of the
  // item's arrays and records.
  const u32 elsewhere = AllocateMemory(0x200);
  // The cases below use separate parts of this allocation: offsets from its start, record
  // addresses from +0x100 and a single record from +0x180.
  ASSERT_NE(elsewhere, 0u);
  struct Case {
    const char* name;
    // Runs on the finished scene, just before the lookup.
    void (*damage)(u32 item, u32 elsewhere);
  };
  // With a count of 5000 the table would need 20000 bytes of record addresses and 80000 bytes each
  // of offsets and rotations.
  const Case cases[] = {
      {"a node count past the block", [](u32 item, u32) { Store<u32>(item + n::kNodeCount, 5000); }},
      {"offsets in another live allocation",
       [](u32 item, u32 elsewhere) {
         // The 32 bytes are the offsets of both nodes. With the contents copied, the values read
         // would be right, so the refusal can come from the address alone.
         std::memcpy(Translate<u8>(elsewhere), Translate<u8>(Load<u32>(item + n::kNodeOffsets)), 32);
         Store<u32>(item + n::kNodeOffsets, elsewhere);
       }},
      {"node records in another live allocation",
       [](u32 item, u32 elsewhere) {
         std::memcpy(Translate<u8>(elsewhere + 0x100), Translate<u8>(Load<u32>(item + n::kNodeRecords)), 8);
         Store<u32>(item + n::kNodeRecords, elsewhere + 0x100);
       }},
      {"one node record in another live allocation",
       [](u32 item, u32 elsewhere) {
         // Entry 1 belongs to the searched node 0x2. The array of addresses stays inside the
         // block, so this case reaches the test made on each record.
         const u32 records = Load<u32>(item + n::kNodeRecords);
         std::memcpy(Translate<u8>(elsewhere + 0x180), Translate<u8>(Load<u32>(records + 4)), n::kRecordSize);
         Store<u32>(records + 4, elsewhere + 0x180);
       }},
      {"rotations past the end of the definition's block",
       [](u32 item, u32) {
         HoldingAllocation block;
         ASSERT_TRUE(FindHoldingAllocation(item, &block));
         Store<u32>(item + n::kNodeRotations, static_cast<u32>(block.end()) + 0x40);
       }},
      {"offsets at +0x2D of the item", [](u32 item, u32) { Store<u32>(item + n::kNodeOffsets, item + 0x2D); }},
      {"rotations on 8 bytes, not 16",
       [](u32 item, u32) { Store<u32>(item + n::kNodeRotations, Load<u32>(item + n::kNodeRotations) + 8); }},
      {"a node record off its word",
       [](u32 item, u32) {
         // The first record is tested before its name is read, so the search ends there although
         // the wanted node is the second one.
         const u32 records = Load<u32>(item + n::kNodeRecords);
         Store<u32>(records, Load<u32>(records) + 2);
       }},
  };
  for (const Case& c : cases) {
    // A new scene for each case keeps the damage of one from reaching the next. The searched node
    // has a parent, so an undamaged table would take the lookup through both records.
    const u32 scene = Scene({MakeNode(0x1, kRoot, {1, 1, 1, 0}), MakeNode(0x2, 0, {1, 1, 1, 0})});
    c.damage(item_, elsewhere);
    const u32 out = Output();
    orv::testing::ScopedLogCapture logs;
    FindNodeTransform(scene, 0x2, out, kKind);
    EXPECT_TRUE(Untouched(out)) << c.name;
    EXPECT_FALSE(logs.Messages().empty()) << c.name;
  }
}

// Callers' matrices are fields of their records, on 4 bytes only.
TEST_F(NodeTransformTest, TheMatrixNeedNotSitOnSixteenBytes) {
  const u32 scene = Scene({MakeNode(0x1, kRoot, {1.0f, 2.0f, 3.0f, 0.0f})});
  // Rounding up uses at most 15 bytes, and 15 + 4 + 64 is 83, which fits in the 96 reserved. The
  // result is 4 past a multiple of 16.
  const u32 out = ((image_.Reserve(96) + 15) & ~15u) + 4;
  FindNodeTransform(scene, 0x1, out, kKind);
  EXPECT_EQ(At(out, 0, 0), 1.0f);
  EXPECT_EQ(At(out, 3, 0), 1.0f);
  EXPECT_EQ(At(out, 3, 2), 3.0f);
}

// The definition list's models carry triangles that the geometry query
// meets, as the beam's model ray queries need them (facing -z, the side the
// segment comes from).
TEST_F(NodeTransformTest, ADefinitionsTrianglesAreItsCollisionMesh) {
  DefinitionListBuilder builder(AllocateMemory);
  DefinitionListBuilder::Definition definition;
  definition.id = 0x7E57;
  definition.nodes = {MakeNode(0x1, kRoot, {0, 0, 0, 0})};
  const u32 item = builder.Add(definition);
  // The farther triangle, at z = 5, is added first. The expected index 1 therefore shows that the
  // nearest hit wins and not the first one tested.
  builder.AddCollisionMesh(item,
                           {{{{-1.0f, -1.0f, 5.0f}, {0.0f, 1.0f, 5.0f}, {1.0f, -1.0f, 5.0f}}},
                            {{{-1.0f, -1.0f, 2.0f}, {0.0f, 1.0f, 2.0f}, {1.0f, -1.0f, 2.0f}}}},
                           0);
  const u32 record = item;
  const u32 matrices = AllocateMemory(64);
  for (u32 i = 0; i < 16; ++i) {
    // Indexes 0, 5, 10 and 15 are the diagonal, so this is the identity and the hit point comes
    // back in the model's own coordinates.
    Store<f32>(matrices + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  }
  GeometryQueryLimit() = GuestVector4{1e9f, 1e9f, 1e9f, 1e9f};
  // The segment runs along the z axis from 1 to 10 and crosses both triangles, at 2 and at 5.
  const GuestVector4 start{0.0f, 0.0f, 1.0f, 1.0f};
  const GuestVector4 end{0.0f, 0.0f, 10.0f, 1.0f};
  const u32 hits = AllocateMemory(sizeof(GeometryHit));
  GeometryQueryResult result{};
  result.hits = hits;
  result.written = 0;
  result.details = 1;
  result.word12 = 0;
  ASSERT_EQ(MeshGeometryQuery(record, matrices, &start, &end, &result), 1);
  const GeometryHit& hit = *Translate<GeometryHit>(hits);
  EXPECT_EQ(hit.triangle, 1) << "the nearer of the two triangles";
  EXPECT_EQ(hit.attribute, 1u);
  EXPECT_NEAR(hit.point.z, 2.0f, 1e-5f);
}

}  // namespace
