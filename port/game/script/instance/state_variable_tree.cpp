#include "port/game/script/instance/state_variable_tree.h"

#include <array>
#include <atomic>

#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"

namespace {

StateVariableNode& Node(u32 node) { return *Translate<StateVariableNode>(node); }
StateVariableBlock& Block(u32 block) { return *Translate<StateVariableBlock>(block); }
u32 ValueOf(u32 node) { return node + static_cast<u32>(offsetof(StateVariableNode, value)); }

// The descent every operation shares, kept tight: lookups are the tree's hot
// path. Smaller keys go left, unsigned. A path longer than any balanced
// tree's can only be a cycle of broken links.
//
// Branches, not conditional moves: a predicted branch lets the next node's
// load start before the compare is done, where a conditional move puts the
// translation and the compare on the chain of dependent loads. Nodes lie in
// the heaps, below the shifted high range, so that test is predicted too.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-if-conversion", "no-if-conversion2")))
#endif
u32 Descend(u32 key) {
  u32 node = Load<u32>(kStateVariableRootSlot);
  for (u32 depth = 0; node != 0; ++depth) {
    if (depth == kMaxTreeDepth) [[unlikely]] {
      GuestCheck(false);
      return 0;
    }
    const StateVariableNode* n;
    if (node < tol::layout::kHighRangeStart) [[likely]] {
      n = reinterpret_cast<const StateVariableNode*>(tol::memory::Base() + node);
    } else {
      n = Translate<const StateVariableNode>(node);
    }
    const u32 node_key = n->key;
    if (node_key == key) {
      return node;
    }
    if (key < node_key) {
      node = n->left;
    } else {
      node = n->right;
    }
  }
  return 0;
}

// Where each key's node was last found, so that a repeated lookup reads one
// host word and the node's key instead of descending again. An entry holds
// the node and the tree change count it was found under; it answers only
// while that count is current, the address space is the one it was found
// in, and the node still holds the key. Each entry is one word, so threads
// never see half of one. Two ways per set keep keys that share a set from
// evicting each other.
constexpr u32 kNodeCacheSets = 4096;
constexpr u32 kNodeCacheWays = 2;
struct alignas(16) NodeCacheSet {
  std::atomic<u64> way[kNodeCacheWays];
};
std::array<NodeCacheSet, kNodeCacheSets> g_node_cache;
std::atomic<u64> g_node_cache_space{0};  // memory::SpaceSerial() of the entries

NodeCacheSet& SetOf(u32 key) { return g_node_cache[(key * 0x9E3779B1u) >> 20]; }

const StateVariableNode* NodeAt(u32 node) {
  if (node < tol::layout::kHighRangeStart) [[likely]] {
    return reinterpret_cast<const StateVariableNode*>(tol::memory::Base() + node);
  }
  return Translate<const StateVariableNode>(node);
}

// The cached node of `key` under change count `changes`, or 0.
u32 Cached(u32 key, u32 changes) {
  if (g_node_cache_space.load(std::memory_order_relaxed) != tol::memory::SpaceSerial()) [[unlikely]] {
    return 0;
  }
  NodeCacheSet& set = SetOf(key);
  for (const std::atomic<u64>& way : set.way) {
    const u64 entry = way.load(std::memory_order_relaxed);
    if (static_cast<u32>(entry >> 32) == changes) {
      const u32 node = static_cast<u32>(entry);
      if (node != 0 && NodeAt(node)->key == key) {
        return node;
      }
    }
  }
  return 0;
}

void Remember(u32 key, u32 node, u32 changes) {
  if (g_node_cache_space.load(std::memory_order_relaxed) != tol::memory::SpaceSerial()) {
    // Another address space: nothing remembered so far holds here.
    g_node_cache_space.store(tol::memory::SpaceSerial(), std::memory_order_relaxed);
    NoteStateLayoutTreeChange();
    changes = StateLayoutTreeChanges();
  }
  NodeCacheSet& set = SetOf(key);
  const u64 entry = (u64{changes} << 32) | node;
  // A current first way moves to the second; a stale one is overwritten.
  const u64 first = set.way[0].load(std::memory_order_relaxed);
  if (static_cast<u32>(first >> 32) == changes) {
    set.way[1].store(first, std::memory_order_relaxed);
  }
  set.way[0].store(entry, std::memory_order_relaxed);
}

// Anything that puts guest memory back or renews it may remake the tree
// without the tree code.
void ForgetNodes() { NoteStateLayoutTreeChange(); }
std::function<void()> KeepNodes() {
  return [] { ForgetNodes(); };
}
const tol::StateResetRegistrar kNodeCacheReset("state variable node cache", &ForgetNodes, &KeepNodes);

u32 Search(u32 key) {
  // The count is read before the descent, so a change made meanwhile leaves
  // the entry stale rather than current.
  const u32 changes = StateLayoutTreeChanges();
  if (u32 node = Cached(key, changes); node != 0) {
    return node;
  }
  const u32 node = Descend(key);
  if (node != 0) {
    Remember(key, node, changes);
  }
  return node;
}

// A fresh block: no node handed out, no next block, every node's value and
// links cleared (the keys are left as they are).
u32 NewBlock() {
  u32 block = AllocateAligned(kStateVariableBlockAlignment, sizeof(StateVariableBlock));
  if (block == 0) {
    return 0;
  }
  StateVariableBlock& b = Block(block);
  b.count = 0;
  b.next = 0;
  for (StateVariableNode& n : b.nodes) {
    n.value = ScriptValue{};
    n.height = 0;
    n.left = 0;
    n.right = 0;
    n.parent = 0;
  }
  return block;
}

// A block that could not be had is asked for again when the next node is
// needed, so a tree whose allocation once failed goes on growing once
// memory is back. 0 when there is still none.
u32 BlockWithRoom() {
  StateVariableTree& tree = TheStateVariableTree();
  if (tree.currentBlock == 0) {
    u32 block = NewBlock();
    tree.firstBlock = block;
    tree.currentBlock = block;
    return block;
  }
  if (Block(tree.currentBlock).count < kStateVariableBlockNodes) {
    return tree.currentBlock;
  }
  u32 block = NewBlock();
  if (block != 0) {
    Block(tree.currentBlock).next = block;
    tree.currentBlock = block;
  }
  return block;
}

// The next node of the current block; the 128th node taken from a block
// brings the next block at once. 0 when no block can be had.
u32 TakeNode() {
  u32 block = BlockWithRoom();
  if (block == 0) {
    return 0;
  }
  StateVariableBlock& b = Block(block);
  u32 n = b.count;
  b.count = n + 1;
  u32 node = block + static_cast<u32>(offsetof(StateVariableBlock, nodes)) + n * sizeof(StateVariableNode);
  if (n + 1 == kStateVariableBlockNodes) {
    BlockWithRoom();
  }
  return node;
}

bool IsArray(const ScriptValue& value) {
  return static_cast<s32>(value.type) ==
         static_cast<s32>(Translate<ScriptTypeDescriptor>(ScriptArray::Descriptor())->code);
}

// The element, or 0 when the index is outside the array.
u32 ElementOf(const ScriptValue& array_value, s32 index) {
  const ScriptArray& a = ScriptArray::At(array_value.payload);
  if (index < 0 || index >= a.count) {
    return 0;
  }
  return a.elements + static_cast<u32>(index) * sizeof(ScriptValue);
}

// Setting a variable is the tree's other hot path: the reference calls of
// the general form cost as much as the search for the common plain types.
[[gnu::always_inline]] inline void StoreConsumed(ScriptValue* destination, ScriptValue* source) {
  const s32 old_type = destination->type;
  const s32 new_type = source->type;
  if (source != destination && ScriptTypeRegistry::CountsNoReferences(old_type) &&
      ScriptTypeRegistry::CountsNoReferences(new_type)) [[likely]] {
    // The words in Assign's order: type, then payload.
    destination->type = new_type;
    destination->payload = source->payload.value();
    return;
  }
  destination->Assign(source);
  source->Release();
}

}  // namespace

