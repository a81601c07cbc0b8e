/*
 * Implements the script's two container types, arrays and tables, as counted objects in guest
 * memory that the machine reaches through the dispatch tables of their type descriptors. Static
 * initialisers construct the two descriptors and install those tables; a create request then
 * yields a container holding its first reference, and the release that drops the last one frees
 * the contents. A container loaded from a module image is frozen: its count no longer moves, and
 * keyed writes and removals are refused. A dynamic table is an ordered tree of nodes, a frozen one
 * a sorted run of entries, so most table operations branch on that state first.
 */
#include "port/game/script/vm/script_container.h"

#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/text/guest_text.h"
#include "port/game/script/heap/small_block_allocator.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_stack.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_vm.h"
#include "port/generated/default/port_addresses.h"

namespace {

constexpr TreeLayout kNodeLayout{0, 16};

ScriptValue& ValueAt(u32 address) { return *Translate<ScriptValue>(address); }
ScriptTableNode& NodeAt(u32 node) { return *Translate<ScriptTableNode>(node); }
ScriptTableEntry& EntryAt(u32 entries, s32 index) {
  return *Translate<ScriptTableEntry>(entries + static_cast<u32>(index) * sizeof(ScriptTableEntry));
}
u32 ElementOf(const ScriptArray& array, s32 index) {
  return array.elements + static_cast<u32>(index) * sizeof(ScriptValue);
}

// The frozen count is a marker and not a number, so it must not be moved: one step away from it
// would turn a module constant into a container that can be written and freed.
void AddRefContainer(be<u16>& references) {
  if (references != kFrozenContainerCount) {
    references = static_cast<u16>(references + 1);
  }
}

// Drops one reference; true when it was the last one.
bool DropContainer(be<u16>& references) {
  if (references == kFrozenContainerCount) {
    return false;
  }
  // The container must hold a reference here. From 0 the 16-bit count would wrap to 65535 and the
  // container would never be reported as dropped.
  references = static_cast<u16>(references - 1);
  return references == 0;
}

// A value of `descriptor`'s type addressing `object`, stored as the request's
// result with the container's first reference.
void StoreResult(u32 descriptor, ScriptValue& result, u32 object) {
  // The order matters: the old result needs its own type to be released, and the new reference is
  // counted through the type just stored. Create leaves the count at 0, so this AddRef makes it 1.
  result.Release();
  result.payload = object;
  result.type = Translate<ScriptTypeDescriptor>(descriptor)->code.value();
  result.AddRef();
}

// The in-order successor of a linked node, 0 after the last.
u32 NextNode(u32 node) {
  // With a right subtree the successor is that subtree's leftmost node. Otherwise the walk climbs
  // until it leaves a left subtree. With root 2 and children 1 and 3: from 1 the parent 2 is the
  // answer; from 3 the climb passes 2, finds no parent and gives 0.
  const TreeLink& link = NodeAt(node).link;
  if (link.right != 0) {
    u32 next = link.right;
    while (NodeAt(next).link.left != 0) {
      next = NodeAt(next).link.left;
    }
    return next;
  }
  u32 child = node;
  u32 parent = link.parent;
  while (parent != 0 && NodeAt(parent).link.right == child) {
    child = parent;
    parent = NodeAt(parent).link.parent;
  }
  return parent;
}

// Gives the node with the smallest key, or 0 for an empty tree.
u32 LeftmostNode(u32 node) {
  while (node != 0 && NodeAt(node).link.left != 0) {
    node = NodeAt(node).link.left;
  }
  return node;
}

// A copy of argument i of a request, with its own reference.
ScriptValue ArgumentCopy(const ScriptCreateRequest& request, s32 i) {
  // The caller owns the reference taken here. An array's Create moves it into the element slot; a
  // table's Create releases it once the tree holds its own.
  ScriptValue v;
  v.payload = Load<u32>(request.argumentPayloads + static_cast<u32>(i) * 4);
  v.type = Load<u8>(request.argumentTypes + static_cast<u32>(i));
  v.AddRef();
  return v;
}

bool HasArguments(const ScriptCreateRequest& request) {
  return request.argumentTypes != 0 && request.argumentPayloads != 0;
}

// Counts above this would overflow the byte size of an element block.
constexpr s32 kMaxElements = 0x0FFFFFFF;

u32 AllocateElements(s32 n) { return SmallBlockAlloc(static_cast<u32>(n) * sizeof(ScriptValue)); }

// Frees a whole tree without recursion or a stack of its own. It descends to a leaf, cuts the leaf
// from its parent, frees it and goes on from the parent, which becomes a leaf itself once both its
// links are 0.
void FreeTableNodes(u32 root) {
  u32 node = root;
  while (node != 0) {
    TreeLink& link = NodeAt(node).link;
    if (link.left != 0) {
      node = link.left;
      continue;
    }
    if (link.right != 0) {
      node = link.right;
      continue;
    }
    u32 parent = link.parent;
    // Without clearing the parent's link the walk would descend into the freed node again.
    if (parent != 0) {
      TreeLink& up = NodeAt(parent).link;
      if (up.left == node) {
        up.left = 0;
      } else {
        up.right = 0;
      }
    }
    // Key and value are taken out as plain words, their references moving with them, because the
    // node's memory is gone before they are released. Releasing them can free further containers.
    ScriptValue key = NodeAt(node).key;
    ScriptValue value = NodeAt(node).value;
    SmallBlockFree(node);
    value.Release();
    key.Release();
    node = parent;
  }
}

// The node holds its own references to key and value, so the caller keeps those it had. On 0
// nothing was allocated and no reference was taken.
u32 NewTableNode(const ScriptValue& key, const ScriptValue& value) {
  u32 node = SmallBlockAlloc(sizeof(ScriptTableNode));
  if (node == 0) {
    return 0;
  }
  ScriptTableNode& n = NodeAt(node);
  n.link = TreeLink{};
  n.key.CopyConstruct(&key);
  n.value.CopyConstruct(&value);
  return node;
}

// Links a new node for key and value into a dynamic table; false when no
// node could be made.
bool AddTableEntry(ScriptTable& table, const ScriptValue& key, const ScriptValue& value) {
  // Set and Create both look the key up with FindNode first, so this is reached for a key the
  // table does not hold yet.
  u32 node = NewTableNode(key, value);
  if (node == 0) {
    return false;
  }
  if (ScriptTable::InsertNode(table.RootSlot(), node) == 0) {
    // The node never joined the tree, so the references NewTableNode took are given back before
    // its memory goes. The table and its count are unchanged.
    NodeAt(node).value.Release();
    NodeAt(node).key.Release();
    SmallBlockFree(node);
    return false;
  }
  table.count = table.count + 1;
  return true;
}

u32 ContainerPlaceholder(u32) { return 0; }
// A container counts as true even when it is empty; Unary's LogicalNot gives the matching 0.
u32 ContainerIsTrue(u32, u32) { return 1; }

}  // namespace

