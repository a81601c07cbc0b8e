#pragma once

// The keyed registry: one global height-balanced tree that finds live engine
// objects (chiefly widget instances) by a 32-bit key, as a rule a name
// identifier. Every registered object carries its own node directly after
// its class-table word, so registering never allocates; the registry owns
// nothing. Beside it, the chained binary search over the tables of
// {key, value} pairs that widgets and layouts look definitions up in.

#include <type_traits>

#include "port/game/core/maps/avl_tree.h"

// The tree's link record followed by the key.
struct KeyedRegistryNode {
  be<s32> height;  // +0
  be<u32> left;    // +4: smaller keys
  be<u32> right;   // +8: larger keys
  be<u32> parent;  // +12: 0 at the root and in a node that is not linked
  be<u32> key;     // +16
};
static_assert(sizeof(KeyedRegistryNode) == 20 && offsetof(KeyedRegistryNode, key) == 16);
static_assert(offsetof(KeyedRegistryNode, left) == offsetof(TreeLink, left) &&
              offsetof(KeyedRegistryNode, parent) == offsetof(TreeLink, parent));
static_assert(std::is_trivially_copyable_v<KeyedRegistryNode>);

// The node sits one word into its object.
inline constexpr u32 kKeyedRegistryNodeOffset = 4;

// The registry root: the guest address of the root node, 0 while empty.
be<u32>& KeyedRegistryRoot();

struct KeyedRegistry : AvlTree<0, 16> {
  static constexpr u32 kRootSlot = 0x8315ACC0;
  static constexpr u32 kNodeOffset = kKeyedRegistryNodeOffset;

  // guest 0x821360D0
  // The caller stores the key in the node first. 1 when linked; 0 when an
  // object with the key is registered (the node is left with zero links).
  static u32 Insert(u32 node);
  // guest 0x821361A0
  // 1 when unlinked (the node's links and height are then 0); 0 for node 0
  // or a node that is not in the tree.
  static u32 Remove(u32 node);
  static void Rebalance(u32 node);
  // guest 0x8242C1B0
  // The registered object (the node's address minus one word), or 0. Reads
  // only; a broken tree ends the search.
  static u32 Find(u32 key);
  // guest 0x8242C5D0
  // Destroys the object registered under the key without freeing it (its
  // fourth class operation, then its first with 0) and removes whatever node
  // still carries the key; answers that removal's result.
  static u32 DestroyByKey(u32 key);

  // The chain of keyed record tables {head, tail}, two words after the root.
  static constexpr u32 kResourceTableList = kRootSlot + 8;

  // guest 0x8242A968
  // The first 32-byte record with the key in the chain of keyed record
  // tables, searched from its head (the newest table), or 0.
  static u32 FindResource(u32 key);

  // Calls by identifier: the registered widget's operation at the given
  // position of its class table, with the caller's further arguments passed
  // on as they came (the integers after the identifier, the floats). Each
  // answers 0 and calls nothing when no widget has the identifier.
  static u32 CallSixthById(u32 id, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z, f64 w);
  // The sixth argument (counting the identifier) is raised by one unless it
  // is -1.
  static u32 CallSixthByIdNextIndex(u32 id, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z,
                                    f64 w);
  static u32 CallSeventhById(u32 id, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z, f64 w);
  // The fifth argument is forced to 1.
  static u32 CallEighthById(u32 id, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z, f64 w);
  static u32 CallNinthById(u32 id, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z, f64 w);
  // The second argument is forced to 1; answers 1 when the widget exists.
  static u32 CallTwentiethById(u32 id, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z, f64 w);
  // The second argument is forced to 1; answers 1 when the widget exists.
  static u32 CallTwentySecondById(u32 id, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z, f64 w);
  static u32 CallTwentyThirdById(u32 id, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z, f64 w);
  // Answers 1 when the widget exists.
  static u32 CallThirtySecondById(u32 id, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, f64 x, f64 y, f64 z, f64 w);
  // The widget's visible byte, 0 when no widget has the identifier.
  static u32 IsVisibleById(u32 id);
};

// guest 0x8242FE98: the widget with the identifier, marked changed and given
// its draw-group entry (its operation at byte 52 with 0); answers the
// address of its element record (widget + 48), or 0 when no widget has it.
u32 FindObjectForNative(u32 id);
// guest 0x824303F8: starts an action of the keyed object: its operation at
// byte 20 with (a, b, b, c, 1, flag); answers what that answered, or 0 when
// no object has the key.
u32 FindRegisteredObjectById(u32 key, u32 a, u32 b, u32 c, u32 flag);

// The registry's global block starts with the root; the widget arena
// cursor, the chain of keyed record tables (newest first) and seven frame
// effect slots follow it.
inline constexpr u32 kKeyedTableChainHead = KeyedRegistry::kResourceTableList;
inline constexpr u32 kKeyedTableChainTail = KeyedRegistry::kRootSlot + 12;

// A loaded table of the keyed table chain: {+0 next (older), +4 previous
// (newer), +8 s32 count, +12 records sorted by their leading u32 key}. A
// count of 0 or below means no records.
inline constexpr u32 kKeyedTableNext = 0;
inline constexpr u32 kKeyedTableCount = 8;
inline constexpr u32 kKeyedRecordTableRecords = 12;
inline constexpr u32 kKeyedResourceRecordSize = 32;

// The widget's visible byte, which IsVisibleById answers.
inline constexpr u32 kWidgetVisibleByte = 211;
// The widget's changed byte and element record, which FindObjectForNative
// marks and answers, and the operation it calls.
inline constexpr u32 kWidgetChangedByte = 215;
inline constexpr u32 kWidgetElementRecord = 48;
inline constexpr u32 kWidgetAddToCanvasSlot = 52;
inline constexpr u32 kWidgetActionSlot = 20;

// guest 0x8242B9C0: the value of the first {key, value} pair with this key in
// the chain of sorted tables whose first table's address is the word at
// `head`, or 0. Tables: {+0 next table, +8 s32 count, +12 pairs}.
u32 BinarySearchTableChain(u32 head, u32 key);

// The record with the key in a chain of keyed tables of `record_size`-byte
// records whose first table's address is the word at `head`, searched
// newest first; 0 when absent. Shared by the two chain searches.
u32 SearchKeyedTableChain(u32 head, u32 key, u32 record_size);

// Longest chain the table lookup walks before it calls the chain broken.
inline constexpr u32 kMaxTableChainLength = 1024;
