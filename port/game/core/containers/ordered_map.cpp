/*
 * Keeps a sorted map as a red-black tree in guest memory, worked on through node addresses. One
 * head node stands for the end and for each missing link: its parent link is the root, its left
 * and right links the first and last node, and its is-nil byte stops descents. Construct makes the
 * head before anything else may run. Insertions find a place, link the node in InsertAt and
 * rebalance there; Erase unlinks and rebalances before it gives the node back. Nodes come from
 * allocator A or the map's own pool and return to the same source.
 */
#include "port/game/core/containers/ordered_map.h"

#include "port/game/core/containers/fatal_error.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/util/fixed_pool.h"

// guest 0x821298A8
void DeallocateStorage(u32 block) { AllocatorA().Free(block); }
GUEST_FUNCTION(0x821298A8, DeallocateStorage);

namespace {

// Out of line, so that the common translation stays a plain add.
[[gnu::noinline, gnu::cold]] const u8* TranslateHigh(u32 node) { return Translate<const u8>(node); }

// The pool of a pooled map is the map object's fourth word.
u32 MapPool(u32 map) { return Load<u32>(map + 12); }

}  // namespace

// Pointing the three links at the head itself makes the map empty: the root is nil and the first
// position equals the end. Nodes still linked before this call are dropped, not released.
void OrderedMap::ResetHead() const {
  u32 head = Head();
  SetRoot(head);
  SetLeftmost(head);
  SetRightmost(head);
}

// The head gets its colour and is-nil mark but no key, so code that may land on the head tests for
// it before it compares keys.
void OrderedMap::Construct() const {
  OrderedMapObject& object = Object();
  object.count = 0;
  u32 head = AllocateMemory(layout_->nodeSize);
  if (head == 0) {
    RaiseOutOfMemoryError();
  }
  object.head = head;
  ResetHead();
  SetColour(head, kMapBlack);
  Store<u8>(head + layout_->colourOffset + 1, 1);
}

// The node is red and its links lead to the head, ready for InsertAt, but it is not in the map or
// the count yet. An exhausted pool answers 0 without raising an error; InsertNode reads the node's
// key at once, so that 0 must not be passed on.
u32 OrderedMap::AllocateNode(u32 key, u32 value0, u32 value1) const {
  u32 node;
  if (source_ == MapNodeSource::kMapPool) {
    node = FixedPool::Take(MapPool(map_), layout_->nodeSize);
    if (node == 0) {
      return 0;
    }
  } else {
    node = AllocateMemory(layout_->nodeSize);
    if (node == 0) {
      RaiseOutOfMemoryError();
    }
  }
  u32 head = Head();
  OrderedMapNode& n = N(node);
  n.left = head;
  n.parent = head;
  n.right = head;
  n.key = key;
  n.value = value0;
  if (layout_->mappedWords > 1) {
    Store<u32>(node + 20, value1);
  }
  SetColour(node, kMapRed);
  Store<u8>(node + layout_->colourOffset + 1, 0);
  return node;
}

// Must match the source AllocateNode used: a pool node given to the allocator, or the reverse,
// would corrupt both.
void OrderedMap::ReleaseNode(u32 node) const {
  if (source_ == MapNodeSource::kMapPool) {
    FixedPool::Give(MapPool(map_), node);
  } else {
    DeallocateStorage(node);
  }
}

// Expects a real node, so callers rule out nil first. Started at the head, it would follow the
// head's link to the first node instead of stopping.
u32 OrderedMap::Min(u32 node) const {
  while (!IsNil(Left(node))) {
    node = Left(node);
  }
  return node;
}

u32 OrderedMap::Max(u32 node) const {
  while (!IsNil(Right(node))) {
    node = Right(node);
  }
  return node;
}