// --- arrays -----------------------------------------------------------------

void ScriptArray::AddRef(u32, u32 array) { AddRefContainer(At(array).referenceCount); }

// Elements are released while their block still exists, then the block is freed, then the array
// object that holds its address. A frozen array never gets past the first test, which keeps module
// memory away from the allocator.
void ScriptArray::Release(u32, u32 array) {
  ScriptArray& a = At(array);
  if (!DropContainer(a.referenceCount)) {
    return;
  }
  for (s32 i = 0; i < a.count; ++i) {
    ValueAt(ElementOf(a, i)).Release();
  }
  SmallBlockFree(a.elements);
  SmallBlockFree(array);
}

// An array converts to a number as its element count: three elements give 3.0 or 3. For other
// targets the answer is 0 and the output is not touched.
u32 ScriptArray::Convert(u32, u32 array, s32 target, ScriptValue* out) {
  s32 count = At(array).count;
  if (target == ScriptType::Float) {
    out->SetFloat(count);
    return 1;
  }
  if (target == ScriptType::Int) {
    out->SetInt(count);
    return 1;
  }
  return 0;
}

void ScriptArray::GetCount(u32, u32 array, be<s32>* count) { *count = At(array).count.value(); }

// The key is converted to an integer first. An index outside 0 to count - 1 answers 0 and leaves
// the output as it was. ScriptVm::CallAtOffsetWithArgs reads its arguments through this operation
// with keys 0 to n - 1.
u32 ScriptArray::Get(u32, u32 array, const ScriptValue* key, ScriptValue* out) {
  const ScriptArray& a = At(array);
  s32 index = key->ToInt();
  if (index < 0 || index >= a.count) {
    return 0;
  }
  out->Assign(&ValueAt(ElementOf(a, index)));
  return 1;
}

// Writing past the end grows the array. With two elements, a write at index 5 makes the count 6
// and leaves slots 2 to 4 nil. A negative index or a frozen array answers 0.
u32 ScriptArray::Set(u32, u32 array, const ScriptValue* key, const ScriptValue* value) {
  ScriptArray& a = At(array);
  if (a.Frozen()) {
    return 0;
  }
  s32 index = key->ToInt();
  // Index kMaxElements is already too large, because the size asked for below is index + 1 and
  // Resize traps above kMaxElements.
  if (index < 0 || index >= kMaxElements) {
    return 0;
  }
  // The value may lie in the block that growing replaces.
  ScriptValue held;
  held.CopyConstruct(value);
  Resize(array, index + 1);
  u32 done = 0;
  // Resize reports nothing, so the count tells whether the slot exists: after a failed allocation
  // it is still too small, and the write answers 0.
  if (index < a.count) {
    ValueAt(ElementOf(a, index)).Assign(&held);
    done = 1;
  }
  held.Release();
  return done;
}

