/*
 * Turns each named batch of a mesh walk into a coloured, labelled child node of a property tree.
 * The walk reaches Visit through the second entry of the visitor's class table; Visit takes parent
 * and value from the visitor, builds the label on the guest stack, allocates the node and links it
 * last under the parent. The node's table, handler and label format come from the shared
 * BatchPropertyNodeClassWords, so those have to be stored before the walk.
 */
#include "port/game/world/debug_viewer/batch_property_tree.h"

#include "platform/crt/crt_string.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/hierarchy/hierarchy_visitors.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/world/property_menu/property_node.h"

namespace {

const GuestGlobal<BatchPropertyNodeClass> g_batch_node_class("BatchPropertyNodeClass");

const GuestClassTable<2> kPropertyTreeVisitorTable("PropertyTreeVisitor class table",
                                                   {GUEST_CLASS_ENTRY(KeepVisitor),
                                                    GUEST_CLASS_ENTRY(PropertyTreeVisitor::Visit)});

}  // namespace

BatchPropertyNodeClass& BatchPropertyNodeClassWords() { return g_batch_node_class.get(); }

u32 PropertyTreeVisitor::Visit(u32 visitor_address, u32 batch) {
  if (batch == 0) {
    // Skipped batches answer 1 just as added ones do, so the caller cannot tell them apart.
    return 1;
  }
  u32 material = Translate<MeshBatch>(batch)->materialPart;
  if (material == 0) {
    return 1;
  }
  u32 name = Load<u32>(material + kMeshPartNameOffset);
  if (name == 0) {
    return 1;
  }
  const PropertyTreeVisitor& visitor = *Translate<PropertyTreeVisitor>(visitor_address);

  // The label is cut to its area, which the game's unbounded formatting
  // was not.
  GuestStackFrame frame(kBatchPropertyLabelSize);
  u32 label = frame.address();
  u32 format = BatchPropertyNodeClassWords().labelFormat;
  if (format != 0) {
    FormatStringV(label, kBatchPropertyLabelSize, format, name);
  } else {
    u32 length = 0;
    // Leaves a byte for the terminator: with 512 bytes the copy ends at length 511 at the latest,
    // and the zero goes to index 511.
    while (length + 1 < kBatchPropertyLabelSize && Load<u8>(name + length) != 0) {
      Store<u8>(label + length, Load<u8>(name + length));
      ++length;
    }
    Store<u8>(label + length, 0);
  }

  // Without memory for the node the batch is left out of the tree.
  u32 node_address = AllocateMemory(kBatchPropertyNodeSize);
  if (node_address == 0) {
    return 1;
  }
  PropertyNode::Construct(node_address, label, 0);
  PropertyActionNode& node = *Translate<PropertyActionNode>(node_address);
  // These words are written after Construct so that they replace whatever it stored there.
  node.node.item.table = BatchPropertyNodeClassWords().table;
  node.node.item.userWord = batch;
  node.context = batch;
  node.activateCallback = BatchPropertyNodeClassWords().handler;
  node.alternateCallback = 0;
  node.data = visitor.value;
  bool flagged = (Translate<MeshBatch>(batch)->flags & MeshBatch::kFlagAlphaTested) != 0;
  node.node.item.colour = flagged ? kBatchNodeFlaggedColour : kBatchNodeColour;

  PropertyNode& parent = *Translate<PropertyNode>(visitor.parent);
  // The depth is one byte: a parent at 3 gives 4, and one at 255 gives 0.
  node.node.depth = static_cast<u8>(parent.depth + 1);
  // A first child's prev holds the parent, a later child's prev the sibling before it. The new
  // node's next is not written here, so the end of the list depends on Construct leaving it 0.
  u32 last = parent.lastChild;
  if (last != 0) {
    Translate<PropertyNode>(last)->item.next = node_address;
    node.node.item.prev = last;
  } else {
    parent.firstChild = node_address;
    node.node.item.prev = visitor.parent;
  }
  parent.lastChild = node_address;
  return 1;
}

u32 PropertyTreeVisitor::ClassTable() { return kPropertyTreeVisitorTable.address(); }
