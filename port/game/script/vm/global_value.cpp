/*
 * Serves named script values from one balanced tree whose root is a word in guest memory. The
 * short tree functions supply that root to the shared tree operations. Get and TryGet hand out
 * counted copies, while Acquire answers the address inside the node and adds a holder, so each
 * Acquire needs its ReleaseByName and the address of a counted node is good only until the last
 * one. Two counts are at work: the holders of a node, and the references its value has on a
 * string.
 */
#include "port/game/script/vm/global_value.h"

#include "port/game/core/names/name_hash.h"
#include "port/game/script/heap/small_block_allocator.h"

namespace {

const GuestGlobal<be<u32>> g_root("GlobalValueTree root");
// Where Acquire points its caller when no node could be made: assignments
// land here instead of in memory that belongs to someone else.
const GuestGlobal<ScriptValue> g_unavailable("GlobalValue unavailable slot");

GlobalValueNode& N(u32 node) { return *Translate<GlobalValueNode>(node); }

}  // namespace

u32 GlobalValueTree::RootSlot() { return g_root.address(); }

u32 GlobalValueTree::Find(u32 identifier) { return Find(RootSlot(), identifier); }

u32 GlobalValueTree::AllocateNode() { return SmallBlockAlloc(sizeof(GlobalValueNode)); }

// The node must already be out of the tree, since its links are not touched here. The value drops
// its reference first, while its memory still belongs to the node.
void GlobalValueTree::FreeNode(u32 node) {
  N(node).value.Release();
  SmallBlockFree(node);
}

s32 GlobalValueTree::Insert(u32 node) { return Insert(RootSlot(), node); }

s32 GlobalValueTree::Remove(u32 node) { return Remove(RootSlot(), node); }

void GlobalValueTree::Rebalance(u32 start) { Rebalance(RootSlot(), start); }

// guest 0x82145868
// A tree is never deeper than kMaxTreeDepth: a longer climb or descent
// means the links are damaged, and the walk ends there.
u32 GlobalValueTree::Next(u32 node) {
  if (node == 0) {
    return 0;
  }
  const TreeLink* link = Translate<TreeLink>(node);
  // The next greater key is the leftmost node of the right subtree, when there is one.
  if (link->right != 0u) {
    u32 next = link->right;
    for (u32 depth = 0; Load<u32>(next + offsetof(TreeLink, left)) != 0; ++depth) {
      if (!GuestCheck(depth < kMaxTreeDepth)) {
        return 0;
      }
      next = Load<u32>(next + offsetof(TreeLink, left));
    }
    return next;
  }
  // Without a right subtree, climb for as long as the step comes from a right child. In a tree of
  // 2 over 1 and 3, the walk from 1 stops at 2 at once; from 3 it passes 2 and ends with 0, as 3
  // is the last key.
  u32 child = node;
  u32 parent = link->parent;
  for (u32 depth = 0; parent != 0 && Load<u32>(parent + offsetof(TreeLink, right)) == child; ++depth) {
    if (!GuestCheck(depth < kMaxTreeDepth)) {
      return 0;
    }
    child = parent;
    parent = Load<u32>(parent + offsetof(TreeLink, parent));
  }
  return parent;
}
GUEST_FUNCTION(0x82145868, GlobalValueTree::Next);

// guest 0x823EDFB8
void GlobalValue::Get(ScriptValue* out, u32 identifier) {
  u32 node = GlobalValueTree::Find(identifier);
  const ScriptValue& source = node != 0 ? N(node).value : NilScriptValue();
  out->payload = source.payload.value();
  out->type = source.type.value();
  out->AddRef();
}
GUEST_FUNCTION(0x823EDFB8, GlobalValue::Get);

void GlobalValue::GetByName(ScriptValue* out, u32 name_text) {
  std::string_view name = GuestTextAt(name_text);
  Get(out, HashNameLookup2(name_text, static_cast<u32>(name.size()), kNameSeed));
}

s32 GlobalValue::TryGet(u32 identifier, ScriptValue* out) {
  u32 node = GlobalValueTree::Find(identifier);
  if (node == 0) {
    return 0;
  }
  out->Assign(&N(node).value);
  return 1;
}

ScriptValue* GlobalValue::Acquire(u32 identifier) {
  if (u32 node = GlobalValueTree::Find(identifier)) {
    GlobalValueNode& n = N(node);
    // Counting up from -1 would give 0 and lose the permanent mark.
    if (n.referenceCount != kPermanentGlobalValue) {
      n.referenceCount = n.referenceCount + 1;
    }
    return &n.value;
  }
  u32 node = GlobalValueTree::AllocateNode();
  if (!GuestCheck(node != 0)) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "No memory for the global value {:08X}", identifier);
    ScriptValue& slot = g_unavailable.get();
    // Failed calls all share this slot. What an earlier caller stored is released and the slot is
    // nil again, so a value kept there lasts only until the next failure.
    slot.Release();
    slot = ScriptValue{};
    return &slot;
  }
  GlobalValueNode& n = N(node);
  // Clearing the whole node zeroes its links and payload, so setting the type below is enough to
  // make the value the integer 0.
  n = GlobalValueNode{};
  n.referenceCount = 1;
  n.key = identifier;
  n.value.type = ScriptType::Int;
  GlobalValueTree::Insert(node);
  return &n.value;
}

void GlobalValue::ReleaseByName(u32 identifier) {
  u32 node = GlobalValueTree::Find(identifier);
  if (node == 0) {
    return;
  }
  GlobalValueNode& n = N(node);
  if (n.referenceCount == kPermanentGlobalValue) {
    return;
  }
  n.referenceCount = n.referenceCount - 1;
  if (n.referenceCount == 0) {
    // Unlinking comes first, because Remove still reads and writes the node that FreeNode gives
    // back.
    GlobalValueTree::Remove(node);
    GlobalValueTree::FreeNode(node);
  }
}