// Grows the array to at least n elements and never shrinks it; an n at or below the count changes
// nothing. A new block has room for exactly n, so once the capacity is used up each append copies
// the whole array.
void ScriptArray::Resize(u32 array, s32 n) {
  ScriptArray& a = At(array);
  if (n > kMaxElements) {
    GuestCheck(false);
    return;
  }
  if (a.capacity < n) {
    u32 block = AllocateElements(n);
    // Out of small blocks: the array stays as it is.
    if (block == 0) {
      return;
    }
    if (a.count > 0) {
      // The words are copied without touching any count: the references move to the new block, and
      // the old one is freed without releasing its values.
      tol::memory::Copy(block, a.elements, static_cast<u32>(a.count) * sizeof(ScriptValue));
    }
    SmallBlockFree(a.elements);
    a.elements = block;
    a.capacity = n;
  }
  // Slots past the count hold stale words, such as the last element's after an Erase, so they are
  // overwritten plainly. Assign would first release a reference that the slot does not own.
  for (s32 i = a.count; i < n; ++i) {
    ValueAt(ElementOf(a, i)) = ScriptValue{};
  }
  if (a.count < n) {
    a.count = n;
  }
}

// Removes one element and closes the gap; the capacity stays. An index equal to the count is
// accepted and answers 1 with nothing removed, while a larger or negative one answers 0.
u32 ScriptArray::Erase(u32, u32 array, const ScriptValue* key) {
  ScriptArray& a = At(array);
  if (a.Frozen()) {
    return 0;
  }
  s32 index = key->ToInt();
  s32 count = a.count;
  if (index < 0 || index > count) {
    return 0;
  }
  if (index == count) {
    return 1;
  }
  // The removed value is released after the array is consistent again.
  ScriptValue removed = ValueAt(ElementOf(a, index));
  // With four elements and index 1, the 4 - 1 - 1 = 2 elements behind it move down one slot. For
  // the last element the size is 0. The references move with the words.
  tol::memory::Copy(ElementOf(a, index), ElementOf(a, index + 1),
                    static_cast<u32>(count - 1 - index) * sizeof(ScriptValue));
  a.count = count - 1;
  removed.Release();
  return 1;
}

// Makes an array of as many elements as the request has arguments, copied from them, or nil when
// the request gives no argument addresses. On failure nothing stays allocated and the request's
// result is untouched.
u32 ScriptArray::Create(u32 descriptor, ScriptCreateRequest* request) {
  s32 n = request->argumentCount;
  if (n < 0 || n > kMaxElements) {
    return 0;
  }
  u32 array = SmallBlockAlloc(sizeof(ScriptArray));
  if (array == 0) {
    return 0;
  }
  u32 elements = 0;
  if (n > 0) {
    elements = AllocateElements(n);
    if (elements == 0) {
      SmallBlockFree(array);
      return 0;
    }
  }
  ScriptArray& a = At(array);
  a.count = n;
  a.capacity = n;
  a.elements = elements;
  // The array starts without a reference; StoreResult counts the first one when the result value
  // takes it.
  a.referenceCount = 0;
  a.padding[0] = a.padding[1] = 0;
  bool copy = HasArguments(*request);
  for (s32 i = 0; i < n; ++i) {
    // The block is fresh, so this is a plain write: Assign would try to release whatever words lie
    // there. The copy's reference becomes the element's.
    ValueAt(ElementOf(a, i)) = copy ? ArgumentCopy(*request, i) : ScriptValue{};
  }
  StoreResult(descriptor, request->result, array);
  return 1;
}

// Reads by position for enumeration. The position is the index itself and is also handed back as
// the integer key.
u32 ScriptArray::GetAt(u32, u32 array, s32 position, ScriptValue* key, ScriptValue* value) {
  const ScriptArray& a = At(array);
  if (position < 0 || position >= a.count) {
    return 0;
  }
  key->SetInt(position);
  value->Assign(&ValueAt(ElementOf(a, position)));
  return 1;
}

// Gives a new array of the integer keys 0 to count - 1, so an array of three yields 0, 1, 2.
u32 ScriptArray::KeysToArray(u32 descriptor, u32 array, ScriptValue* out) {
  s32 count = At(array).count;
  ScriptTypeDescriptor::CreateValue(descriptor, out, count);
  // A failed creation leaves nil in the output, which this test turns into a trap and the answer
  // 0.
  if (!GuestCheck(out->type == ScriptType::Array)) {
    return 0;
  }
  const ScriptArray& keys = At(out->payload);
  for (s32 i = 0; i < keys.count && i < count; ++i) {
    // The new array's slots are nil and integers count no references, so a plain write loses
    // nothing.
    ValueAt(ElementOf(keys, i)) = ScriptValue{static_cast<u32>(i), ScriptType::Int};
  }
  return 1;
}

// Turns an array value as stored in a module image into a usable one. The payload is an offset
// from the value's own address: a value at 0x1000 with payload 0x40 means an array at 0x1040.
void ScriptArray::FixUpLoadedValue(u32, u32 value) {
  ScriptValue& v = ValueAt(value);
  u32 array = value + v.payload;
  if (!ScriptModule::CheckFixUpRange(array, sizeof(ScriptArray))) {
    return;
  }
  v.payload = array;
  ScriptArray& a = At(array);
  const u32 items = StoredContainerElements(array + offsetof(ScriptArray, elements));
  // Another value reached this array first.
  if (items == 0) {
    return;
  }
  s32 count = a.count > 0 ? a.count.value() : 0;
  // The element block must start at an even address and lie wholly in the accepted range. A
  // negative stored count is treated as 0 above, so it cannot become a huge size here.
  if (!GuestCheck((items & 1) == 0) ||
      !ScriptModule::CheckFixUpRange(items, static_cast<u32>(count) * sizeof(ScriptValue))) {
    return;
  }
  a.elements = items;
  // A constant keeps the permanent count whatever the image stored, so no
  // release ever frees module memory.
  a.referenceCount = kFrozenContainerCount;
  for (s32 i = 0; i < count; ++i) {
    // Elements are fixed in place and passed by address, since a container element's offset is
    // again relative to where that element lies.
    ScriptModule::FixUpValue(ElementOf(a, i));
  }
}

