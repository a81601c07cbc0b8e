/*
 * Keeps a keyed table of guest-memory entries and a circular queue of those still to load, both
 * built from nodes held in fixed stores inside the manager object. Acquire puts a new entry into
 * both, and ProcessPending calls a load routine whose return value decides whether the entry stays
 * queued or leaves as loaded or failed. The getters and Release block in WaitUntilLoaded, which
 * pumps the file layer until the entry has ended. A load routine may itself wait, so pumps can
 * nest, and list positions read before a pump may be stale after it. Construct must run first,
 * since it sets up the head nodes.
 */
#include "port/game/world/resources/resource_manager.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/world/resources/file_system.h"

namespace {

GuestGlobal<std::array<be<u32>, kResourceKindCount>> g_load_steps("ResourceManager load steps");
GuestGlobal<std::array<be<u32>, kResourceKindCount>> g_unloads("ResourceManager unloads");

// The entries whose load step is running, innermost last: a pump nested in
// a step must not enter that step again.
std::vector<u32>& RunningSteps() {
  static std::vector<u32> running;
  return running;
}
// This list is host state outside guest memory, so a reset has to empty it. An address left behind
// would make ProcessPending pass over a later entry allocated at the same place.
const tol::StateResetRegistrar kReset("resource load steps", [] { RunningSteps().clear(); });

bool IsRunning(u32 entry) {
  const std::vector<u32>& r = RunningSteps();
  return std::find(r.begin(), r.end(), entry) != r.end();
}

// The map, list and pool helpers work on guest addresses, so members are reached by adding their
// offset to the manager's address rather than through a host pointer.
OrderedMap Entries(u32 manager) { return ResourceMap::Map(manager + offsetof(ResourceManager, entries)); }
u32 ListAddress(u32 manager) { return manager + offsetof(ResourceManager, pending); }
u32 MapPoolAddress(u32 manager) { return manager + offsetof(ResourceManager, mapNodePool); }
u32 ListPoolAddress(u32 manager) { return manager + offsetof(ResourceManager, listNodePool); }

ResourceListNode& ListNode(u32 node) { return *Translate<ResourceListNode>(node); }

u32 EntryOfNode(u32 map_node) { return Load<u32>(map_node + offsetof(OrderedMapNode, value)); }

ResourceEntry& Entry(u32 entry) { return *Translate<ResourceEntry>(entry); }

u32 GuestLength(u32 text) { return static_cast<u32>(std::strlen(Translate<char>(text))); }

// The node of the pending list that carries the entry, or 0.
u32 FindListNode(u32 manager, u32 entry) {
  // The list is circular and its head carries no entry: the walk ends on meeting the head again,
  // and an empty list, whose head points to itself, ends at once.
  u32 head = ResourceManager::At(manager).pending.head;
  for (u32 node = ListNode(head).next; node != head; node = ListNode(node).next) {
    if (ListNode(node).value == entry) {
      return node;
    }
  }
  return 0;
}

void RunUnload(u32 manager, u32 entry) {
  u32 kind = Entry(entry).kind;
  // Acquire stores the kind without checking it, so the range test has to come before the table is
  // indexed. A kind of 15 or more, like an empty slot, means no routine is called.
  u32 routine = kind < kResourceKindCount ? u32{g_unloads.get()[kind]} : 0u;
  if (routine != 0) {
    GuestCall<void>(routine, manager, entry);
  }
}

// Name and entry come from different allocators and go back to the matching ones. The name's
// address has to be read before the entry's memory goes. Map and queue are not touched, so the
// caller must unlink the entry from both.
void FreeEntry(u32 entry) {
  u32 name = Entry(entry).name;
  if (name != 0) {
    crt::free(name);
  }
  FreeMemory(entry);
}

// The manager's pump, with the per-frame background service every wait
// pass runs too.
void Pump(u32 manager) {
  FileSystem::Update(manager);
  FileSystem::ServiceBackground(manager);
}

}  // namespace

