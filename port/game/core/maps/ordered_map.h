#pragma once

// The engine's ordered maps: red-black trees in guest memory with a head
// node, u32 keys, one node per element. One algorithm serves every map; a
// map differs only in where its map object lies, in its node layout (one or
// two mapped words), in whether it allows equal keys (a matter of which
// insertion its users call) and in where its nodes come from (allocator A,
// or the fixed node pool of the resource manager's map).

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// Map object: {a word no operation touches, head node, element count}.
struct OrderedMapObject {
  be<u32> unused;  // +0
  be<u32> head;    // +4
  be<u32> count;   // +8
};
static_assert(sizeof(OrderedMapObject) == 12);
static_assert(offsetof(OrderedMapObject, head) == 4 && offsetof(OrderedMapObject, count) == 8);

// The fields every node layout opens with; the colour and is-nil bytes
// follow the mapped words.
struct OrderedMapNode {
  be<u32> left;    // +0
  be<u32> parent;  // +4
  be<u32> right;   // +8
  be<u32> key;     // +12
  be<u32> value;   // +16: first mapped word
};
static_assert(sizeof(OrderedMapNode) == 20);
static_assert(std::is_trivially_copyable_v<OrderedMapNode>);

// An operation's (iterator, inserted) answer, written where the caller says.
struct OrderedMapInsertResult {
  be<u32> iterator;  // +0
  u8 inserted;       // +4: 1 when an element was inserted, 0 when the key was present
  u8 padding[3];
};
static_assert(sizeof(OrderedMapInsertResult) == 8 && offsetof(OrderedMapInsertResult, inserted) == 4);

inline constexpr u8 kMapRed = 0;
inline constexpr u8 kMapBlack = 1;

struct OrderedMapLayout {
  u32 nodeSize;      // bytes per node
  u32 mappedWords;   // 32-bit words after the key
  u32 colourOffset;  // the is-nil byte follows
  u32 maxCount;      // 0xFFFFFFFF / (key and mapped bytes)
};

// One mapped word (24-byte nodes) and two (28-byte nodes).
inline constexpr OrderedMapLayout kWordMapLayout{24, 1, 20, 0xFFFFFFFFu / 8};
inline constexpr OrderedMapLayout kPairMapLayout{28, 2, 24, 0xFFFFFFFFu / 12};

// Where a map's nodes come from and go back to.
enum class MapNodeSource {
  kAllocatorA,  // AllocateMemory, back through allocator A's free
  kMapPool,     // the fixed node pool whose address is the map object's fourth word
};

// The run time's texts for the containers' errors.
inline constexpr const char* kMapTooLongMessage = "map/set<T> too long";
inline constexpr const char* kMapIteratorMessage = "invalid map/set<T> iterator";

// Frees a container's node or storage through allocator A, creating the
// allocators first when they do not exist yet; no test for 0.
void DeallocateStorage(u32 block);

// The operations on one map. Iterators are node addresses; the head is the
// end position.
class OrderedMap {
 public:
  OrderedMap(u32 map, const OrderedMapLayout& layout, MapNodeSource source = MapNodeSource::kAllocatorA)
      : map_(map), layout_(&layout), source_(source) {}

  u32 map() const { return map_; }
  const OrderedMapLayout& layout() const { return *layout_; }

  // Node fields.
  OrderedMapNode& N(u32 node) const { return *Translate<OrderedMapNode>(node); }
  u32 Left(u32 node) const { return N(node).left; }
  u32 Right(u32 node) const { return N(node).right; }
  u32 Parent(u32 node) const { return N(node).parent; }
  u32 Key(u32 node) const { return N(node).key; }
  u8 Colour(u32 node) const { return Load<u8>(node + layout_->colourOffset); }
  void SetColour(u32 node, u8 colour) const { Store<u8>(node + layout_->colourOffset, colour); }
  bool IsNil(u32 node) const { return Load<u8>(node + layout_->colourOffset + 1) != 0; }

