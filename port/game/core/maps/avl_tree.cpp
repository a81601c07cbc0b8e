/*
 * Implements linking, searching, unlinking and rebalancing for trees whose links live inside their
 * elements in guest memory. An insertion descends by key, stores the element into the empty child
 * word it reaches and rebalances from the parent upwards; a removal relinks around the element and
 * rebalances from the deepest changed place. Both rely on the stored heights being right below the
 * starting point. Links are checked before they are followed, and a broken one ends the operation.
 * The functions at the end bind this algorithm to particular layouts, roots and orderings.
 */
#include "port/game/core/maps/avl_tree.h"

#include <algorithm>

namespace {

void ClearLink(TreeLink& link) {
  link.height = 0;
  link.left = 0;
  link.right = 0;
  link.parent = 0;
}

}  // namespace

// Inline: every step of a rebalancing walk and a rotation asks these two.
inline bool IntrusiveTree::Update(u32 element, s32* balance) const {
  // A missing child weighs 0 and a leaf 1, so an element with just a right leaf gets height 1 and
  // balance -1; negative means right-heavy. The children's heights must already be current.
  TreeLink& link = Link(element);
  u32 left = link.left;
  u32 right = link.right;
  if (!Followable(left) || !Followable(right)) {
    return false;
  }
  s32 left_weight = left ? Link(left).height + 1 : 0;
  s32 right_weight = right ? Link(right).height + 1 : 0;
  link.height = std::max(left_weight, right_weight);
  if (balance != nullptr) {
    *balance = left_weight - right_weight;
  }
  return true;
}

inline u32 IntrusiveTree::SlotOf(u32 root_slot, u32 element) const {
  // Parent 0 marks the root as well as an unlinked element, so the root word has to confirm it.
  // Otherwise the parent must point back at the element, or the answer is 0.
  u32 parent = Link(element).parent;
  if (parent == 0) {
    return Load<u32>(root_slot) == element ? root_slot : 0;
  }
  if (!Linked(parent)) {
    return 0;
  }
  if (Link(parent).left == element) {
    return LeftSlot(parent);
  }
  if (Link(parent).right == element) {
    return RightSlot(parent);
  }
  return 0;
}

void IntrusiveTree::Attach(u32 root_slot, u32 parent, u32 slot, u32 element) const {
  // The element's cleared record already describes a leaf of height 0, so rebalancing starts at
  // its parent; a new root needs none.
  Store<u32>(slot, element);
  Link(element).parent = parent;
  if (parent != 0) {
    Rebalance(root_slot, parent, After::kInsertion);
  }
}

s32 IntrusiveTree::InsertAt(u32 root_slot, u32 parent, u32 slot, u32 element) const {
  // Its destructor counts the change on every return path, after the links are written. The
  // rebalancing walk holds a note of its own, so one insertion can raise the count more than once.
  const ChangeNote note{*this};
  if (!Linked(element) || (parent != 0 && !Linked(parent))) {
    return 0;
  }
  Attach(root_slot, parent, slot, element);
  return 1;
}

s32 IntrusiveTree::Insert(u32 root_slot, u32 element) const {
  const ChangeNote note{*this};
  if (!Linked(element)) {
    return 0;
  }
  // The old links are wiped before the search, so an element that is still linked in a tree must
  // not be passed in.
  ClearLink(Link(element));
  u32 key = Key(element);
  u32 node = Load<u32>(root_slot);
  if (node == 0) {
    Store<u32>(root_slot, element);
    return 1;
  }
  for (u32 depth = 0; depth < kMaxTreeDepth; ++depth) {
    if (!Linked(node)) {
      return 0;
    }
    u32 node_key = Key(node);
    if (node_key == key) {
      return 0;
    }
    u32 slot = node_key < key ? RightSlot(node) : LeftSlot(node);
    u32 child = Load<u32>(slot);
    if (child == 0) {
      Attach(root_slot, node, slot, element);
      return 1;
    }
    node = child;
  }
  // Reached only when the full depth was used up without finding an empty child word, which a
  // balanced tree cannot cause.
  GuestCheck(false);
  return 0;
}