GuestGlobal<std::array<be<u32>, kResourceKindCount>>& ResourceLoadStepTable() { return g_load_steps; }
GuestGlobal<std::array<be<u32>, kResourceKindCount>>& ResourceUnloadTable() { return g_unloads; }

// The length leaves out the terminator. Lookups compare this key and not the text kept in the
// entry.
u32 ResourceManager::KeyOf(u32 name) { return HashNameLookup2(name, GuestLength(name), kNameSeed); }

u32 ResourceManager::FindEntry(u32 manager, u32 key) {
  OrderedMap map = Entries(manager);
  u32 node = map.Find(key);
  // Find answers the head when the key is absent, so the head stands for "not found" and its value
  // is not an entry.
  return node == map.Head() ? 0 : EntryOfNode(node);
}

// The node must be linked in the list. The sentinel head is a neighbour at both ends, so the first
// and last nodes need no case of their own. Unlinking comes before Give, after which the pool owns
// the node. The entry's state is left to the caller.
void ResourceManager::RemovePendingNode(u32 manager, u32 node) {
  ResourceListObject& list = At(manager).pending;
  ResourceListNode& n = ListNode(node);
  ListNode(n.previous).next = n.next;
  ListNode(n.next).previous = n.previous;
  FixedPool::Give(list.pool, node);
  list.count = list.count - 1;
}

u32 ResourceManager::PendingCount(u32 manager) { return At(manager).pending.count; }

// False means a pump would change nothing, either because the queue is empty or because the steps
// of the queued entries are already on the call stack.
bool ResourceManager::CanAdvance(u32 manager) {
  u32 head = At(manager).pending.head;
  for (u32 node = ListNode(head).next; node != head; node = ListNode(node).next) {
    if (!IsRunning(ListNode(node).value)) {
      return true;
    }
  }
  return false;
}

void ResourceManager::Construct(u32 manager) {
  ResourceManager& m = At(manager);
  m.classTable = 0;
  u32 map_store = manager + offsetof(ResourceManager, mapNodeStore);
  u32 list_store = manager + offsetof(ResourceManager, listNodeStore);
  // The pools must be initialised before the two heads are taken from them. The heads use up one
  // node each, which leaves room for 1025 - 1 = 1024 entries, of which 65 - 1 = 64 can be queued
  // at a time.
  FixedPool::Init(MapPoolAddress(manager), map_store, map_store + sizeof(m.mapNodeStore), kResourceMapNodeSize,
                  kResourceMapNodeCount);
  FixedPool::Init(ListPoolAddress(manager), list_store, list_store + sizeof(m.listNodeStore), kResourceListNodeSize,
                  kResourceListNodeCount);
  m.entries.unused = 0;
  m.entries.pool = MapPoolAddress(manager);
  m.entries.poolCopy = MapPoolAddress(manager);
  u32 head = FixedPool::Take(MapPoolAddress(manager), kResourceMapNodeSize);
  OrderedMapNode& h = *Translate<OrderedMapNode>(head);
  // The head of an empty map links to itself in all three directions.
  h.left = head;
  h.parent = head;
  h.right = head;
  h.key = 0;
  h.value = 0;
  Store<u8>(head + kWordMapLayout.colourOffset, kMapBlack);
  Store<u8>(head + kWordMapLayout.colourOffset + 1, 1);
  m.entries.head = head;
  m.entries.count = 0;

  m.pending.pool = ListPoolAddress(manager);
  m.pending.poolCopy = ListPoolAddress(manager);
  u32 sentinel = FixedPool::Take(ListPoolAddress(manager), kResourceListNodeSize);
  // Next and previous both name the sentinel itself, which is the empty queue that the walks
  // recognise by node == head.
  ListNode(sentinel) = {be<u32>(sentinel), be<u32>(sentinel), be<u32>(0u)};
  m.pending.head = sentinel;
  m.pending.count = 0;
  m.basePath = 0;
  m.languageVariant = 0;
  m.waitDepth = 0;
  m.packages = 0;
}