namespace {

// The search every lookup runs, from the head: one translation per node,
// and the is-nil byte's place read once. Nodes below the shifted top range
// translate by a plain add behind a test the processor predicts, which
// keeps the shift's arithmetic off the chain from one node to the next.
inline u32 LowerBoundFrom(u32 head, u32 nil_offset, u32 key) {
  // Read once and kept for the whole descent.
  u8* const base = tol::memory::Base();
  u32 candidate = head;
  u32 node = Translate<const OrderedMapNode>(head)->parent;
  for (;;) {
    const u8* host = base + node;
    if (node >= tol::layout::kHighRangeStart) [[unlikely]] {
      host = TranslateHigh(node);
    }
    if (host[nil_offset] != 0) {
      return candidate;
    }
    const OrderedMapNode& n = *reinterpret_cast<const OrderedMapNode*>(host);
    if (n.key < key) {
      node = n.right;
    } else {
      // This node's key is not below the one sought, so it is the best answer so far; an equal or
      // smaller fit can only lie to its left. With 10, 20 and 30 under root 20, a search for 15
      // keeps 20, passes 10 to its right and answers 20; a search for 31 answers the head.
      candidate = node;
      node = n.left;
    }
  }
}

// An insertion's walk from the root to the nil link where the key goes:
// the last node passed and whether the key goes to its left (the key is
// below that node's); the head and left when the map is empty. Translated
// as the lookups are.
struct InsertPlace {
  u32 where;
  bool addLeft;
};
inline InsertPlace InsertPlaceFrom(u32 head, u32 nil_offset, u32 key) {
  u8* const base = tol::memory::Base();
  InsertPlace place{head, true};
  u32 node = Translate<const OrderedMapNode>(head)->parent;
  for (;;) {
    const u8* host = base + node;
    if (node >= tol::layout::kHighRangeStart) [[unlikely]] {
      host = TranslateHigh(node);
    }
    if (host[nil_offset] != 0) {
      return place;
    }
    const OrderedMapNode& n = *reinterpret_cast<const OrderedMapNode*>(host);
    place.where = node;
    // An equal key goes to the right, so InsertEqual places a new node after those already there
    // with the same key.
    place.addLeft = key < n.key;
    node = place.addLeft ? n.left : n.right;
  }
}

}  // namespace

u32 OrderedMap::LowerBound(u32 key) const { return LowerBoundFrom(Head(), layout_->colourOffset + 1, key); }

u32 OrderedMap::Find(u32 key) const {
  const u32 head = Head();
  const u32 candidate = LowerBoundFrom(head, layout_->colourOffset + 1, key);
  // The head test comes first because the head has no key to compare.
  if (candidate == head || key < Key(candidate)) {
    return head;
  }
  return candidate;
}

// Gives the first node not below the key and the first node above it. With 10, 20, 20 and 30, the
// key 20 gives the first 20 and the 30; the key 25 gives 30 twice, an empty range.
OrderedMap::Range OrderedMap::EqualRange(u32 key) const {
  u32 head = Head();
  u32 low = head;
  u32 high = head;
  u32 node = Root();
  while (!IsNil(node)) {
    if (Key(node) < key) {
      node = Right(node);
    } else {
      // Keeps the first larger node on the way down. The upper end is that node or lies in its
      // left subtree, so the second descent can start there instead of at the root.
      if (high == head && key < Key(node)) {
        high = node;
      }
      low = node;
      node = Left(node);
    }
  }
  node = high == head ? Root() : Left(high);
  while (!IsNil(node)) {
    if (key < Key(node)) {
      high = node;
      node = Left(node);
    } else {
      node = Right(node);
    }
  }
  return {low, high};
}

// Walks the whole range, so the cost grows with the number of equal keys.
u32 OrderedMap::CountKey(u32 key) const {
  Range range = EqualRange(key);
  u32 count = 0;
  for (u32 it = range.low; it != range.high; it = Next(it)) {
    ++count;
  }
  return count;
}

// In-order successor: the smallest node to the right, or else the first ancestor reached from its
// left side. The last node answers the head, and the head answers itself.
u32 OrderedMap::Next(u32 node) const {
  if (IsNil(node)) {
    return node;
  }
  if (!IsNil(Right(node))) {
    return Min(Right(node));
  }
  u32 parent = Parent(node);
  // The nil test is needed because the head's right link names the last node: with a single node
  // in the map, the climb would otherwise go round between it and the head.
  while (!IsNil(parent) && node == Right(parent)) {
    node = parent;
    parent = Parent(node);
  }
  return parent;
}

u32 OrderedMap::Previous(u32 node) const {
  // Stepping back from the end gives the last node, which the head's right link holds. Stepping
  // back from the first node gives the head.
  if (IsNil(node)) {
    return Right(node);
  }
  if (!IsNil(Left(node))) {
    return Max(Left(node));
  }
  u32 parent = Parent(node);
  while (!IsNil(parent) && node == Left(parent)) {
    node = parent;
    parent = Parent(node);
  }
  return parent;
}