u32 IntrusiveTree::Find(u32 root_slot, u32 key) const {
  u32 node = Load<u32>(root_slot);
  for (u32 depth = 0; node != 0 && depth < kMaxTreeDepth; ++depth) {
    if (!Linked(node)) {
      return 0;
    }
    u32 node_key = Key(node);
    if (node_key == key) {
      return node;
    }
    node = node_key < key ? Link(node).right : Link(node).left;
  }
  // Passes when the descent ran off a leaf, the ordinary miss; it fails only if the depth limit
  // stopped the walk at a node.
  GuestCheck(node == 0);
  return 0;
}

// Single rotations: the heavy child takes the subtree root's place.
u32 IntrusiveTree::RotateLeft(u32 slot) const {
  u32 s = Load<u32>(slot);
  // Every link the rotation needs is checked before the first store, so a refusal leaves the tree
  // untouched and answers the old top, which is how Rebalance recognises it. No change note is
  // needed here, because the walk that calls this holds one.
  if (!Linked(s) || !Linked(Link(s).right) || !Followable(Link(Link(s).right).left)) {
    return s;
  }
  u32 r = Link(s).right;
  u32 inner = Link(r).left;
  Store<u32>(slot, r);
  Link(r).parent = Link(s).parent.value();
  Link(s).right = inner;
  if (inner != 0) {
    Link(inner).parent = s;
  }
  Link(r).left = s;
  Link(s).parent = r;
  // The lowered element comes first, since the new top's height is computed from it.
  Update(s, nullptr);
  Update(r, nullptr);
  return r;
}

u32 IntrusiveTree::RotateRight(u32 slot) const {
  u32 s = Load<u32>(slot);
  if (!Linked(s) || !Linked(Link(s).left) || !Followable(Link(Link(s).left).right)) {
    return s;
  }
  u32 l = Link(s).left;
  u32 inner = Link(l).right;
  Store<u32>(slot, l);
  Link(l).parent = Link(s).parent.value();
  Link(s).left = inner;
  if (inner != 0) {
    Link(inner).parent = s;
  }
  Link(l).right = s;
  Link(s).parent = l;
  Update(s, nullptr);
  Update(l, nullptr);
  return l;
}

// For a left-heavy a whose left child b leans right, c, the right child of b, becomes the top. The
// key order b, x, c, y, a fixes where c's subtrees go: x to the right of b, y to the left of a.
// With a = 30, b = 10 and c = 20, the result is 20 above 10 and 30.
u32 IntrusiveTree::RotateLeftRight(u32 slot) const {
  const ChangeNote note{*this};
  u32 a = Load<u32>(slot);
  if (!Linked(a) || !Linked(Link(a).left)) {
    return a;
  }
  u32 b = Link(a).left;
  u32 c = Link(b).right;
  if (!Linked(c) || !Followable(Link(c).left) || !Followable(Link(c).right)) {
    return a;
  }
  u32 x = Link(c).left;
  u32 y = Link(c).right;
  Store<u32>(slot, c);
  Link(c).parent = Link(a).parent.value();
  Link(c).left = b;
  Link(b).parent = c;
  Link(c).right = a;
  Link(a).parent = c;
  Link(b).right = x;
  if (x != 0) {
    Link(x).parent = b;
  }
  Link(a).left = y;
  if (y != 0) {
    Link(y).parent = a;
  }
  // Both new children are updated before c, whose height depends on theirs.
  Update(b, nullptr);
  Update(a, nullptr);
  Update(c, nullptr);
  return c;
}

// Mirror of the rotation above: the key order is a, x, c, y, b, so x becomes the right child of a
// and y the left child of b.
u32 IntrusiveTree::RotateRightLeft(u32 slot) const {
  const ChangeNote note{*this};
  u32 a = Load<u32>(slot);
  if (!Linked(a) || !Linked(Link(a).right)) {
    return a;
  }
  u32 b = Link(a).right;
  u32 c = Link(b).left;
  if (!Linked(c) || !Followable(Link(c).left) || !Followable(Link(c).right)) {
    return a;
  }
  u32 x = Link(c).left;
  u32 y = Link(c).right;
  Store<u32>(slot, c);
  Link(c).parent = Link(a).parent.value();
  Link(c).left = a;
  Link(a).parent = c;
  Link(c).right = b;
  Link(b).parent = c;
  Link(a).right = x;
  if (x != 0) {
    Link(x).parent = a;
  }
  Link(b).left = y;
  if (y != 0) {
    Link(y).parent = b;
  }
  Update(a, nullptr);
  Update(b, nullptr);
  Update(c, nullptr);
  return c;
}

