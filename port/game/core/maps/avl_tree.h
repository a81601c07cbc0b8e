#pragma once

// The engine's intrusive height-balanced (AVL) trees. Every element carries
// its own link record, so linking and unlinking never allocate and cannot
// fail for lack of memory. One algorithm serves every tree; the trees differ
// only in where the link record and the key sit inside their elements.

#include <atomic>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The link record embedded in every element of a tree.
struct TreeLink {
  be<s32> height;  // +0: edges on the longest downward path; 0 without children
  be<u32> left;    // +4: lower keys
  be<u32> right;   // +8: higher keys
  be<u32> parent;  // +12: 0 for the root and for an element that is not linked
};
static_assert(sizeof(TreeLink) == 16);
static_assert(offsetof(TreeLink, left) == 4 && offsetof(TreeLink, right) == 8 && offsetof(TreeLink, parent) == 12);
static_assert(std::is_trivially_copyable_v<TreeLink>);

// The same record under the name the heap and state-variable code use.
using AvlLink = TreeLink;

// Where a tree's link record and its u32 key sit, in bytes from the element
// address.
struct TreeLayout {
  u32 linkOffset;
  u32 keyOffset;
};

// The element addresses a tree may follow. A link that leaves the range is a
// broken tree: the operation raises the assertion trap and stops before it
// reads or writes there. The default range accepts any non-zero address.
struct TreeNodeRange {
  u32 begin = 0;
  u32 count = 0;   // number of elements; 0 accepts any non-zero address
  u32 stride = 0;  // bytes per element

  constexpr TreeNodeRange() = default;
  constexpr TreeNodeRange(u32 first, u32 elements, u32 bytes) : begin(first), count(elements), stride(bytes) {
    if (count != 0 && stride != 0) {
      // The stride's power of two and its odd part, whose inverse modulo
      // 2^32 turns the test for a whole number of strides into a product:
      // a tree's every step asks it, and a division is slow.
      shift_ = static_cast<u32>(__builtin_ctz(stride));
      const u32 odd = stride >> shift_;
      u32 inverse = odd;  // right to 3 bits; each step doubles them
      for (u32 i = 0; i < 4; ++i) {
        inverse *= 2u - odd * inverse;
      }
      inverse_ = inverse;
      quotients_ = 0xFFFFFFFFu / odd;
      span_ = u64{count} * stride;
    }
  }

  bool Contains(u32 element) const {
    if (count == 0) {
      return element != 0;
    }
    const u32 offset = element - begin;
    // offset is a multiple of stride = 2^shift x odd exactly when its low
    // shift bits are clear and the rest times odd's inverse is at most
    // (2^32 - 1) / odd.
    return offset < span_ && (offset & ((u32{1} << shift_) - 1)) == 0 && (offset >> shift_) * inverse_ <= quotients_;
  }

 private:
  u32 shift_ = 0;
  u32 inverse_ = 0;
  u32 quotients_ = 0;
  u64 span_ = 0;
};

// The state variables' layout: links at +12, the key first.
inline constexpr u32 kStateVariableLinkOffset = 12;
inline constexpr u32 kStateVariableKeyOffset = 0;

// Every linking, unlinking, rebalancing or rotation of a tree with the
// state variables' layout adds one, after it has changed the links; so does
// anything else that remakes such a tree. A host-side memory of where a
// key's node sits is good only while this count stays as it was.
namespace tree_detail {
inline std::atomic<u32> g_stateLayoutChanges{1};
}
inline u32 StateLayoutTreeChanges() { return tree_detail::g_stateLayoutChanges.load(std::memory_order_acquire); }
inline void NoteStateLayoutTreeChange() { tree_detail::g_stateLayoutChanges.fetch_add(1, std::memory_order_acq_rel); }

// The operations of one tree. Rotations and the rebalancing walk work on a
// slot: the guest address of the word that points at a subtree's root (the
// root word, or a parent's left or right link).
class IntrusiveTree {
 public:
  explicit IntrusiveTree(TreeLayout layout, TreeNodeRange range = {}) : layout_(layout), range_(range) {}

  // Links an element keyed by the unsigned u32 at the layout's key offset:
  // 1 when linked, 0 when an element with the same key is already there (the
  // element's link record is cleared either way).
  s32 Insert(u32 root_slot, u32 element) const;

  // Links an element ordered by less(a, b) over element addresses. The caller
  // clears the element's link record first. 1 when linked, 0 when an
  // equivalent element is already there.
  template <typename Less>
  s32 InsertOrdered(u32 root_slot, u32 element, Less less) const;

  // Links an element at the place a descent found for it: as the child of
  // `parent` through `slot`, or as the root of an empty tree (parent 0, slot
  // the root slot). The caller clears the element's link record first and
  // has checked that no equivalent element is there. 1 when linked.
  s32 InsertAt(u32 root_slot, u32 parent, u32 slot, u32 element) const;

  // Unlinks an element and restores the balance; its link record is cleared.
  // 1 when it was unlinked, 0 for address 0 or an element not in this tree.
  s32 Remove(u32 root_slot, u32 element) const;