void ScriptArray::DoNothing(u32) {}

// Replaces an existing element of an array of this descriptor's type. Unlike Set it never grows
// the array: an index out of range is ignored.
void ScriptArray::SetByIndex(u32 descriptor, const ScriptValue* array_value, s32 index, const ScriptValue* value) {
  if (!GuestCheck(array_value->type == Translate<ScriptTypeDescriptor>(descriptor)->code)) {
    return;
  }
  ScriptArray& a = At(array_value->payload);
  if (index >= 0 && index < a.count) {
    ValueAt(ElementOf(a, index)).Assign(value);
  }
}

// Out of range or for another type this gives the address of the shared nil value, so the result
// can be read without a test for 0. An element's address holds until the array is next given a new
// block by Resize or is freed.
u32 ScriptArray::ElementAddress(const ScriptValue* array_value, s32 index) {
  if (!GuestCheck(array_value->type == ScriptType::Array)) {
    return kNilScriptValueAddress;
  }
  const ScriptArray& a = At(array_value->payload);
  if (index < 0 || index >= a.count) {
    return kNilScriptValueAddress;
  }
  return ElementOf(a, index);
}

s32 ScriptArray::Length(const ScriptValue* array_value) {
  if (!GuestCheck(array_value->type == ScriptType::Array)) {
    return 0;
  }
  return At(array_value->payload).count;
}

// --- tables -----------------------------------------------------------------

void ScriptTable::AddRef(u32, u32 table) { AddRefContainer(At(table).referenceCount); }

void ScriptTable::Release(u32, u32 table) {
  ScriptTable& t = At(table);
  if (!DropContainer(t.referenceCount)) {
    return;
  }
  // The table is emptied before its nodes go, so it reads as an empty table while its contents are
  // being released. A frozen table has already returned, so the root here is a real tree.
  u32 root = t.root;
  t.root = 0;
  t.count = 0;
  FreeTableNodes(root);
  SmallBlockFree(table);
}

// As with arrays, the number is the count, here of key and value pairs.
u32 ScriptTable::Convert(u32, u32 table, s32 target, ScriptValue* out) {
  s32 count = At(table).count;
  if (target == ScriptType::Float) {
    out->SetFloat(count);
    return 1;
  }
  if (target == ScriptType::Int) {
    out->SetInt(count);
    return 1;
  }
  return 0;
}

void ScriptTable::GetCount(u32, u32 table, be<s32>* count) { *count = At(table).count.value(); }

// Two keys are equal when neither is less than the other, the same order that InsertNode builds
// the tree by. The depth limit ends the search with 0 even if damaged links form a loop.
u32 ScriptTable::FindNode(u32 root_slot, const ScriptValue* key) {
  u32 node = Load<u32>(root_slot);
  for (u32 depth = 0; node != 0 && depth < kMaxTreeDepth; ++depth) {
    const ScriptValue* node_key = &NodeAt(node).key;
    if (ScriptValue::Less(node_key, key)) {
      node = NodeAt(node).link.right;
    } else if (ScriptValue::Less(key, node_key)) {
      node = NodeAt(node).link.left;
    } else {
      return node;
    }
  }
  return 0;
}

// The node's key must be constructed already, since the ordering reads it. The links are cleared
// first, so a node carries nothing over from an earlier place.
u32 ScriptTable::InsertNode(u32 root_slot, u32 node) {
  auto less = [](u32 a, u32 b) { return ScriptValue::Less(&NodeAt(a).key, &NodeAt(b).key) != 0; };
  NodeAt(node).link = TreeLink{};
  return IntrusiveTree(kNodeLayout).InsertOrdered(root_slot, node, less) != 0 ? 1 : 0;
}

u32 ScriptTable::Get(u32, u32 table, const ScriptValue* key, ScriptValue* out) {
  const ScriptTable& t = At(table);
  if (!t.Frozen()) {
    u32 node = FindNode(t.RootSlot(), key);
    if (node == 0) {
      return 0;
    }
    out->Assign(&NodeAt(node).value);
    return 1;
  }
  // Binary search, which relies on the entries being sorted by ScriptValue::Less. With five
  // entries it tries index 2 first; a larger key moves lo to 3 and tries 3, then 4. For an empty
  // table hi is -1 and the loop does not run.
  s32 lo = 0;
  s32 hi = t.count - 1;
  while (lo <= hi) {
    s32 mid = lo + (hi - lo) / 2;
    const ScriptTableEntry& entry = EntryAt(t.entries, mid);
    if (ScriptValue::Less(&entry.key, key)) {
      lo = mid + 1;
    } else if (ScriptValue::Less(key, &entry.key)) {
      hi = mid - 1;
    } else {
      out->Assign(&entry.value);
      return 1;
    }
  }
  return 0;
}

