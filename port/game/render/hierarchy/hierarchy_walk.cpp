/*
 * Implements the checked work stack and the per-node actions that the five walks hand to
 * WalkHierarchy. A, B and E differ only in the SceneNode operation given as a template argument, D
 * calls the visitor on the attached objects themselves, and C calls DrawItems and takes no
 * visitor. The published node index is a single global shared by them all, and WalkHierarchy reads
 * it back after each action to find the sibling, so an action that changes it changes where the
 * walk goes next.
 */
#include "port/game/render/hierarchy/hierarchy_walk.h"

#include "port/game/render/hierarchy/mesh_node.h"

namespace {

const GuestGlobal<be<u32>> g_current_node_index("CurrentHierarchyNodeIndex", be<u32>(kNoHierarchyNode));

// The visit of walks A, B and E: a per-object operation with the visitor read
// from its holder at every call.
template <u8 (*VisitObject)(u32 object, u32 visitor)>
void WalkObjectsWithVisitor(u32 stack, u32 node_table, u32 visitor_holder) {
  WalkHierarchy(stack, node_table, [&](u32 node) {
    // A 0 from the operation becomes false, which ends both the node's branch loop and the whole
    // walk.
    return VisitHierarchyNodeObjects(*Translate<HierarchyNode>(node),
                                     [&](u32 object) { return VisitObject(object, Load<u32>(visitor_holder)) != 0; });
  });
}

}  // namespace

be<u32>& CurrentHierarchyNodeIndex() { return g_current_node_index.get(); }

ScopedHierarchyWalkStack::ScopedHierarchyWalkStack(u32 capacity, u32 node_count)
    : frame_(HierarchyWalkStack::SizeFor(capacity)) {
  HierarchyWalkStack& stack = *Translate<HierarchyWalkStack>(frame_.address());
  stack.capacity = capacity;
  stack.nodeCount = node_count;
  stack.count = 0;
}

void HierarchyWalkCursor::Start() {
  // Drops entries that a stopped walk left behind, so a stack can be used again.
  Record().count = 0;
  Push(0);
}

// A full stack or an index past the node table is the model data's fault:
// the branch is left out instead of writing past the stack or reading past
// the table.
bool HierarchyWalkCursor::Push(u32 index) {
  HierarchyWalkStack& stack = Record();
  u32 count = stack.count;
  // Positions run from 0 to capacity - 1: with a capacity of 16, the last entry goes to offset 12
  // + 15 * 4 = 72, and a further push is refused.
  if (!GuestCheck(count < stack.capacity)) {
    return false;
  }
  if (stack.nodeCount != 0 && !GuestCheck(index < stack.nodeCount)) {
    return false;
  }
  Store<u32>(EntryAddress(count), index);
  stack.count = count + 1;
  return true;
}

u32 HierarchyWalkCursor::Pop(u32* index) {
  HierarchyWalkStack& stack = Record();
  // The stack must not be empty, or the count would wrap below 0; WalkHierarchy tests Empty before
  // each Pop.
  u32 count = stack.count - 1;
  stack.count = count;
  *index = Load<u32>(EntryAddress(count));
  return NodeAt(*index);
}

u32 HierarchyWalkCursor::NodeAt(u32 index) const {
  u32 node_count = Record().nodeCount;
  if (node_count != 0 && !GuestCheck(index < node_count)) {
    return 0;
  }
  u32 node = Load<u32>(table_ + index * 4);
  // The result can be ignored, since the 0 returned below already tells the caller to skip the
  // node.
  GuestCheck(node != 0);
  return node;
}

u8 VisitNodeAttachments(u32 visitor_holder, u32 node) {
  // Read once per node here, while walks A, B and E read the holder again for each object.
  u32 visitor = Load<u32>(visitor_holder);
  bool go_on = VisitHierarchyNodeObjects(*Translate<HierarchyNode>(node),
                                         [&](u32 object) { return CallItemVisitor(visitor, object) != 0; });
  return go_on ? 1 : 0;
}

void WalkItemTreeA(u32 stack, u32 node_table, u32 visitor_holder) {
  WalkObjectsWithVisitor<SceneNode::VisitItemsDeep>(stack, node_table, visitor_holder);
}

void WalkItemTreeB(u32 stack, u32 node_table, u32 visitor_holder) {
  WalkObjectsWithVisitor<SceneNode::VisitItems>(stack, node_table, visitor_holder);
}

void WalkItemTreeE(u32 stack, u32 node_table, u32 visitor_holder) {
  WalkObjectsWithVisitor<SceneNode::VisitItemMaterials>(stack, node_table, visitor_holder);
}

void WalkItemTreeD(u32 stack, u32 node_table, u32 visitor_holder) {
  WalkHierarchy(stack, node_table, [&](u32 node) { return VisitNodeAttachments(visitor_holder, node) != 0; });
}

// Walk C reads the branch count once and never stops.
void WalkItemTreeC(u32 stack, u32 node_table) {
  WalkHierarchy(stack, node_table, [](u32 node_address) {
    const HierarchyNode& node = *Translate<HierarchyNode>(node_address);
    if (node.HasSingleObject()) {
      // The single object is passed on even when it is 0; only branch objects are tested.
      SceneNode::DrawItems(node.objectOrCount);
    } else if (node.HasBranches()) {
      u32 count = node.objectOrCount;
      for (u32 i = 0; i < count; ++i) {
        u32 object = node.Branch(i).object;
        if (object != 0) {
          SceneNode::DrawItems(object);
        }
      }
    }
    return true;
  });
}