// The map's head goes back to its pool last, after Clear has taken down the tree that hangs from
// it. No unload routine is run here; that is UnloadAll's work.
void ResourceManager::Destruct(u32 manager) {
  ResourceManager& m = At(manager);
  if (m.basePath != 0) {
    crt::free(m.basePath);
    m.basePath = 0;
  }
  ResourceList::Destroy(ListAddress(manager));
  ResourceMap::Clear(manager + offsetof(ResourceManager, entries));
  FixedPool::Give(MapPoolAddress(manager), m.entries.head);
}

void ResourceManager::Acquire(u32 manager, u32 name, u32 kind, u32 alloc_flag) {
  u32 key = KeyOf(name);
  // A known key only gains a reference, and the kind and flag of the later request are ignored.
  // This holds for a failed entry too: it is not queued again until its last reference is released
  // and the name requested anew.
  if (u32 entry = FindEntry(manager, key); entry != 0) {
    Entry(entry).refCount = Entry(entry).refCount + 1;
    return;
  }
  ResourceManager& m = At(manager);
  // The stores have no fallback: a request that cannot be held is refused
  // before anything is allocated.
  if (Translate<FixedPool>(MapPoolAddress(manager))->freeHead == 0 ||
      Translate<FixedPool>(ListPoolAddress(manager))->freeHead == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Resource '{}' refused: {} entries and {} queued fill the manager's stores",
                  Translate<char>(name), m.entries.count.value(), m.pending.count.value());
    return;
  }
  u32 entry = AllocateMemory(sizeof(ResourceEntry));
  u32 length = GuestLength(name);
  // When the entry could not be allocated the name is not tried, so copy == 0 covers both failures
  // and one branch cleans up.
  u32 copy = entry != 0 ? crt::malloc(length + 1) : 0;
  if (copy == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Resource '{}' refused: no memory for its entry", Translate<char>(name));
    if (entry != 0) {
      FreeMemory(entry);
    }
    return;
  }
  std::memcpy(Translate<char>(copy), Translate<char>(name), length + 1);
  ResourceEntry& e = Entry(entry);
  // Zeroing also starts the load routine's own position, loadStep, at 0.
  std::memset(&e, 0, sizeof(e));
  e.kind = kind;
  e.state = kResourceQueued;
  e.refCount = 1;
  e.allocFlag = static_cast<u8>(alloc_flag);
  e.name = copy;

  OrderedMap map = Entries(manager);
  map.InsertEqual(map.AllocateNode(key, entry));

  // Both pools were seen to have a free node above, so the result is not tested. The node goes in
  // just before the head, which is the tail: with A queued, the new node gets next = head and
  // previous = A, and loads after A.
  u32 node = FixedPool::Take(ListPoolAddress(manager), kResourceListNodeSize);
  u32 head = m.pending.head;
  u32 tail = ListNode(head).previous;
  ListNode(node) = {be<u32>(head), be<u32>(tail), be<u32>(entry)};
  ListNode(tail).next = node;
  ListNode(head).previous = node;
  m.pending.count = m.pending.count + 1;
}

void ResourceManager::ProcessPending(u32 manager) {
  ResourceManager& m = At(manager);
  u32 head = m.pending.head;
  u32 node = ListNode(head).next;
  // The first entry whose step is not already running further up.
  while (node != head && IsRunning(ListNode(node).value)) {
    node = ListNode(node).next;
  }
  if (node == head) {
    return;
  }
  u32 entry = ListNode(node).value;
  ResourceEntry& e = Entry(entry);
  u32 routine = e.kind < kResourceKindCount ? u32{g_load_steps.get()[e.kind]} : 0u;
  // A kind out of range, an empty slot or an address with no function behind it fails the entry at
  // once. It leaves the queue, so the entries behind it are not held up.
  if (routine == 0 || tol::runtime::LookupFunction(routine) == nullptr) {
    e.state = kResourceFailed;
    ResourceManager::RemovePendingNode(manager, node);
    return;
  }
  e.state = kResourceLoading;
  // Nested steps push and pop in pairs, so the last element after the call is this entry again.
  RunningSteps().push_back(entry);
  s32 r = GuestCall<s32>(routine, manager, entry);
  RunningSteps().pop_back();
  // The entry keeps its place, so the next pump calls the same routine again before it reaches
  // later entries.
  if (r == 0) {
    return;
  }
  e.state = r > 0 ? kResourceLoaded : kResourceFailed;
  // Nested pumps may have moved the list; take out the entry's own node.
  if (u32 own = FindListNode(manager, entry); own != 0) {
    ResourceManager::RemovePendingNode(manager, own);
  }
}