u32 ScriptTable::Set(u32, u32 table, const ScriptValue* key, const ScriptValue* value) {
  ScriptTable& t = At(table);
  if (t.Frozen()) {
    return 0;
  }
  // For a known key the value alone is replaced: the stored key and the count stay. A nil value is
  // stored like any other and does not remove the entry.
  if (u32 node = FindNode(t.RootSlot(), key)) {
    NodeAt(node).value.Assign(value);
    return 1;
  }
  return AddTableEntry(t, *key, *value) ? 1 : 0;
}

// Removes the entry for a key. A missing key answers 0, as a frozen table does.
u32 ScriptTable::Erase(u32, u32 table, const ScriptValue* key) {
  ScriptTable& t = At(table);
  if (t.Frozen()) {
    return 0;
  }
  u32 node = FindNode(t.RootSlot(), key);
  if (node == 0) {
    return 0;
  }
  IntrusiveTree(kNodeLayout).Remove(t.RootSlot(), node);
  t.count = t.count - 1;
  // The references leave the node with these plain copies. They are released last, when the node
  // is unlinked, counted out and freed, so that whatever a release sets off finds the table
  // consistent.
  ScriptValue removed_key = NodeAt(node).key;
  ScriptValue removed_value = NodeAt(node).value;
  SmallBlockFree(node);
  removed_value.Release();
  removed_key.Release();
  return 1;
}

// The arguments alternate key and value, so six of them make up to three entries and an odd number
// is refused.
u32 ScriptTable::Create(u32 descriptor, ScriptCreateRequest* request) {
  s32 n = request->argumentCount;
  if (n < 0 || n % 2 != 0) {
    return 0;
  }
  // Pairs need their argument values; a request without them makes only an
  // empty table.
  if (n > 0 && !HasArguments(*request)) {
    return 0;
  }
  u32 table = SmallBlockAlloc(sizeof(ScriptTable));
  if (table == 0) {
    return 0;
  }
  ScriptTable& t = At(table);
  t.count = 0;
  t.root = 0;
  t.entries = 0;
  t.referenceCount = 0;
  t.padding[0] = t.padding[1] = 0;
  for (s32 i = 0; i < n; i += 2) {
    ScriptValue key = ArgumentCopy(*request, i);
    ScriptValue value = ArgumentCopy(*request, i + 1);
    // A repeated key keeps one entry and the later value wins: the arguments a, 1, a, 2 give a
    // table of count 1 with a mapped to 2.
    if (u32 node = FindNode(t.RootSlot(), &key)) {
      NodeAt(node).value.Assign(&value);
    } else {
      AddTableEntry(t, key, value);
    }
    // The tree has taken references of its own, so the argument copies give theirs back.
    value.Release();
    key.Release();
  }
  StoreResult(descriptor, request->result, table);
  return 1;
}

// Reads the entry at a position from FirstPosition or NextPosition. In a dynamic table a position
// is a node's address and 0 means the end; in a frozen one it is an index, where 0 is the first
// entry and the count marks the end.
u32 ScriptTable::GetAt(u32, u32 table, u32 position, ScriptValue* key, ScriptValue* value) {
  const ScriptTable& t = At(table);
  if (!t.Frozen()) {
    if (position == 0) {
      return 0;
    }
    key->Assign(&NodeAt(position).key);
    value->Assign(&NodeAt(position).value);
    return 1;
  }
  s32 index = static_cast<s32>(position);
  if (index < 0 || index >= t.count) {
    return 0;
  }
  key->Assign(&EntryAt(t.entries, index).key);
  value->Assign(&EntryAt(t.entries, index).value);
  return 1;
}

// Gives a new array of the table's keys in ascending order, whichever form the table has.
u32 ScriptTable::KeysToArray(u32, u32 table, ScriptValue* out) {
  const ScriptTable& t = At(table);
  s32 count = t.count;
  // The array descriptor is named explicitly, because the one this operation is called on would
  // create a table.
  ScriptTypeDescriptor::CreateValue(ScriptArray::Descriptor(), out, count);
  if (!GuestCheck(out->type == ScriptType::Array)) {
    return 0;
  }
  const ScriptArray& keys = ScriptArray::At(out->payload);
  s32 limit = keys.count < count ? keys.count.value() : count;
  if (t.Frozen()) {
    for (s32 i = 0; i < limit; ++i) {
      // The array's slots are nil, so constructing over them drops no reference; each key gains
      // one for the new array.
      ValueAt(ElementOf(keys, i)).CopyConstruct(&EntryAt(t.entries, i).key);
    }
    return 1;
  }
  s32 i = 0;
  for (u32 node = LeftmostNode(t.root); node != 0 && i < limit; node = NextNode(node), ++i) {
    ValueAt(ElementOf(keys, i)).CopyConstruct(&NodeAt(node).key);
  }
  return 1;
}

