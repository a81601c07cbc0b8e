#pragma once

// Walks over a model's node hierarchy: a flat table of nodes linked by 16-bit
// indices. The walks are iterative over a caller-supplied work stack and
// publish the node under work in CurrentHierarchyNodeIndex.

#include <type_traits>
#include <vector>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u16 kNoHierarchyNode = 0xFFFF;

// Node flags the walks read; other bits belong to the owner.
inline constexpr u16 kHierarchyNodeSingleObject = 0x0008;
inline constexpr u16 kHierarchyNodeBranches = 0x0010;

// One 12-byte branch record of a node with kHierarchyNodeBranches.
struct HierarchyBranch {
  be<f32> threshold;  // +0: the level distance, read by the renderer's branch choice only
  be<u32> object;     // +4: attached object, 0 for none
  be<u16> child;      // +8: subtree hanging from this branch, 0xFFFF for none
  be<u16> owner;      // +10
};
static_assert(sizeof(HierarchyBranch) == 12);
static_assert(offsetof(HierarchyBranch, object) == 4 && offsetof(HierarchyBranch, child) == 8);
static_assert(std::is_trivially_copyable_v<HierarchyBranch>);

struct HierarchyNode {
  be<u16> owner;          // +0
  be<u16> firstChild;     // +2
  be<u16> nextSibling;    // +4
  be<u16> flags;          // +6
  be<u32> identifier;     // +8: a name identifier
  be<u32> word0C;         // +12: an offset in the file, relocated at load
  be<u32> fixupTable;     // +16: the node's own fix-up table, 0 for none
  be<u32> objectOrCount;  // +20: the single object, or the number of branches
  be<u32> branches;       // +24: the first HierarchyBranch

  // A node with both flags holds its single object at +20, never a branch
  // count: the load fix-up prepares it as such, so every walk reads it so.
  bool HasBranches() const { return (flags & kHierarchyNodeBranches) != 0 && !HasSingleObject(); }
  bool HasSingleObject() const { return (flags & kHierarchyNodeSingleObject) != 0; }
  HierarchyBranch& Branch(u32 index) const {
    return *Translate<HierarchyBranch>(branches + index * u32{sizeof(HierarchyBranch)});
  }
};
static_assert(sizeof(HierarchyNode) == 28);
static_assert(offsetof(HierarchyNode, flags) == 6 && offsetof(HierarchyNode, objectOrCount) == 20);
static_assert(offsetof(HierarchyNode, branches) == 24);
static_assert(std::is_trivially_copyable_v<HierarchyNode>);

// The work stack of a walk, in guest memory. The walks keep the game's
// {count, entries} layout and add the two words in front: how many entries
// the record has room for, and how many nodes the walked table holds (0 when
// the caller does not know). A push past the room, or of a node index the
// table does not hold, raises the assertion trap and is skipped.
struct HierarchyWalkStack {
  be<u32> capacity;   // +0
  be<u32> nodeCount;  // +4
  be<u32> count;      // +8: pending entries
  // +12: `capacity` u32 entries, the pending ones first, the top last

  static constexpr u32 kEntriesOffset = 12;
  static constexpr u32 SizeFor(u32 capacity) { return kEntriesOffset + capacity * 4; }
};
static_assert(sizeof(HierarchyWalkStack) == HierarchyWalkStack::kEntriesOffset);

// A work stack in the current guest stack frame, for as long as it lives.
class ScopedHierarchyWalkStack {
 public:
  explicit ScopedHierarchyWalkStack(u32 capacity, u32 node_count = 0);
  u32 address() const { return frame_.address(); }

 private:
  GuestStackFrame frame_;
};

// The index of the node a walk is processing; 0xFFFF between walks.
be<u32>& CurrentHierarchyNodeIndex();
// The draw code's name for it.
inline be<u32>& CurrentNodeIndex() { return CurrentHierarchyNodeIndex(); }

// Pushes and pops of a walk's work stack, with the checks described above.
class HierarchyWalkCursor {
 public:
  HierarchyWalkCursor(u32 stack, u32 node_table) : stack_(stack), table_(node_table) {}

  // Empties the stack and pushes the root.
  void Start();
  // False when the push was refused (full stack or an index past the table).
  bool Push(u32 index);
  bool Empty() const { return Record().count == 0; }
  // Takes the top index; answers the node's address, 0 when the table has
  // none there (the assertion trap has then been raised).
  u32 Pop(u32* index);
  u32 NodeAt(u32 index) const;

