#include "port/game/core/maps/ordered_map.h"

#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/fixed_pool.h"
#include "port/game/core/memory/global_allocator.h"

// guest 0x821298A8
void DeallocateStorage(u32 block) { AllocatorA().Free(block); }
GUEST_FUNCTION(0x821298A8, DeallocateStorage);

namespace {

// Out of line, so that the common translation stays a plain add.
[[gnu::noinline, gnu::cold]] const u8* TranslateHigh(u32 node) { return Translate<const u8>(node); }

// A translation for the steps of a lookup's chain of loads: a plain add
// behind a test the processor predicts, instead of the shift's arithmetic.
template <typename T>
inline const T& OnChain(const u8* base, u32 address) {
  const u8* host = base + address;
  if (address >= tol::layout::kHighRangeStart) [[unlikely]] {
    host = TranslateHigh(address);
  }
  return *reinterpret_cast<const T*>(host);
}

// The pool of a pooled map is the map object's fourth word.
u32 MapPool(u32 map) { return Load<u32>(map + 12); }

}  // namespace

void OrderedMap::ResetHead() const {
  u32 head = Head();
  SetRoot(head);
  SetLeftmost(head);
  SetRightmost(head);
}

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

void OrderedMap::ReleaseNode(u32 node) const {
  if (source_ == MapNodeSource::kMapPool) {
    FixedPool::Give(MapPool(map_), node);
  } else {
    DeallocateStorage(node);
  }
}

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
  u8* const base = tol::memory::Base();
  u32 candidate = head;
  u32 node = OnChain<OrderedMapNode>(base, head).parent;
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
//
// Branches, not conditional moves, for the child: a predicted branch starts
// the next node's load before the compare is done, where a conditional move
// puts the compare on the chain of dependent loads.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-if-conversion", "no-if-conversion2")))
#endif
InsertPlace
InsertPlaceFrom(u32 head, u32 nil_offset, u32 key) {
  u8* const base = tol::memory::Base();
  u32 where = head;
  bool add_left = true;
  u32 node = OnChain<OrderedMapNode>(base, head).parent;
  for (;;) {
    const u8* host = base + node;
    if (node >= tol::layout::kHighRangeStart) [[unlikely]] {
      host = TranslateHigh(node);
    }
    if (host[nil_offset] != 0) {
      return {where, add_left};
    }
    const OrderedMapNode& n = *reinterpret_cast<const OrderedMapNode*>(host);
    where = node;
    if (key < n.key) {
      add_left = true;
      node = n.left;
    } else {
      add_left = false;
      node = n.right;
    }
  }
}

}  // namespace

u32 OrderedMap::LowerBound(u32 key) const { return LowerBoundFrom(Head(), layout_->colourOffset + 1, key); }

u32 OrderedMap::Find(u32 key) const {
  const u8* const base = tol::memory::Base();
  const u32 head = OnChain<OrderedMapObject>(base, map_).head;
  const u32 candidate = LowerBoundFrom(head, layout_->colourOffset + 1, key);
  if (candidate == head || key < OnChain<OrderedMapNode>(base, candidate).key) {
    return head;
  }
  return candidate;
}