// Works as the array's fix-up does: the payload becomes an address, then the entry block is
// checked and the table frozen. Both halves of each entry are fixed, the value lying directly
// behind its key.
void ScriptTable::FixUpLoadedValue(u32, u32 value) {
  ScriptValue& v = ValueAt(value);
  u32 table = value + v.payload;
  if (!ScriptModule::CheckFixUpRange(table, sizeof(ScriptTable))) {
    return;
  }
  v.payload = table;
  ScriptTable& t = At(table);
  const u32 entries = StoredContainerElements(table + offsetof(ScriptTable, entries));
  if (entries == 0) {
    return;
  }
  s32 count = t.count > 0 ? t.count.value() : 0;
  if (!GuestCheck((entries & 1) == 0) ||
      !ScriptModule::CheckFixUpRange(entries, static_cast<u32>(count) * sizeof(ScriptTableEntry))) {
    return;
  }
  t.entries = entries;
  t.root = 0;
  t.referenceCount = kFrozenContainerCount;
  for (s32 i = 0; i < count; ++i) {
    u32 entry = entries + static_cast<u32>(i) * sizeof(ScriptTableEntry);
    ScriptModule::FixUpValue(entry);
    ScriptModule::FixUpValue(entry + sizeof(ScriptValue));
  }
}

// The 0 for an empty dynamic table is the end position, while the 0 for a frozen one is an index;
// GetAt refuses both when the table is empty.
u32 ScriptTable::FirstPosition(u32, u32 table) {
  const ScriptTable& t = At(table);
  return t.Frozen() ? 0 : LeftmostNode(t.root);
}

// A frozen table's index simply counts on and GetAt detects the end. In a dynamic table the node
// must still be linked, since its successor is found through its links; the end position 0 stays
// 0.
void ScriptTable::NextPosition(u32, u32 table, be<u32>* position) {
  if (At(table).Frozen()) {
    *position = *position + 1;
  } else if (*position != 0) {
    *position = NextNode(*position);
  }
}

void ScriptTable::Walk(u32, u32, u32 table) {
  const ScriptTable& t = At(table);
  if (t.Frozen()) {
    return;
  }
  for (u32 node = LeftmostNode(t.root); node != 0; node = NextNode(node)) {
  }
}

// --- operators ------------------------------------------------------------------

namespace {

// For operands already known to differ: Equal gives 0 and NotEqual gives 1.
u32 AnswerComparison(s32 op, ScriptValue* out) {
  if (op == ScriptOperator::Equal) {
    out->SetInt(0);
    return 1;
  }
  if (op == ScriptOperator::NotEqual) {
    out->SetInt(1);
  }
  return 1;
}

}  // namespace

// The answer 0 means that this operation does not handle the operands; it decides nothing unless
// the right one is nil.
u32 ScriptContainerOperators::BinaryWithNil(u32, u32, s32 op, const ScriptValue*, const ScriptValue* right,
                                            ScriptValue* out) {
  return right->type == ScriptType::Nil ? AnswerComparison(op, out) : 0;
}

u32 ScriptContainerOperators::ReverseBinaryWithNil(u32, u32, s32 op, const ScriptValue* left, const ScriptValue*,
                                                   ScriptValue* out) {
  return left->type == ScriptType::Nil ? AnswerComparison(op, out) : 0;
}

// Decides equality between a container and a value of another type: an array compared with nil is
// not equal. Operands of the same type, two arrays for instance, are left undecided with 0, and so
// is every other operator.
u32 ScriptContainerOperators::BinaryByType(u32, u32, s32 op, const ScriptValue* left, const ScriptValue* right,
                                           ScriptValue* out) {
  if ((op != ScriptOperator::Equal && op != ScriptOperator::NotEqual) || left->type == right->type) {
    return 0;
  }
  return AnswerComparison(op, out);
}

// The test treats both sides alike, so the operands need no swapping.
u32 ScriptContainerOperators::ReverseBinaryByType(u32 descriptor, u32 vm, s32 op, const ScriptValue* left,
                                                  const ScriptValue* right, ScriptValue* out) {
  return BinaryByType(descriptor, vm, op, left, right, out);
}

u32 ScriptContainerOperators::Unary(u32, u32, s32 op, const ScriptValue*, ScriptValue* out) {
  if (op != ScriptOperator::LogicalNot) {
    return 0;
  }
  out->SetInt(0);
  return 1;
}

// --- descriptors ------------------------------------------------------------------