void StoreConsumedValue(ScriptValue* destination, ScriptValue* source) { StoreConsumed(destination, source); }

u32 FindStateVariableNodeByDescent(u32 key) { return Descend(key); }

// guest 0x824A26E0
u32 StateVariableTree::Find(u32 key) {
  u32 node = Search(key);
  return node != 0 ? ValueOf(node) : kStateTreeNilValue;
}
static const tol::runtime::GuestFunctionRegistrar kFindEntry(
    0x824A26E0, ::GuestEntry<static_cast<u32 (*)(u32)>(&StateVariableTree::Find)>, "StateVariableTree::Find");

// guest 0x824A2730
u8 StateVariableTree::Contains(u32 key) { return Search(key) != 0 ? 1 : 0; }
GUEST_FUNCTION(0x824A2730, StateVariableTree::Contains);

// guest 0x824A2778
u32 StateVariableTree::FindByName(u32 name) {
  return Find(HashNameLookup2(name, static_cast<u32>(GuestTextAt(name).size()), kNameSeed));
}
GUEST_FUNCTION(0x824A2778, StateVariableTree::FindByName);

// guest 0x824A2AB0
void StateVariableTree::Construct() {
  StateVariableTree& tree = TheStateVariableTree();
  tree.root = 0;
  NoteStateLayoutTreeChange();
  tree.classTable = kStateVariableTreeClassTable;
  u32 block = NewBlock();
  tree.firstBlock = block;
  tree.currentBlock = block;
}
GUEST_FUNCTION(0x824A2AB0, StateVariableTree::Construct);