// kAnything matches neither early exit below, so the walk reaches the root.
void IntrusiveTree::Rebalance(u32 root_slot, u32 start) const { Rebalance(root_slot, start, After::kAnything); }

void IntrusiveTree::Rebalance(u32 root_slot, u32 start, After after) const {
  const ChangeNote note{*this};
  u32 node = start;
  for (u32 depth = 0; node != 0; ++depth) {
    // Each later node is the parent SlotOf has checked a step before (a
    // rotation hands the subtree's top the same parent).
    if (!GuestCheck(depth < kMaxTreeDepth) || (depth == 0 && !Linked(node))) {
      return;
    }
    u32 slot = SlotOf(root_slot, node);
    s32 balance = 0;
    // Read before Update overwrites it; the early exits compare against this old height.
    const s32 height_before = Link(node).height;
    if (!GuestCheck(slot != 0) || !Update(node, &balance)) {
      return;
    }
    const bool rotating = balance < -1 || balance > 1;
    // A valid tree needs at most two rotations here; more means broken links.
    for (u32 rotations = 0; balance < -1 || balance > 1; ++rotations) {
      if (!GuestCheck(rotations < 4)) {
        return;
      }
      u32 top;
      if (balance < -1) {
        // A balance below -1 means a right weight of at least 2, so right cannot be 0 here. If 10
        // has the right child 30 and that has the left child 20, right_balance is 1 and the double
        // rotation puts 20 on top.
        u32 right = Link(node).right;
        s32 right_balance = 0;
        if (!Update(right, &right_balance)) {
          return;
        }
        // A balanced child is fixed with a single rotation.
        top = right_balance > 0 ? RotateRightLeft(slot) : RotateLeft(slot);
      } else {
        u32 left = Link(node).left;
        s32 left_balance = 0;
        if (!Update(left, &left_balance)) {
          return;
        }
        top = left_balance >= 0 ? RotateRight(slot) : RotateLeftRight(slot);
      }
      if (top == node) {
        return;  // the rotation met a broken link and changed nothing
      }
      node = top;
      if (!Update(node, &balance)) {
        return;
      }
    }
    // Inserting 30 below 10 -> 20 raises 20 from height 0 to 1, so the walk goes on; 10 then has
    // balance -2, is rotated under 20, and the walk ends.
    if (after == After::kInsertion && (rotating || Link(node).height == height_before)) {
      return;
    }
    // A rotation after a removal can leave the subtree one level lower, which the places above
    // must still take into account, so the walk continues in that case.
    if (after == After::kRemoval && !rotating && Link(node).height == height_before) {
      return;
    }
    node = Link(node).parent;
  }
}