// Lifts x's right child y into x's place and hands y's left subtree to x, which keeps the key
// order. The right child must be a real node.
void OrderedMap::RotateLeft(u32 x) const {
  u32 y = Right(x);
  SetRight(x, Left(y));
  // A nil link is the head, and writing its parent would overwrite the root.
  if (!IsNil(Left(y))) {
    SetParent(Left(y), x);
  }
  SetParent(y, Parent(x));
  // The root is tested first because its parent is the head, whose left and right links hold the
  // first and last node and must not be changed here.
  if (x == Root()) {
    SetRoot(y);
  } else if (x == Left(Parent(x))) {
    SetLeft(Parent(x), y);
  } else {
    SetRight(Parent(x), y);
  }
  SetLeft(y, x);
  SetParent(x, y);
}

// The mirror of RotateLeft; the left child must be a real node.
void OrderedMap::RotateRight(u32 x) const {
  u32 y = Left(x);
  SetLeft(x, Right(y));
  if (!IsNil(Right(y))) {
    SetParent(Right(y), x);
  }
  SetParent(y, Parent(x));
  if (x == Root()) {
    SetRoot(y);
  } else if (x == Right(Parent(x))) {
    SetRight(Parent(x), y);
  } else {
    SetLeft(Parent(x), y);
  }
  SetRight(y, x);
  SetParent(x, y);
}

u32 OrderedMap::InsertAt(bool add_left, u32 parent, u32 node) const {
  OrderedMapObject& object = Object();
  // Tested before any link changes: a full map stays as it was, and the node, which this call
  // owns, is given back before the error.
  if (object.count >= layout_->maxCount - 1) {
    ReleaseNode(node);
    ThrowLengthError(kMapTooLongMessage);
  }
  object.count = object.count + 1;
  SetParent(node, parent);
  u32 head = Head();
  if (parent == head) {
    SetRoot(node);
    SetLeftmost(node);
    SetRightmost(node);
  } else if (add_left) {
    SetLeft(parent, node);
    // The first and last node change only when the new node hangs on the outer side of the current
    // one.
    if (parent == Leftmost()) {
      SetLeftmost(node);
    }
  } else {
    SetRight(parent, node);
    if (parent == Rightmost()) {
      SetRightmost(node);
    }
  }
  // The head is black, which ends the walk at the root.
  u32 x = node;
  // A red node under a red parent breaks the tree's rule. A red uncle allows a recolouring that
  // moves the problem two levels up; a black one, nil included, is settled by rotations. Adding
  // 10, 20, 30 in turn leaves 30 red under red 20: 20 turns black, 10 red, and a left rotation
  // makes 20 the root.
  while (Colour(Parent(x)) == kMapRed) {
    u32 p = Parent(x);
    u32 g = Parent(p);
    if (p == Left(g)) {
      u32 uncle = Right(g);
      if (Colour(uncle) == kMapRed) {
        SetColour(p, kMapBlack);
        SetColour(uncle, kMapBlack);
        SetColour(g, kMapRed);
        x = g;
      } else {
        // An inner child is first turned into an outer one, since the rotation at the grandparent
        // only repairs a straight line.
        if (x == Right(p)) {
          x = p;
          RotateLeft(x);
        }
        SetColour(Parent(x), kMapBlack);
        SetColour(Parent(Parent(x)), kMapRed);
        RotateRight(Parent(Parent(x)));
      }
    } else {
      u32 uncle = Left(g);
      if (Colour(uncle) == kMapRed) {
        SetColour(p, kMapBlack);
        SetColour(uncle, kMapBlack);
        SetColour(g, kMapRed);
        x = g;
      } else {
        if (x == Left(p)) {
          x = p;
          RotateRight(x);
        }
        SetColour(Parent(x), kMapBlack);
        SetColour(Parent(Parent(x)), kMapRed);
        RotateLeft(Parent(Parent(x)));
      }
    }
  }
  // Recolouring can leave the root red. Blackening it adds one to each path alike, so the balance
  // holds.
  SetColour(Root(), kMapBlack);
  return node;
}

// Takes over the node: it is linked in, or released when its key is present, and the answer then
// names the existing node.
OrderedMap::Inserted OrderedMap::InsertNode(u32 node) const {
  const u32 key = Key(node);
  const auto [where, add_left] = InsertPlaceFrom(Head(), layout_->colourOffset + 1, key);
  u32 w = where;
  if (add_left) {
    if (where == Leftmost()) {
      return {InsertAt(true, where, node), true};
    }
    // An equal key can only be the node just before the new place. With 10 and its right child 20,
    // another 10 is placed left of 20; the node before 20 is the old 10, so the new one is
    // refused.
    w = Previous(where);
  }
  if (Key(w) < key) {
    return {InsertAt(add_left, where, node), true};
  }
  ReleaseNode(node);
  return {w, false};
}