namespace {

#define ORV_PLACEHOLDER GUEST_CLASS_ENTRY(ContainerPlaceholder)

// The order is fixed by ScriptTypeSlot, four bytes to an entry: AddRef at index 3 is offset 12,
// Get at index 20 is offset 80 and Create at index 24 is offset 96. Moving an entry would make the
// machine call a different operation.
const GuestClassTable<ScriptTypeSlot::Count> kArrayClassTable(
    "ScriptArray descriptor class table", {ORV_PLACEHOLDER,
                                           ORV_PLACEHOLDER,
                                           ORV_PLACEHOLDER,
                                           GUEST_CLASS_ENTRY(ScriptArray::AddRef),
                                           GUEST_CLASS_ENTRY(ScriptArray::Release),
                                           GUEST_CLASS_ENTRY(ScriptArray::DoNothing),
                                           GUEST_CLASS_ENTRY(ScriptArray::Convert),
                                           GUEST_CLASS_ENTRY(ScriptContainerOperators::BinaryByType),
                                           GUEST_CLASS_ENTRY(ScriptContainerOperators::ReverseBinaryByType),
                                           GUEST_CLASS_ENTRY(ScriptContainerOperators::Unary),
                                           GUEST_CLASS_ENTRY(ContainerIsTrue),
                                           GUEST_CLASS_ENTRY(ScriptArray::GetCount),
                                           GUEST_CLASS_ENTRY(ScriptArray::KeysToArray),
                                           GUEST_CLASS_ENTRY(ScriptArray::GetAt),
                                           GUEST_CLASS_ENTRY(ScriptContainerOperators::BinaryWithNil),
                                           GUEST_CLASS_ENTRY(ScriptContainerOperators::ReverseBinaryWithNil),
                                           ORV_PLACEHOLDER,
                                           ORV_PLACEHOLDER,
                                           ORV_PLACEHOLDER,
                                           ORV_PLACEHOLDER,
                                           GUEST_CLASS_ENTRY(ScriptArray::Get),
                                           GUEST_CLASS_ENTRY(ScriptArray::Set),
                                           GUEST_CLASS_ENTRY(ScriptArray::Erase),
                                           GUEST_CLASS_ENTRY(ScriptArray::FixUpLoadedValue),
                                           GUEST_CLASS_ENTRY(ScriptArray::Create)});

// Same order as the array's table, with the position operations at indices 16 to 18, which are
// placeholders there.
const GuestClassTable<ScriptTypeSlot::Count> kTableClassTable(
    "ScriptTable descriptor class table", {ORV_PLACEHOLDER,
                                           ORV_PLACEHOLDER,
                                           ORV_PLACEHOLDER,
                                           GUEST_CLASS_ENTRY(ScriptTable::AddRef),
                                           GUEST_CLASS_ENTRY(ScriptTable::Release),
                                           ORV_PLACEHOLDER,
                                           GUEST_CLASS_ENTRY(ScriptTable::Convert),
                                           GUEST_CLASS_ENTRY(ScriptContainerOperators::BinaryByType),
                                           GUEST_CLASS_ENTRY(ScriptContainerOperators::ReverseBinaryByType),
                                           GUEST_CLASS_ENTRY(ScriptContainerOperators::Unary),
                                           GUEST_CLASS_ENTRY(ContainerIsTrue),
                                           GUEST_CLASS_ENTRY(ScriptTable::GetCount),
                                           GUEST_CLASS_ENTRY(ScriptTable::KeysToArray),
                                           GUEST_CLASS_ENTRY(ScriptTable::GetAt),
                                           GUEST_CLASS_ENTRY(ScriptContainerOperators::BinaryWithNil),
                                           GUEST_CLASS_ENTRY(ScriptContainerOperators::ReverseBinaryWithNil),
                                           GUEST_CLASS_ENTRY(ScriptTable::FirstPosition),
                                           GUEST_CLASS_ENTRY(ScriptTable::NextPosition),
                                           GUEST_CLASS_ENTRY(ScriptTable::Walk),
                                           ORV_PLACEHOLDER,
                                           GUEST_CLASS_ENTRY(ScriptTable::Get),
                                           GUEST_CLASS_ENTRY(ScriptTable::Set),
                                           GUEST_CLASS_ENTRY(ScriptTable::Erase),
                                           GUEST_CLASS_ENTRY(ScriptTable::FixUpLoadedValue),
                                           GUEST_CLASS_ENTRY(ScriptTable::Create)});

#undef ORV_PLACEHOLDER

// The two descriptors of fixed codes live where the game keeps them.
const GuestGlobal<ScriptTypeDescriptor> g_array_descriptor(0x8315D880);
const GuestGlobal<ScriptTypeDescriptor> g_table_descriptor(0x8315D89C);
// Each address is used twice, in a GUEST_FUNCTION binding and in the start-up or exit
// registration, and the two uses must agree.
constexpr u32 kInitArrayDescriptor = 0x824E0370;
constexpr u32 kInitTableDescriptor = 0x824E03A0;
constexpr u32 kDestroyArrayDescriptor = 0x824E2B90;
constexpr u32 kDestroyTableDescriptor = 0x824E2BA8;
const GuestText g_array_name("array");
const GuestText g_table_name("table");

}  // namespace

u32 ScriptArray::Descriptor() { return g_array_descriptor.address(); }
u32 ScriptTable::Descriptor() { return g_table_descriptor.address(); }

namespace {

// Only the base dispatch table goes back; the codes stay registered.
void DestroyArrayDescriptor() { g_array_descriptor->Destroy(); }
void DestroyTableDescriptor() { g_table_descriptor->Destroy(); }

}  // namespace

// The class table is assigned after ConstructAt, so the container's own operations are the ones in
// force when construction ends. The exit routine is registered last, for a descriptor that is
// complete.
void InitArrayDescriptor() {
  g_array_descriptor->ConstructAt(g_array_name.address(), ScriptType::Array);
  g_array_descriptor->classTable = kArrayClassTable.address();
  RegisterExitRoutine(kDestroyArrayDescriptor);
}