  // Recomputes heights and rotates from `start` up to the root.
  void Rebalance(u32 root_slot, u32 start) const;

  // The double rotations at a slot; each answers the new subtree root.
  u32 RotateLeftRight(u32 slot) const;
  u32 RotateRightLeft(u32 slot) const;

  // The element with the given unsigned key, or 0.
  u32 Find(u32 root_slot, u32 key) const;

  TreeLink& Link(u32 element) const { return *Translate<TreeLink>(element + layout_.linkOffset); }
  u32 Key(u32 element) const { return Load<u32>(element + layout_.keyOffset); }

 private:
  u32 LeftSlot(u32 element) const { return element + layout_.linkOffset + 4; }
  u32 RightSlot(u32 element) const { return element + layout_.linkOffset + 8; }

  // A link read from the tree: 0 or an element inside the range whose link
  // record lies on a word (it is read as a record of words; records of
  // loaded files can lie anywhere). A broken link raises the assertion trap.
  bool Placed(u32 element) const { return range_.Contains(element) && ((element + layout_.linkOffset) & 3) == 0; }
  bool Followable(u32 element) const { return GuestCheck(element == 0 || Placed(element)); }
  bool Linked(u32 element) const { return GuestCheck(Placed(element)); }
  // Notes the change as a public operation that may have changed the links
  // returns, whichever way it returns.
  struct ChangeNote {
    const IntrusiveTree& tree;
    ~ChangeNote() {
      if (tree.layout_.linkOffset == kStateVariableLinkOffset && tree.layout_.keyOffset == kStateVariableKeyOffset) {
        NoteStateLayoutTreeChange();
      }
    }
  };

  // Hangs a new element under `parent` through `slot` (or makes it the root)
  // and rebalances.
  void Attach(u32 root_slot, u32 parent, u32 slot, u32 element) const;
  // The rebalancing walk. After an insertion it ends where the subtree
  // keeps its height or a rotation has given it back; after a removal,
  // where the subtree keeps its height without a rotation: nothing above
  // can change then (a walk on to the root would write the same heights).
  // Called on its own it goes to the root.
  enum class After { kInsertion, kRemoval, kAnything };
  void Rebalance(u32 root_slot, u32 start, After after) const;
  // The slot that points at a linked element, or 0 when the links disagree.
  // Both are asked at every step of a rebalancing walk and a rotation:
  // always inline, so that the steps run without calls.
  [[gnu::always_inline]] u32 SlotOf(u32 root_slot, u32 element) const;
  // Recomputes an element's height from its children; false on a broken link.
  [[gnu::always_inline]] bool Update(u32 element, s32* balance) const;
  u32 RotateLeft(u32 slot) const;
  u32 RotateRight(u32 slot) const;

  TreeLayout layout_;
  TreeNodeRange range_;
};

// A tree's descent is bounded: an AVL tree of 2^32 elements is less than 48
// levels deep, so a longer path can only be a cycle of broken links.
inline constexpr u32 kMaxTreeDepth = 64;

template <typename Less>
s32 IntrusiveTree::InsertOrdered(u32 root_slot, u32 element, Less less) const {
  const ChangeNote note{*this};
  if (!Linked(element)) {
    return 0;
  }
  u32 node = Load<u32>(root_slot);
  if (node == 0) {
    Attach(root_slot, 0, root_slot, element);
    return 1;
  }
  for (u32 depth = 0; depth < kMaxTreeDepth; ++depth) {
    if (!Linked(node)) {
      return 0;
    }
    bool node_before = less(node, element);
    if (!node_before && !less(element, node)) {
      return 0;
    }
    u32 slot = node_before ? RightSlot(node) : LeftSlot(node);
    u32 child = Load<u32>(slot);
    if (child == 0) {
      Attach(root_slot, node, slot, element);
      return 1;
    }
    node = child;
  }
  GuestCheck(false);
  return 0;
}

// One tree's layout with its operations. The named trees below differ only
// in their offsets; elements are guest addresses.
template <u32 LinkOffset, u32 KeyOffset>
struct AvlTree {
  static constexpr TreeLayout kLayout{LinkOffset, KeyOffset};

  static s32 Insert(u32 root_slot, u32 element, TreeNodeRange range = {}) {
    return IntrusiveTree(kLayout, range).Insert(root_slot, element);
  }
  static s32 Remove(u32 root_slot, u32 element, TreeNodeRange range = {}) {
    return IntrusiveTree(kLayout, range).Remove(root_slot, element);
  }
  static void Rebalance(u32 root_slot, u32 start, TreeNodeRange range = {}) {
    IntrusiveTree(kLayout, range).Rebalance(root_slot, start);
  }
  static u32 RotateLeftRight(u32 slot, TreeNodeRange range = {}) {
    return IntrusiveTree(kLayout, range).RotateLeftRight(slot);
  }
  static u32 RotateRightLeft(u32 slot, TreeNodeRange range = {}) {
    return IntrusiveTree(kLayout, range).RotateRightLeft(slot);
  }
  static u32 Find(u32 root_slot, u32 key, TreeNodeRange range = {}) {
    return IntrusiveTree(kLayout, range).Find(root_slot, key);
  }
};

