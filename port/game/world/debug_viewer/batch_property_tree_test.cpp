/*
 * Runs the visitor over small chains of meshes and reads the resulting nodes back from guest
 * memory. Each test reserves a parent node, points a visitor at it, lets WalkBatches make the
 * calls, and then follows firstChild and next. Between them the tests cover the links and copied
 * words, the byte-wide depth, and labels made with and without a format text. The class words are
 * shared state, so a test sets the ones it depends on before its walk.
 */
#include "port/game/world/debug_viewer/batch_property_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "port/game/render/hierarchy/hierarchy_test_support.h"
#include "port/game/world/property_menu/property_node.h"

namespace {

using BatchPropertyTreeTest = HierarchyBatchTest;

TEST_F(BatchPropertyTreeTest, ThePropertyTreeGetsOneChildPerNamedBatchInVisitOrder) {
  BatchPropertyNodeClassWords().table = 0x820A0000;
  BatchPropertyNodeClassWords().handler = 0x82110040;
  u32 named_a = Batch({.material_name = "hull"});
  u32 named_b = Batch({.flags = 0x20, .material_name = "glass"});
  // Ahead of named_a the first mesh offers a 0 batch, a batch with no options and one whose
  // material has no name; none of the three may leave a node. named_b sits in another mesh, so its
  // link to named_a shows that the list carries on across meshes.
  u32 table = Chain({Mesh({0, Batch({}), Batch({.unnamed_material = true}), named_a}), Mesh({named_b})});
  u32 parent = image_.Reserve(sizeof(PropertyNode), 4);
  Translate<PropertyNode>(parent)->depth = 3;
  u32 visitor = image_.Object(PropertyTreeVisitor::ClassTable(), sizeof(PropertyTreeVisitor));
  Translate<PropertyTreeVisitor>(visitor)->parent = parent;
  Translate<PropertyTreeVisitor>(visitor)->value = 0x7777;
  WalkBatches(table, visitor);

  const PropertyNode& p = *Translate<PropertyNode>(parent);
  ASSERT_NE(p.firstChild, 0u);
  // The parent links hold plain node addresses; the children are read as PropertyActionNode
  // because the visitor fills the action words too.
  u32 first = p.firstChild;
  const PropertyActionNode& a = *Translate<PropertyActionNode>(first);
  ASSERT_NE(a.node.item.next, 0u) << "two named batches, two nodes";
  u32 second = a.node.item.next;
  const PropertyActionNode& b = *Translate<PropertyActionNode>(second);
  EXPECT_EQ(p.lastChild, second);
  EXPECT_EQ(b.node.item.next, 0u);
  EXPECT_EQ(a.node.item.prev, parent) << "the first child links back to its parent";
  EXPECT_EQ(b.node.item.prev, first);

  struct Expect {
    const PropertyActionNode& node;
    u32 batch;
    const char* name;
    u32 colour;
  };
  for (const Expect& e :
       {Expect{a, named_a, "hull", kBatchNodeColour}, Expect{b, named_b, "glass", kBatchNodeFlaggedColour}}) {
    EXPECT_EQ(e.node.node.item.table, 0x820A0000u);
    EXPECT_EQ(e.node.node.item.userWord, e.batch);
    EXPECT_EQ(e.node.context, e.batch);
    EXPECT_EQ(e.node.node.item.colour, e.colour) << e.name;
    EXPECT_EQ(e.node.node.depth, 4);
    EXPECT_EQ(e.node.activateCallback, 0x82110040u);
    EXPECT_EQ(e.node.alternateCallback, 0u);
    EXPECT_EQ(e.node.data, 0x7777u);
    // This test stores no labelFormat, and the bare material name is what a format of 0 gives.
    EXPECT_EQ(std::string(Translate<char>(e.node.node.nameCopy)), e.name);
  }
}

TEST_F(BatchPropertyTreeTest, APropertyLabelIsCutToItsAreaAndTheDepthWraps) {
  std::string long_name(700, 'n');
  u32 table = Chain({Mesh({Batch({.material_name = long_name.c_str()})})});
  u32 parent = image_.Reserve(sizeof(PropertyNode), 4);
  Translate<PropertyNode>(parent)->depth = 255;
  u32 visitor = image_.Object(PropertyTreeVisitor::ClassTable(), sizeof(PropertyTreeVisitor));
  Translate<PropertyTreeVisitor>(visitor)->parent = parent;
  WalkBatches(table, visitor);
  const PropertyNode& child = *Translate<PropertyNode>(Translate<PropertyNode>(parent)->firstChild);
  // Of the 700 characters 511 remain, the last of the 512 bytes being the terminator.
  EXPECT_EQ(std::string(Translate<char>(child.nameCopy)), long_name.substr(0, kBatchPropertyLabelSize - 1));
  // 255 + 1 does not fit the byte and comes out as 0.
  EXPECT_EQ(child.depth, 0);
}

TEST_F(BatchPropertyTreeTest, APropertyLabelComesFromTheImagesFormatAndIsCutToItsArea) {
  std::string long_name(700, 'n');
  u32 table = Chain({Mesh({Batch({.material_name = "hull"}), Batch({.material_name = long_name.c_str()})})});
  u32 parent = image_.Reserve(sizeof(PropertyNode), 4);
  BatchPropertyNodeClassWords().labelFormat = image_.Text("[%s]");
  u32 visitor = image_.Object(PropertyTreeVisitor::ClassTable(), sizeof(PropertyTreeVisitor));
  Translate<PropertyTreeVisitor>(visitor)->parent = parent;
  WalkBatches(table, visitor);
  const PropertyNode& first = *Translate<PropertyNode>(Translate<PropertyNode>(parent)->firstChild);
  EXPECT_EQ(std::string(Translate<char>(first.nameCopy)), "[hull]");
  ASSERT_NE(first.item.next, 0u);
  // The cut applies to the formatted text: the bracket and 510 characters of the name fill the 511
  // places, and the closing bracket is lost.
  EXPECT_EQ(std::string(Translate<char>(Translate<PropertyNode>(first.item.next)->nameCopy)),
            "[" + long_name.substr(0, kBatchPropertyLabelSize - 2));
}

}  // namespace