  u32 Head() const { return Translate<OrderedMapObject>(map_)->head; }
  u32 Count() const { return Translate<OrderedMapObject>(map_)->count; }
  u32 Root() const { return Parent(Head()); }
  u32 Leftmost() const { return Left(Head()); }
  u32 Rightmost() const { return Right(Head()); }
  u32 Begin() const { return Leftmost(); }

  // The map's starting state: count 0 and a new head node (three links to
  // itself, black, is-nil 1). A failed allocation is the out-of-memory error.
  void Construct() const;

  // A new red node {links to the head, key, mapped words}; a failed
  // allocation is the out-of-memory error. Pool maps answer 0 when the pool
  // has no block.
  u32 AllocateNode(u32 key, u32 value0, u32 value1 = 0) const;
  // Gives a node back to where it came from.
  void ReleaseNode(u32 node) const;

  // The element with the key (the first one when several have it), or the head.
  u32 Find(u32 key) const;
  // The first element whose key is not below the key, and the first whose
  // key is above it; each the head when there is none.
  u32 LowerBound(u32 key) const;
  struct Range {
    u32 low;
    u32 high;
  };
  Range EqualRange(u32 key) const;
  u32 CountKey(u32 key) const;

  // In-order steps. Incrementing the end stays there; decrementing it gives
  // the rightmost element, and decrementing the first element gives the end.
  u32 Next(u32 node) const;
  u32 Previous(u32 node) const;

  void RotateLeft(u32 node) const;
  void RotateRight(u32 node) const;

  // Links a red node under `parent` (as the root when the parent is the
  // head) and restores the red-black rules. At the largest count the node is
  // released and the length error raised.
  u32 InsertAt(bool add_left, u32 parent, u32 node) const;
  // Unique keys: a present key releases the node and answers the element
  // that holds it with inserted 0.
  struct Inserted {
    u32 iterator;
    bool inserted;
  };
  Inserted InsertNode(u32 node) const;
  // Equal keys allowed: a new element goes after those with the same key.
  u32 InsertEqual(u32 node) const;
  // Unique keys, starting from a neighbour of the place.
  u32 InsertWithHint(u32 hint, u32 node) const;

  // Removes one element (the end position is the out-of-range error) and
  // answers its successor. No other element's node moves.
  u32 Erase(u32 iterator) const;
  // Removes [first, last) and answers last, or the end when the whole map went.
  u32 EraseRange(u32 first, u32 last) const;
  // Removes every element with the key; answers how many there were.
  u32 EraseKey(u32 key) const;
  // Releases a node and its whole subtree.
  void DestroySubtree(u32 node) const;
  // Removes every element; the head stays.
  void Clear() const;
  // Gives the head node back to allocator A; the map's head word keeps its value.
  void FreeHeadNode() const;
  // The exit step: Clear, then FreeHeadNode.
  void Destroy() const;

 private:
  OrderedMapObject& Object() const { return *Translate<OrderedMapObject>(map_); }
  void SetLeft(u32 node, u32 v) const { N(node).left = v; }
  void SetRight(u32 node, u32 v) const { N(node).right = v; }
  void SetParent(u32 node, u32 v) const { N(node).parent = v; }
  void SetRoot(u32 v) const { SetParent(Head(), v); }
  void SetLeftmost(u32 v) const { SetLeft(Head(), v); }
  void SetRightmost(u32 v) const { SetRight(Head(), v); }
  u32 Min(u32 node) const;
  u32 Max(u32 node) const;
  void ResetHead() const;
  // DestroySubtree's walk, inside whatever lock it took.
  void ReleaseSubtree(u32 node) const;

  u32 map_;
  const OrderedMapLayout* layout_;
  MapNodeSource source_;
};

// The in-order steps over 24-byte nodes, for every map of that layout; the
// argument is the address of an iterator word, moved in place.
struct TreeIterator {
  // guest 0x821326C8
  static void Increment(u32 iterator);
  static void Decrement(u32 iterator);
};