// The game-state variables: 28-byte nodes {u32 name hash, 8-byte script
// value, link record}; the root word is passed by address.
struct ScriptValue;
struct StateVariableTree : AvlTree<kStateVariableLinkOffset, kStateVariableKeyOffset> {
  // The tree object (guest 0x8307E440): the nodes come from blocks of 128.
  be<u32> classTable;    // +0x0
  be<u32> root;          // +0x4: 0 for an empty tree
  be<u32> firstBlock;    // +0x8
  be<u32> currentBlock;  // +0xC: the block new nodes are taken from

  // guest 0x8212D430
  static u32 LinkNode(u32 root_slot, u32 element);

  using AvlTree<kStateVariableLinkOffset, kStateVariableKeyOffset>::Find;
  // The game's one tree of state variables, built with the game state
  // (script/instance/state_variable_tree.cpp). Find answers the address of the
  // value under `key`, or the tree's shared nil value; no caller writes
  // through an answer.
  static u32 Find(u32 key);
  static u8 Contains(u32 key);
  static u32 FindByName(u32 name);
  static void Construct();
  static void Destruct(u32 tree);
  // The setters consume the value they are handed: it is released before
  // they return, stored or not.
  static void SetValue(u32 key, ScriptValue* value);
  static void SetByteValue(u32 key, u8 value);
  static void DeclareArray(u32 key, s32 count);
  static void SetElement(u32 key, s32 index, ScriptValue* value);
  static u32 GetElement(u32 key, s32 index);
};
static_assert(sizeof(StateVariableTree) == 16);
static_assert(offsetof(StateVariableTree, root) == 4 && offsetof(StateVariableTree, currentBlock) == 12);

// Trees whose link record opens the element (global values, the keyed
// registry, script modules, UI layouts, canvases, script tables) share one
// set of rotations, rebalancing and removal; the key plays no part in them.
using LinkFirstTree = AvlTree<0, 0>;
u32 TreeRotateLeftRight(u32 slot);
u32 TreeRotateRightLeft(u32 slot);
// Used after insertions as well as removals; a start of 0 does nothing.
void TreeRebalanceAfterErase(u32 root_slot, u32 start);
struct RbTree {
  static s32 Remove(u32 root_slot, u32 element);
};

// The loaded script-module records: {link record, u32 module name hash, ...}
// under a fixed root word, with the running module count two words after it.
struct ScriptModuleTree : AvlTree<0, 16> {
  static constexpr u32 kRootSlot = 0x8307EFB4;
  static constexpr u32 kModuleCountWord = kRootSlot + 8;

  // Clears the record's link words first, so a record whose link words hold
  // file contents is accepted. 1 when linked, 0 when the key is present.
  static u32 Insert(u32 record);
  static u32 Remove(u32 record);
  static void Rebalance(u32 start);
  // The record with that key, or 0.
  static u32 Find(u32 key);
  // The same insertion under the name the heap and state-variable code use.
  static u32 LinkNode(u32 record) { return Insert(record); }
};

// The script machine's global named values: {link record, u32 reference
// count, u32 name identifier, tagged value}. The operations bound to the
// tree's one root are the script machine's (global_value.cpp).
struct GlobalValueTree : AvlTree<0, 20> {
  using AvlTree<0, 20>::Find;
  using AvlTree<0, 20>::Insert;
  using AvlTree<0, 20>::Rebalance;
  using AvlTree<0, 20>::Remove;
  static u32 Find(u32 identifier);
  static u32 AllocateNode();
  static void FreeNode(u32 node);
  static s32 Insert(u32 node);
  static s32 Remove(u32 node);
  static void Rebalance(u32 start);
  static u32 RootSlot();
  // guest 0x82145868: the node after `node` in key order, 0 after the last.
  static u32 Next(u32 node);
};

// The UI layouts, keyed by the layout identifier in their ninth word.
struct UiLayoutTree : AvlTree<0, 32> {};

// The UI canvases (68-byte records), keyed by their fifth word.
struct RegisteredObjectTree : AvlTree<0, 16> {};

// The allocated block descriptors of a block heap, keyed by block address;
// the link record is the descriptor's last four words.
struct BlockHeapAddressTree : AvlTree<40, 32> {};

// The shader caches' entries open with their key; the link record is in
// words 13 to 16. Both caches share removal, rebalancing and rotations.
struct ShaderTree : AvlTree<48, 0> {};

// Vertex-shader cache entries, ordered by their 28-byte key.
struct VertexShaderTree : ShaderTree {
  // 1 when A's key orders before B's: seven words compared in order as
  // unsigned numbers, the first unequal pair deciding.
  static u32 KeyLess(u32 entry_a, u32 entry_b);
  // The caller clears the entry's link words first (inside the cache's lock).
  // 1 when linked, 0 when an entry with an equal key is present.
  static s32 Insert(u32 root_slot, u32 entry);
};

// The node-layer slot tree of a static table: 36-byte records {u32, u32 key,
// link record, ...}.
struct LinkedTree : AvlTree<8, 4> {};
// The same tree under the name of the static tables that hold it.
using LayerSlotTree = LinkedTree;