s32 IntrusiveTree::Remove(u32 root_slot, u32 element) const {
  const ChangeNote note{*this};
  if (element == 0 || !Linked(element)) {
    return 0;
  }
  TreeLink& link = Link(element);
  u32 parent = link.parent;
  u32 slot;
  // An element that was never linked also has parent 0; the root word tells it from the root, and
  // it is refused without raising the trap.
  if (parent == 0) {
    if (Load<u32>(root_slot) != element) {
      return 0;
    }
    slot = root_slot;
  } else {
    slot = SlotOf(root_slot, element);
    if (!GuestCheck(slot != 0)) {
      return 0;
    }
  }
  u32 left = link.left;
  u32 right = link.right;
  if (!Followable(left) || !Followable(right)) {
    return 0;
  }
  if (left != 0 && right != 0) {
    // The in-order predecessor takes the element's place.
    u32 q = left;
    for (u32 depth = 0; Link(q).right != 0; ++depth) {
      if (!GuestCheck(depth < kMaxTreeDepth) || !Linked(Link(q).right)) {
        return 0;
      }
      q = Link(q).right;
    }
    // The predecessor takes the element's height with its place, so that
    // the walk compares each place's new height with its old one; the walk
    // writes every height it passes afresh.
    if (q == left) {
      // The predecessor has no right child, so it takes over the element's right subtree and keeps
      // its own left one. Its place is the lowest whose subtree changed.
      Store<u32>(slot, q);
      Link(q).parent = parent;
      Link(q).right = right;
      Link(right).parent = q;
      Link(q).height = link.height.value();
      Rebalance(root_slot, q, After::kRemoval);
    } else {
      // Here q was reached by a step to the right, so it is w's right child and its left subtree
      // fills the gap. Removing 50 with children 30 and 70, where 30 has the right child 40 and
      // that the left child 35: 40 takes the place of 50, 35 goes under 30, and the walk starts at
      // 30.
      u32 w = Link(q).parent;
      u32 q_left = Link(q).left;
      if (!Followable(q_left)) {
        return 0;
      }
      Link(w).right = q_left;
      if (q_left != 0) {
        Link(q_left).parent = w;
      }
      Store<u32>(slot, q);
      Link(q).parent = parent;
      Link(q).left = left;
      Link(q).right = right;
      Link(left).parent = q;
      Link(right).parent = q;
      Link(q).height = link.height.value();
      Rebalance(root_slot, w, After::kRemoval);
    }
  } else {
    // With at most one child, that child or 0 goes straight into the slot. If the root was
    // removed, parent is 0 and the walk ends at once.
    u32 child = left != 0 ? left : right;
    Store<u32>(slot, child);
    if (child != 0) {
      Link(child).parent = parent;
    }
    Rebalance(root_slot, parent, After::kRemoval);
  }
  // Cleared last, because the relinking above still reads the element's height from it.
  ClearLink(link);
  return 1;
}

// guest 0x8212D430
u32 StateVariableTree::LinkNode(u32 root_slot, u32 element) { return static_cast<u32>(Insert(root_slot, element)); }
GUEST_FUNCTION(0x8212D430, StateVariableTree::LinkNode);

u32 TreeRotateLeftRight(u32 slot) { return LinkFirstTree::RotateLeftRight(slot); }
u32 TreeRotateRightLeft(u32 slot) { return LinkFirstTree::RotateRightLeft(slot); }
void TreeRebalanceAfterErase(u32 root_slot, u32 start) { LinkFirstTree::Rebalance(root_slot, start); }
s32 RbTree::Remove(u32 root_slot, u32 element) { return LinkFirstTree::Remove(root_slot, element); }

// These wrappers fix the root word and use the default range, so any non-zero address is accepted
// if its link record is word-aligned. The base must be named because the declarations in this
// struct hide its functions.
u32 ScriptModuleTree::Insert(u32 record) { return static_cast<u32>(AvlTree::Insert(kRootSlot, record)); }
u32 ScriptModuleTree::Remove(u32 record) { return static_cast<u32>(AvlTree::Remove(kRootSlot, record)); }
void ScriptModuleTree::Rebalance(u32 start) { AvlTree::Rebalance(kRootSlot, start); }
u32 ScriptModuleTree::Find(u32 key) { return AvlTree::Find(kRootSlot, key); }

u32 VertexShaderTree::KeyLess(u32 entry_a, u32 entry_b) {
  for (u32 offset = 0; offset < 28; offset += 4) {
    u32 a = Load<u32>(entry_a + offset);
    u32 b = Load<u32>(entry_b + offset);
    if (a != b) {
      return a < b ? 1 : 0;
    }
  }
  // Equal keys order neither way, which is how the insertion recognises a duplicate.
  return 0;
}

s32 VertexShaderTree::Insert(u32 root_slot, u32 entry) {
  // The plain Insert compares a single key word, so the seven-word key needs the ordered descent,
  // which does not clear the link record itself.
  return IntrusiveTree(kLayout).InsertOrdered(root_slot, entry, [](u32 a, u32 b) { return KeyLess(a, b) != 0; });
}