OrderedMap::Range OrderedMap::EqualRange(u32 key) const {
  u32 head = Head();
  u32 low = head;
  u32 high = head;
  u32 node = Root();
  while (!IsNil(node)) {
    if (Key(node) < key) {
      node = Right(node);
    } else {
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

u32 OrderedMap::CountKey(u32 key) const {
  Range range = EqualRange(key);
  u32 count = 0;
  for (u32 it = range.low; it != range.high; it = Next(it)) {
    ++count;
  }
  return count;
}

u32 OrderedMap::Next(u32 node) const {
  if (IsNil(node)) {
    return node;
  }
  if (!IsNil(Right(node))) {
    return Min(Right(node));
  }
  u32 parent = Parent(node);
  while (!IsNil(parent) && node == Right(parent)) {
    node = parent;
    parent = Parent(node);
  }
  return parent;
}

u32 OrderedMap::Previous(u32 node) const {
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

namespace {

// The rebalancing's view of a tree: the address space's base, the head and
// the colour's place held in locals. Every store here goes through a byte
// or word pointer the compiler must assume can reach the map's own fields
// and the base, so members read afresh would be loaded again after each
// store. Nodes above the shifted top range take the general translation.
struct TreeLinks {
  u8* base;
  u32 head;
  u32 colour;

  u8* Host(u32 node) const {
    if (node >= tol::layout::kHighRangeStart) [[unlikely]] {
      return Translate<u8>(node);
    }
    return base + node;
  }
  OrderedMapNode& N(u32 node) const { return *reinterpret_cast<OrderedMapNode*>(Host(node)); }
  u32 Left(u32 node) const { return N(node).left; }
  u32 Right(u32 node) const { return N(node).right; }
  u32 Parent(u32 node) const { return N(node).parent; }
  u8 Colour(u32 node) const { return Host(node)[colour]; }
  void SetColour(u32 node, u8 c) const { Host(node)[colour] = c; }
  bool IsNil(u32 node) const { return Host(node)[colour + 1] != 0; }
  u32 Root() const { return Parent(head); }

  // Reads and writes in the same order as the member rotations always had.
  void RotateLeft(u32 x) const {
    OrderedMapNode& xn = N(x);
    const u32 y = xn.right;
    OrderedMapNode& yn = N(y);
    xn.right = yn.left.value();
    if (const u32 y_left = yn.left; !IsNil(y_left)) {
      N(y_left).parent = x;
    }
    yn.parent = xn.parent.value();
    if (x == Root()) {
      N(head).parent = y;
    } else if (x == Left(xn.parent)) {
      N(xn.parent).left = y;
    } else {
      N(xn.parent).right = y;
    }
    yn.left = x;
    xn.parent = y;
  }

  // Reads and writes in the same order as the member rotations always had.
  void RotateRight(u32 x) const {
    OrderedMapNode& xn = N(x);
    const u32 y = xn.left;
    OrderedMapNode& yn = N(y);
    xn.left = yn.right.value();
    if (const u32 y_right = yn.right; !IsNil(y_right)) {
      N(y_right).parent = x;
    }
    yn.parent = xn.parent.value();
    if (x == Root()) {
      N(head).parent = y;
    } else if (x == Right(xn.parent)) {
      N(xn.parent).right = y;
    } else {
      N(xn.parent).left = y;
    }
    yn.right = x;
    xn.parent = y;
  }
};

}  // namespace

void OrderedMap::RotateLeft(u32 x) const {
  TreeLinks{tol::memory::Base(), Head(), layout_->colourOffset}.RotateLeft(x);
}

void OrderedMap::RotateRight(u32 x) const {
  TreeLinks{tol::memory::Base(), Head(), layout_->colourOffset}.RotateRight(x);
}

u32 OrderedMap::InsertAt(bool add_left, u32 parent, u32 node) const {
  OrderedMapObject& object = Object();
  if (object.count >= layout_->maxCount - 1) {
    ReleaseNode(node);
    ThrowLengthError(kMapTooLongMessage);
  }
  object.count = object.count + 1;
  const TreeLinks t{tol::memory::Base(), object.head, layout_->colourOffset};
  const u32 head = t.head;
  OrderedMapNode& h = t.N(head);
  t.N(node).parent = parent;
  if (parent == head) {
    h.parent = node;
    h.left = node;
    h.right = node;
  } else if (add_left) {
    t.N(parent).left = node;
    if (parent == h.left) {
      h.left = node;
    }
  } else {
    t.N(parent).right = node;
    if (parent == h.right) {
      h.right = node;
    }
  }
  // The head is black, which ends the walk at the root.
  u32 x = node;
  for (;;) {
    const u32 p = t.Parent(x);
    if (t.Colour(p) != kMapRed) {
      break;
    }
    const u32 g = t.Parent(p);
    const OrderedMapNode& gn = t.N(g);
    if (p == gn.left) {
      const u32 uncle = gn.right;
      if (t.Colour(uncle) == kMapRed) {
        t.SetColour(p, kMapBlack);
        t.SetColour(uncle, kMapBlack);
        t.SetColour(g, kMapRed);
        x = g;
      } else {
        if (x == t.Right(p)) {
          x = p;
          t.RotateLeft(x);
        }
        t.SetColour(t.Parent(x), kMapBlack);
        t.SetColour(t.Parent(t.Parent(x)), kMapRed);
        t.RotateRight(t.Parent(t.Parent(x)));
      }
    } else {
      const u32 uncle = gn.left;
      if (t.Colour(uncle) == kMapRed) {
        t.SetColour(p, kMapBlack);
        t.SetColour(uncle, kMapBlack);
        t.SetColour(g, kMapRed);
        x = g;
      } else {
        if (x == t.Left(p)) {
          x = p;
          t.RotateRight(x);
        }
        t.SetColour(t.Parent(x), kMapBlack);
        t.SetColour(t.Parent(t.Parent(x)), kMapRed);
        t.RotateLeft(t.Parent(t.Parent(x)));
      }
    }
  }
  t.SetColour(t.Root(), kMapBlack);
  return node;
}

OrderedMap::Inserted OrderedMap::InsertNode(u32 node) const {
  const u32 key = Key(node);
  const auto [where, add_left] = InsertPlaceFrom(Head(), layout_->colourOffset + 1, key);
  u32 w = where;
  if (add_left) {
    if (where == Leftmost()) {
      return {InsertAt(true, where, node), true};
    }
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

u32 OrderedMap::InsertWithHint(u32 hint, u32 node) const {
  u32 key = Key(node);
  u32 head = Head();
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
      SetLeftmost(IsNil(f) ? fp : Min(f));
    }
    if (Rightmost() == e) {
      SetRightmost(IsNil(f) ? fp : Max(f));
    }
  } else {
    // The successor node itself takes the erased node's place; nothing is copied.
    SetParent(Left(e), p);
    SetLeft(p, Left(e));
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
    u8 colour = Colour(p);
    SetColour(p, Colour(e));
    SetColour(e, colour);
  }
  if (Colour(e) == kMapBlack) {
    for (; f != Root() && Colour(f) == kMapBlack; fp = Parent(f)) {
      if (f == Left(fp)) {
        u32 w = Right(fp);
        if (Colour(w) == kMapRed) {
          SetColour(w, kMapBlack);
          SetColour(fp, kMapRed);
          RotateLeft(fp);
          w = Right(fp);
        }
        if (IsNil(w)) {
          f = fp;
        } else if (Colour(Left(w)) == kMapBlack && Colour(Right(w)) == kMapBlack) {
          SetColour(w, kMapRed);
          f = fp;
        } else {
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

void OrderedMap::ReleaseSubtree(u32 node) const {
  while (!IsNil(node)) {
    ReleaseSubtree(Right(node));
    u32 left = Left(node);
    ReleaseNode(node);
    node = left;
  }
}

u32 OrderedMap::EraseRange(u32 first, u32 last) const {
  if (first == Begin() && last == Head()) {
    DestroySubtree(Root());
    ResetHead();
    Object().count = 0;
    return Begin();
  }
  while (first != last) {
    u32 doomed = first;
    first = Next(first);
    Erase(doomed);
  }
  return last;
}

u32 OrderedMap::EraseKey(u32 key) const {
  Range range = EqualRange(key);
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

void OrderedMap::FreeHeadNode() const { AllocatorA().Free(Head()); }

void OrderedMap::Destroy() const {
  Clear();
  FreeHeadNode();
}

namespace {
const OrderedMap kWordNodes(0, kWordMapLayout);
}  // namespace

// guest 0x821326C8
void TreeIterator::Increment(u32 iterator) { Store<u32>(iterator, kWordNodes.Next(Load<u32>(iterator))); }
GUEST_FUNCTION(0x821326C8, TreeIterator::Increment);

void TreeIterator::Decrement(u32 iterator) { Store<u32>(iterator, kWordNodes.Previous(Load<u32>(iterator))); }