void InitTableDescriptor() {
  g_table_descriptor->ConstructAt(g_table_name.address(), ScriptType::Table);
  g_table_descriptor->classTable = kTableClassTable.address();
  RegisterExitRoutine(kDestroyTableDescriptor);
}

GUEST_FUNCTION(kInitArrayDescriptor, InitArrayDescriptor);
GUEST_FUNCTION(kInitTableDescriptor, InitTableDescriptor);
GUEST_FUNCTION(kDestroyArrayDescriptor, DestroyArrayDescriptor);
GUEST_FUNCTION(kDestroyTableDescriptor, DestroyTableDescriptor);

namespace {
const StaticInitialiserRegistrar g_init_array(kInitArrayDescriptor, &InitArrayDescriptor);
const StaticInitialiserRegistrar g_init_table(kInitTableDescriptor, &InitTableDescriptor);
}  // namespace

// Asks a descriptor for a new value with n arguments but gives no argument addresses. An array
// therefore gets n nil elements, and a table can be made with n = 0 alone. If creation fails, the
// output becomes nil.
void ScriptTypeDescriptor::CreateValue(u32 descriptor, ScriptValue* out, s32 n) {
  GuestStackFrame frame(sizeof(ScriptCreateRequest));
  ScriptCreateRequest* request = frame.as<ScriptCreateRequest>();
  *request = ScriptCreateRequest{};
  request->firstCall = 1;
  request->argumentCount = n;
  u32 made = GuestVirtualCall<u32>(descriptor, ScriptTypeSlot::Create, frame.address());
  // The output takes its reference before the request gives up its own: a new container's count
  // goes from 1 to 2 and back to 1. The other way round it would be freed before it was handed
  // over.
  out->Assign(made != 0 ? &request->result : &NilScriptValue());
  request->result.Release();
}
// The game's member look-up of a script object (ScriptObject::GetPropertyOrNil):
// on a type descriptor with a count as key it is this creation.
GUEST_FUNCTION(0x823EF490, ScriptTypeDescriptor::CreateValue);

// Stores a value through a chain of n keys starting at root. The first key is on top of the stack,
// the last one deepest, and the value lies below it. For root[a][b] = v, n is 2 and the slots from
// the top down are a, b, v. If the stack holds fewer than n + 1 values, the trap is raised and
// nothing is popped.
void ScriptVm::AssignPath(const ScriptValue* root, s32 n) {
  if (!GuestCheck(n >= 1 && static_cast<u32>(n) + 1 <= count)) {
    return;
  }
  GuestStackFrame frame(4 * sizeof(ScriptValue));
  ScriptValue* cur = frame.as<ScriptValue>();
  ScriptValue* next = cur + 1;
  ScriptValue* key = cur + 2;
  ScriptValue* value = cur + 3;
  cur->CopyConstruct(root);
  u32 top = count;
  bool found = true;
  // The code is checked before the look-up, and 0 stands for a type without operations.
  auto descriptor_of = [](s32 type) -> u32 {
    return ScriptTypeRegistry::CheckCode(type) ? ScriptTypeRegistry::DescriptorOf(type) : 0;
  };
  // Follows the first n - 1 keys by reading elements; with n = 1 it does not run and the store
  // goes straight into root.
  for (s32 k = 1; k < n && found; ++k) {
    u32 slot = top - static_cast<u32>(k);
    u32 descriptor = descriptor_of(cur->type);
    // A step through a value without a descriptor ends the path as a
    // failed lookup does.
    if (descriptor == 0) {
      found = false;
      break;
    }
    *key = ScriptValue{ScriptStack::SlotPayload(this, slot), ScriptStack::SlotType(this, slot)};
    // The slot's words were copied plainly, so the copy needs a reference of its own for the
    // release after the call.
    key->AddRef();
    *next = ScriptValue{};
    found = GuestVirtualCall<u32>(descriptor, ScriptTypeSlot::GetElement, cur->payload.value(), key->address(),
                                  next->address()) != 0;
    key->Release();
    // The element read holds its own reference, so letting go of its container cannot free it. Its
    // words, with that reference, then become the current value; cur owns one reference
    // throughout.
    cur->Release();
    *cur = *next;
  }
  if (found) {
    u32 key_slot = top - static_cast<u32>(n);
    if (u32 descriptor = descriptor_of(cur->type)) {
      *key = ScriptValue{ScriptStack::SlotPayload(this, key_slot), ScriptStack::SlotType(this, key_slot)};
      *value = ScriptValue{ScriptStack::SlotPayload(this, key_slot - 1), ScriptStack::SlotType(this, key_slot - 1)};
      key->AddRef();
      value->AddRef();
      // The answer is not looked at: a container that refuses the write, such as a frozen one,
      // leaves the script running.
      GuestVirtualCall<u32>(descriptor, ScriptTypeSlot::SetElement, cur->payload.value(), key->address(),
                            value->address());
      value->Release();
      key->Release();
    }
  }
  // The n keys and the value are popped whether or not the path was found, so the stack depth
  // afterwards does not depend on the data.
  ScriptStack::Discard(this, static_cast<u32>(n) + 1);
  cur->Release();
}