u32 OrderedMap::InsertEqual(u32 node) const {
  const auto [where, add_left] = InsertPlaceFrom(Head(), layout_->colourOffset + 1, Key(node));
  return InsertAt(add_left, where, node);
}

// Skips the search when the key belongs right before or right after the hint; a wrong hint or an
// equal key falls through to InsertNode. With 10 and 30 and the hint 30, the key 20 goes straight
// between them.
u32 OrderedMap::InsertWithHint(u32 hint, u32 node) const {
  u32 key = Key(node);
  u32 head = Head();
  // Must come first: in an empty map the first node is the head, which has no key to compare.
  if (Count() == 0) {
    return InsertAt(true, head, node);
  }
  if (hint == Leftmost()) {
    if (key < Key(hint)) {
      return InsertAt(true, hint, node);
    }
  } else if (hint == head) {
    if (Key(Rightmost()) < key) {
      return InsertAt(false, Rightmost(), node);
    }
  } else if (key < Key(hint)) {
    u32 before = Previous(hint);
    if (Key(before) < key) {
      // Of two neighbours in key order, one has a free link facing the other: if the right link of
      // the earlier one is taken, the later one has no left child.
      return IsNil(Right(before)) ? InsertAt(false, before, node) : InsertAt(true, hint, node);
    }
  } else if (Key(hint) < key) {
    u32 after = Next(hint);
    if (after == head || key < Key(after)) {
      return IsNil(Right(hint)) ? InsertAt(false, hint, node) : InsertAt(true, after, node);
    }
  }
  return InsertNode(node).iterator;
}

u32 OrderedMap::Erase(u32 e) const {
  if (IsNil(e)) {
    ThrowOutOfRange(kMapIteratorMessage);
  }
  // Found while the links are whole; it is also the answer, so a caller can go on from it after
  // the node is gone.
  u32 successor = Next(e);
  u32 p;
  u32 f;
  if (IsNil(Left(e))) {
    f = Right(e);
    p = e;
  } else if (IsNil(Right(e))) {
    f = Left(e);
    p = e;
  } else {
    p = successor;
    f = Right(p);
  }
  u32 fp;
  if (p == e) {
    // f may be nil, that is the head, whose parent link is the root, so the parent of the gap is
    // tracked separately in fp.
    fp = Parent(e);
    if (!IsNil(f)) {
      SetParent(f, fp);
    }
    if (Root() == e) {
      SetRoot(f);
    } else if (Left(fp) == e) {
      SetLeft(fp, f);
    } else {
      SetRight(fp, f);
    }
    if (Leftmost() == e) {
      // A first node has no left child, so the next one is the smallest below its right child, or
      // its parent. For the last node left in the map that parent is the head, which makes the map
      // empty again.
      SetLeftmost(IsNil(f) ? fp : Min(f));
    }
    if (Rightmost() == e) {
      SetRightmost(IsNil(f) ? fp : Max(f));
    }
  } else {
    // The successor node itself takes the erased node's place; nothing is copied.
    SetParent(Left(e), p);
    SetLeft(p, Left(e));
    // When the successor is e's own right child, it keeps its right subtree and is itself the
    // parent of the gap; otherwise it is first cut out of its old place, where it was a left
    // child.
    if (p == Right(e)) {
      fp = p;
    } else {
      fp = Parent(p);
      if (!IsNil(f)) {
        SetParent(f, fp);
      }
      SetLeft(fp, f);
      SetRight(p, Right(e));
      SetParent(Right(e), p);
    }
    if (Root() == e) {
      SetRoot(p);
    } else if (Left(Parent(e)) == e) {
      SetLeft(Parent(e), p);
    } else {
      SetRight(Parent(e), p);
    }
    SetParent(p, Parent(e));
    // The successor takes e's colour and e the successor's, so the test below sees the colour that
    // really left the tree.
    u8 colour = Colour(p);
    SetColour(p, Colour(e));
    SetColour(e, colour);
  }
  // Taking out a red node changes no black count. After a black one, the paths through f are one
  // black short, and the loop moves that shortage up or settles it with rotations.
  if (Colour(e) == kMapBlack) {
    for (; f != Root() && Colour(f) == kMapBlack; fp = Parent(f)) {
      if (f == Left(fp)) {
        u32 w = Right(fp);
        // A red sibling is rotated above fp so that the cases below deal with a black one.
        if (Colour(w) == kMapRed) {
          SetColour(w, kMapBlack);
          SetColour(fp, kMapRed);
          RotateLeft(fp);
          w = Right(fp);
        }
        if (IsNil(w)) {
          f = fp;
        } else if (Colour(Left(w)) == kMapBlack && Colour(Right(w)) == kMapBlack) {
          // Reddening the sibling makes its side short as well, which passes the shortage on to
          // the parent.
          SetColour(w, kMapRed);
          f = fp;
        } else {
          // The far child must be red for the final rotation, so a red near child is first rotated
          // into that place.
          if (Colour(Right(w)) == kMapBlack) {
            SetColour(Left(w), kMapBlack);
            SetColour(w, kMapRed);
            RotateRight(w);
            w = Right(fp);
          }
          SetColour(w, Colour(fp));
          SetColour(fp, kMapBlack);
          SetColour(Right(w), kMapBlack);
          RotateLeft(fp);
          break;
        }
      } else {
        // The same cases with left and right exchanged.
        u32 w = Left(fp);
        if (Colour(w) == kMapRed) {
          SetColour(w, kMapBlack);
          SetColour(fp, kMapRed);
          RotateRight(fp);
          w = Left(fp);
        }
        if (IsNil(w)) {
          f = fp;
        } else if (Colour(Right(w)) == kMapBlack && Colour(Left(w)) == kMapBlack) {
          SetColour(w, kMapRed);
          f = fp;
        } else {
          if (Colour(Left(w)) == kMapBlack) {
            SetColour(Right(w), kMapBlack);
            SetColour(w, kMapRed);
            RotateLeft(w);
            w = Left(fp);
          }
          SetColour(w, Colour(fp));
          SetColour(fp, kMapBlack);
          SetColour(Left(w), kMapBlack);
          RotateRight(fp);
          break;
        }
      }
    }
    // A red f takes the missing black by turning black itself.
    SetColour(f, kMapBlack);
  }
  ReleaseNode(e);
  OrderedMapObject& object = Object();
  if (object.count != 0) {
    object.count = object.count - 1;
  }
  return successor;
}