// Entries ahead in the queue are loaded first, so a wait can run many other steps. The states are
// ordered: below kResourceLoaded means queued or loading. The depth is lowered on the error path
// as well, since that leaves the loop by break.
u8 ResourceManager::WaitUntilLoaded(u32 manager, u32 map_position) {
  ResourceManager& m = At(manager);
  u32 entry = EntryOfNode(map_position);
  m.waitDepth = m.waitDepth + 1;
  while (Entry(entry).state < kResourceLoaded) {
    if (FindListNode(manager, entry) == 0 || IsRunning(entry)) {
      // Nothing would ever advance it: a step that waits for itself, or an
      // entry taken off the queue unfinished.
      TOL_LOG_ERROR(GetCoreLogCategory(), "Resource '{}' cannot finish loading: {}", Translate<char>(Entry(entry).name),
                    IsRunning(entry) ? "its own load step waits for it" : "it is no longer queued");
      break;
    }
    Pump(manager);
  }
  m.waitDepth = m.waitDepth - 1;
  return Entry(entry).state == kResourceLoaded ? 1 : 0;
}

// The last reference blocks until the entry has ended its load, even if that had not begun. The
// entry stays in the map during the wait, and is unloaded, unqueued and freed before its map node
// is erased.
void ResourceManager::Release(u32 manager, u32 name) {
  u32 key = KeyOf(name);
  OrderedMap map = Entries(manager);
  u32 node = map.Find(key);
  if (node == map.Head()) {
    return;
  }
  u32 entry = EntryOfNode(node);
  Entry(entry).refCount = Entry(entry).refCount - 1;
  if (Entry(entry).refCount > 0) {
    return;
  }
  // A failed entry skips the unload routine and is simply freed.
  if (WaitUntilLoaded(manager, node) == 1) {
    RunUnload(manager, entry);
  }
  // An entry that could not finish still sits in the queue: take it out
  // before its memory goes.
  if (u32 own = FindListNode(manager, entry); own != 0) {
    ResourceManager::RemovePendingNode(manager, own);
  }
  FreeEntry(entry);
  // The pumps may have added entries; find the node again.
  node = map.Find(key);
  // InsertEqual accepts equal keys, so the walk goes on until the node carries this very entry.
  // The entry is already freed here: its address is compared but not read through.
  while (node != map.Head() && EntryOfNode(node) != entry) {
    node = map.Next(node);
  }
  if (node != map.Head()) {
    map.Erase(node);
  }
}

u8 ResourceManager::IsPending(u32 manager, u32 name) {
  u32 entry = FindEntry(manager, KeyOf(name));
  // 0 covers three cases: no entry, loaded and failed.
  return entry != 0 && Entry(entry).state < kResourceLoaded ? 1 : 0;
}

// An unknown name returns at once. The outcome is not reported, so a caller that needs it has to
// look at the entry's state.
void ResourceManager::WaitForResource(u32 manager, u32 name) {
  OrderedMap map = Entries(manager);
  u32 node = map.Find(KeyOf(name));
  if (node != map.Head()) {
    WaitUntilLoaded(manager, node);
  }
}