// guest 0x824A2638
void StateVariableTree::Destruct(u32 tree) {
  Translate<StateVariableTree>(tree)->classTable = kStateVariableTreeClassTable;
}
GUEST_FUNCTION(0x824A2638, StateVariableTree::Destruct);

// guest 0x824A2940
void StateVariableTree::SetValue(u32 key, ScriptValue* value) {
  if (u32 node = Search(key); node != 0) {
    // The node's own value handed back: assigning it to itself and then
    // consuming the argument would drop the node's only reference, so the
    // call changes nothing.
    if (value == &Node(node).value) {
      return;
    }
    StoreConsumed(&Node(node).value, value);
    return;
  }
  u32 node = TakeNode();
  if (node == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "State variable {:08X}: no memory for its node; not created", key);
    value->Release();
    return;
  }
  StateVariableNode& n = Node(node);
  n.key = key;
  n.value.Assign(value);
  if (LinkNode(kStateVariableRootSlot, node) == 0) {
    // A broken tree (the assertion has been raised): the node keeps nothing.
    n.value.Release();
    n.value = ScriptValue{};
  }
  value->Release();
}
GUEST_FUNCTION(0x824A2940, StateVariableTree::SetValue);

// guest 0x824A2B68
void StateVariableTree::SetByteValue(u32 key, u8 value) {
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* v = frame.as<ScriptValue>();
  *v = ScriptValue{static_cast<u32>(value), ScriptType::Int};
  SetValue(key, v);
}
GUEST_FUNCTION(0x824A2B68, StateVariableTree::SetByteValue);

// guest 0x824A27C8
void StateVariableTree::DeclareArray(u32 key, s32 count) {
  if (Search(key) != 0) {
    return;
  }
  // An array's node is an allocation of its own, not a block's.
  u32 node = AllocateMemory(sizeof(StateVariableNode));
  if (node == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "State array {:08X}: no memory for its node; not created", key);
    return;
  }
  StateVariableNode& n = Node(node);
  n = StateVariableNode{};
  n.key = key;
  // A count the array type refuses leaves the variable nil.
  ScriptTypeDescriptor::CreateValue(ScriptArray::Descriptor(), &n.value, count);
  if (LinkNode(kStateVariableRootSlot, node) == 0) {
    n.value.Release();
    FreeMemory(node);
  }
}
GUEST_FUNCTION(0x824A27C8, StateVariableTree::DeclareArray);

// guest 0x824A2878
void StateVariableTree::SetElement(u32 key, s32 index, ScriptValue* value) {
  u32 node = Search(key);
  if (node == 0) {
    value->Release();
    return;
  }
  const ScriptValue& array_value = Node(node).value;
  if (!IsArray(array_value)) {
    GuestCheck(false);
    GuestCheck(false);
    value->Release();
    return;
  }
  // A frozen array is a constant of a loaded module: the machine never
  // changes one, and neither does the tree.
  u32 element = ScriptArray::At(array_value.payload).Frozen() ? 0 : ElementOf(array_value, index);
  if (element != 0) {
    // The element's own value handed back changes nothing, as in SetValue.
    if (Translate<ScriptValue>(element) == value) {
      return;
    }
    Translate<ScriptValue>(element)->Assign(value);
  }
  value->Release();
}
GUEST_FUNCTION(0x824A2878, StateVariableTree::SetElement);

// guest 0x824A2648
u32 StateVariableTree::GetElement(u32 key, s32 index) {
  u32 node = Search(key);
  if (node == 0) {
    return kStateTreeNilValue;
  }
  const ScriptValue& array_value = Node(node).value;
  if (!GuestCheck(IsArray(array_value))) {
    return kNilScriptValueAddress;
  }
  u32 element = ElementOf(array_value, index);
  return element != 0 ? element : kNilScriptValueAddress;
}
GUEST_FUNCTION(0x824A2648, StateVariableTree::GetElement);

namespace {

// The tree's static initialiser and the exit routine it registers, which
// only puts the class table back.
constexpr u32 kInitStateVariableTree = 0x824DEB70;
constexpr u32 kDestroyStateVariableTree = 0x824E2380;

// guest 0x824E2380
void DestroyStateVariableTree() { StateVariableTree::Destruct(kStateVariableTreeAddress); }
GUEST_FUNCTION(0x824E2380, DestroyStateVariableTree);

// guest 0x824DEB70
void InitStateVariableTree() {
  StateVariableTree::Construct();
  RegisterExitRoutine(kDestroyStateVariableTree);
}
GUEST_FUNCTION(0x824DEB70, InitStateVariableTree);
const StaticInitialiserRegistrar kTreeInit(kInitStateVariableTree, &InitStateVariableTree);

}  // namespace