 private:
  HierarchyWalkStack& Record() const { return *Translate<HierarchyWalkStack>(stack_); }
  u32 EntryAddress(u32 position) const { return stack_ + HierarchyWalkStack::kEntriesOffset + position * 4; }

  u32 stack_;
  u32 table_;
};

// The nodes a walk has processed. With the table's node count known (the
// stack's nodeCount), a node met again, which only a damaged table whose
// links loop can give, is passed over, so every walk ends.
class HierarchyVisitedNodes {
 public:
  explicit HierarchyVisitedNodes(u32 stack) : seen_(Translate<HierarchyWalkStack>(stack)->nodeCount, false) {}
  // False when the node was processed before.
  bool FirstVisit(u32 index) {
    if (index >= seen_.size()) {
      return true;
    }
    if (seen_[index]) {
      return false;
    }
    seen_[index] = true;
    return true;
  }

 private:
  std::vector<bool> seen_;
};

// The traversal every walk shares. `act(node)` works on one node after its
// children were pushed and answers false to stop the walk, which then leaves
// CurrentHierarchyNodeIndex on that node and its pending entries on the stack.
// Siblings are pushed after the action, so a chain of siblings is processed
// before the children of its members.
template <typename Action>
void WalkHierarchy(u32 stack, u32 node_table, Action act) {
  HierarchyWalkCursor cursor(stack, node_table);
  cursor.Start();
  HierarchyVisitedNodes visited(stack);
  while (!cursor.Empty()) {
    u32 index = 0;
    u32 node_address = cursor.Pop(&index);
    CurrentHierarchyNodeIndex() = index;
    if (node_address == 0 || !visited.FirstVisit(index)) {
      continue;
    }
    const HierarchyNode& node = *Translate<HierarchyNode>(node_address);
    if (!node.HasBranches()) {
      if (node.firstChild != kNoHierarchyNode) {
        cursor.Push(node.firstChild);
      }
    } else {
      for (u32 i = 0; i < node.objectOrCount; ++i) {
        if (node.Branch(i).child != kNoHierarchyNode) {
          cursor.Push(node.Branch(i).child);
        }
      }
    }
    if (!act(node_address)) {
      return;
    }
    // The node again through the published index, as the game reads it.
    u32 again = cursor.NodeAt(CurrentHierarchyNodeIndex());
    if (again != 0) {
      u16 sibling = Translate<HierarchyNode>(again)->nextSibling;
      if (sibling != kNoHierarchyNode) {
        cursor.Push(sibling);
      }
    }
  }
  CurrentHierarchyNodeIndex() = kNoHierarchyNode;
}

// Hands a node's attached objects to `visit(object)`: the single object
// (0 passed on) or every branch object that is not 0, in record order. The
// branch count is read again after every branch. False as soon as a visit
// answers false.
template <typename Visit>
bool VisitHierarchyNodeObjects(const HierarchyNode& node, Visit visit) {
  if (node.HasSingleObject()) {
    return visit(u32{node.objectOrCount});
  }
  if (node.HasBranches()) {
    for (u32 i = 0; i < node.objectOrCount; ++i) {
      u32 object = node.Branch(i).object;
      if (object != 0 && !visit(object)) {
        return false;
      }
    }
  }
  return true;
}

// Calls the visitor's Visit on each object attached to a node: 1 to go on,
// 0 when a visit answered 0. The visitor holder is the address of a word
// holding the visitor object's address. Walk D's per-node operation.
u8 VisitNodeAttachments(u32 visitor_holder, u32 node);
inline u8 ItemTreeNodeVisitD(u32 visitor_holder, u32 node) { return VisitNodeAttachments(visitor_holder, node); }

// The walks. A visits every item of every material part of each attached
// mesh node, B every batch, E every material part; D offers each node's
// objects to the visitor directly; C releases the graphics bindings of the
// attached mesh nodes and never stops early.
void WalkItemTreeA(u32 stack, u32 node_table, u32 visitor_holder);
void WalkItemTreeB(u32 stack, u32 node_table, u32 visitor_holder);
void WalkItemTreeC(u32 stack, u32 node_table);
void WalkItemTreeD(u32 stack, u32 node_table, u32 visitor_holder);
void WalkItemTreeE(u32 stack, u32 node_table, u32 visitor_holder);