u32 ResourceManager::GetByHash(u32 result, u32 manager, u32 key) {
  u32 value = 0;
  OrderedMap map = Entries(manager);
  u32 node = map.Find(key);
  if (node != map.Head() && WaitUntilLoaded(manager, node) == 1) {
    value = Entry(EntryOfNode(node)).data;
  }
  // A zero address means the caller wants just the return value. Otherwise the word is written on
  // failure too, as 0.
  if (result != 0) {
    Store<u32>(result, value);
  }
  return value;
}

u32 ResourceManager::GetByName(u32 result, u32 manager, u32 name) { return GetByHash(result, manager, KeyOf(name)); }

// Answers the entry's size word, not its data word, and blocks in the same way as GetByHash.
u32 ResourceManager::GetDataByHash(u32 manager, u32 key) {
  OrderedMap map = Entries(manager);
  u32 node = map.Find(key);
  if (node != map.Head() && WaitUntilLoaded(manager, node) == 1) {
    return Entry(EntryOfNode(node)).size;
  }
  return 0;
}

u32 ResourceManager::GetDataByName(u32 manager, u32 name) { return GetDataByHash(manager, KeyOf(name)); }

// The flush lets an entry that is already loading finish and fails the ones still waiting.
void ResourceManager::BeginShutdown(u32 manager) { FileSystem::FlushPending(manager, 1); }

void ResourceManager::UnloadAll(u32 manager) {
  // Flushing first empties the queue, so no list node is left pointing at an entry that the loop
  // frees. References still held do not keep an entry alive here.
  FileSystem::FlushPending(manager, 1);
  OrderedMap map = Entries(manager);
  for (u32 node = map.Begin(); node != map.Head(); node = map.Next(node)) {
    u32 entry = EntryOfNode(node);
    if (entry == 0) {
      continue;
    }
    if (WaitUntilLoaded(manager, node) == 1) {
      RunUnload(manager, entry);
    }
    Entry(entry).refCount = 0;
    FreeEntry(entry);
    // The node stays in the tree so that Next can go on from it. Clearing its value keeps the
    // freed address from being found there before Clear removes the nodes.
    Store<u32>(node + offsetof(OrderedMapNode, value), 0);
  }
  ResourceMap::Clear(manager + offsetof(ResourceManager, entries));
}

// These wrappers fix the kind and pass the flag on, except AcquireKind3, which takes no flag and
// passes 1.
void ResourceManager::AcquireKind1(u32 manager, u32 name, u32 flag) { Acquire(manager, name, 1, flag); }
void ResourceManager::AcquireKind2(u32 manager, u32 name, u32 flag) { Acquire(manager, name, 2, flag); }
void ResourceManager::AcquireKind3(u32 manager, u32 name) { Acquire(manager, name, 3, 1); }
void ResourceManager::AcquireKind4(u32 manager, u32 name, u32 flag) { Acquire(manager, name, 4, flag); }
void ResourceManager::AcquireKind5(u32 manager, u32 name, u32 flag) { Acquire(manager, name, 5, flag); }
void ResourceManager::AcquireKind6(u32 manager, u32 name, u32 flag) { Acquire(manager, name, 6, flag); }
void ResourceManager::AcquireKind8(u32 manager, u32 name, u32 flag) { Acquire(manager, name, 8, flag); }
void ResourceManager::AcquireKind9(u32 manager, u32 name, u32 flag) { Acquire(manager, name, 9, flag); }
void ResourceManager::AcquireKind10(u32 manager, u32 name, u32 flag) { Acquire(manager, name, 10, flag); }
void ResourceManager::AcquireKind11(u32 manager, u32 name, u32 flag) { Acquire(manager, name, 11, flag); }
void ResourceManager::AcquireKind12(u32 manager, u32 name, u32 flag) { Acquire(manager, name, 12, flag); }
void ResourceManager::AcquireKind13(u32 manager, u32 name, u32 flag) { Acquire(manager, name, 13, flag); }

void ReleaseResourceByName(u32 name) {
  // Without a file layer there is nothing to release, and the call does nothing.
  if (u32 layer = FileSystemInstance(); layer != 0) {
    ResourceManager::Release(layer, name);
  }
}