void OrderedMap::DestroySubtree(u32 node) const {
  if (source_ == MapNodeSource::kAllocatorA) {
    // Allocator A's section is taken once for the whole subtree: each
    // node's release then re-enters it as its owner, without the locked
    // instructions of a first entry. The releases and their order are the same.
    tol::kernel::ScopedCriticalSection guard(&AllocatorA().lock);
    ReleaseSubtree(node);
  } else {
    ReleaseSubtree(node);
  }
}

// Recurses to the right and loops to the left, reading the left link before the node is given
// back. Links and count are not kept up, so the caller resets the head afterwards.
void OrderedMap::ReleaseSubtree(u32 node) const {
  while (!IsNil(node)) {
    ReleaseSubtree(Right(node));
    u32 left = Left(node);
    ReleaseNode(node);
    node = left;
  }
}

u32 OrderedMap::EraseRange(u32 first, u32 last) const {
  // The whole map is released without rebalancing; any other range is erased node by node.
  if (first == Begin() && last == Head()) {
    DestroySubtree(Root());
    ResetHead();
    Object().count = 0;
    return Begin();
  }
  while (first != last) {
    u32 doomed = first;
    // Steps on before Erase gives the node back.
    first = Next(first);
    Erase(doomed);
  }
  return last;
}

u32 OrderedMap::EraseKey(u32 key) const {
  Range range = EqualRange(key);
  // Counted before the erasure, as the nodes cannot be walked afterwards.
  u32 count = 0;
  for (u32 it = range.low; it != range.high; it = Next(it)) {
    ++count;
  }
  EraseRange(range.low, range.high);
  return count;
}

void OrderedMap::Clear() const {
  DestroySubtree(Root());
  ResetHead();
  Object().count = 0;
}

// Construct takes the head from the general allocator even for a pooled map, so it does not go
// through ReleaseNode.
void OrderedMap::FreeHeadNode() const { AllocatorA().Free(Head()); }

void OrderedMap::Destroy() const {
  // Clear still writes to the head, so the head is freed last; the map needs Construct before it
  // is used again.
  Clear();
  FreeHeadNode();
}

namespace {
// Has no map object behind it and serves only to follow links from a given node.
const OrderedMap kWordNodes(0, kWordMapLayout);
}  // namespace

// guest 0x821326C8
void TreeIterator::Increment(u32 iterator) { Store<u32>(iterator, kWordNodes.Next(Load<u32>(iterator))); }
GUEST_FUNCTION(0x821326C8, TreeIterator::Increment);

// An iterator is a guest word holding a node address. Stepping back from the end gives the last
// node.
void TreeIterator::Decrement(u32 iterator) { Store<u32>(iterator, kWordNodes.Previous(Load<u32>(iterator))); }
