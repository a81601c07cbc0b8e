#pragma once

// The table of named, reference-counted resources through which the game
// loads its data. An entry is keyed by the name's identifier, created and
// queued by the first request and counted by later ones; queued entries
// load one at a time in request order, one step of their kind's load
// routine per pump. Releasing the last reference runs the kind's unload
// routine. The file layer (file_system.h) derives from it and is its only
// instance.

#include <array>
#include <type_traits>

#include "port/game/core/maps/resource_map.h"
#include "port/game/core/memory/fixed_pool.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kResourceQueued = 0;
inline constexpr u32 kResourceLoading = 1;
inline constexpr u32 kResourceLoaded = 2;
inline constexpr u32 kResourceFailed = 3;

// Kinds index the load-step and unload tables (15 entries, kinds 0 to 14).
inline constexpr u32 kResourceKindCount = 15;

struct ResourceEntry {
  be<u32> kind;       // +0
  be<u32> data;       // +4: the loaded data or the object built from it
  be<u32> size;       // +8: loaded bytes, or a kind's own second word
  be<u32> name;       // +12: heap copy of the name
  be<u32> state;      // +16
  be<u32> refCount;   // +20
  be<u32> reserved;   // +24
  be<u32> loadStep;   // +28: the load routine's own position
  be<u32> readToken;  // +32
  u8 allocFlag;       // +36
  u8 padding[3];
};
static_assert(sizeof(ResourceEntry) == 40);
static_assert(offsetof(ResourceEntry, loadStep) == 28 && offsetof(ResourceEntry, allocFlag) == 36);
static_assert(std::is_trivially_copyable_v<ResourceEntry>);

inline constexpr u32 kResourceMapNodeCount = 1025;  // one is the map's head
inline constexpr u32 kResourceListNodeCount = 65;   // one is the list's head
inline constexpr u32 kResourceMapNodeSize = 24;
inline constexpr u32 kResourceListNodeSize = 12;

// Load routine: (manager, entry) -> s32, positive loaded, 0 call again,
// negative failed. Unload routine: (manager, entry).
using ResourceLoadStep = s32 (*)(u32 manager, u32 entry);
using ResourceUnload = void (*)(u32 manager, u32 entry);

struct ResourceManager {
  be<u32> classTable;                                                // +0
  u8 mapNodeStore[kResourceMapNodeCount * kResourceMapNodeSize];     // +4
  u8 listNodeStore[kResourceListNodeCount * kResourceListNodeSize];  // +24604
  FixedPool mapNodePool;                                             // +25384
  FixedPool listNodePool;                                            // +25404
  ResourceMapObject entries;                                         // +25424
  ResourceListObject pending;                                        // +25444
  be<u32> basePath;                                                  // +25460
  be<u32> languageVariant;                                           // +25464
  be<u32> waitDepth;                                                 // +25468
  be<u32> packages;                                                  // +25472

  static ResourceManager& At(u32 manager) { return *Translate<ResourceManager>(manager); }

  static void Construct(u32 manager);
  static void Destruct(u32 manager);

  // Takes a reference; the first creates and queues the entry. A request
  // that finds the node stores full, or cannot allocate the entry or its
  // name, is refused with a log line and creates nothing.
  static void Acquire(u32 manager, u32 name, u32 kind, u32 alloc_flag);
  static void Release(u32 manager, u32 name);
  static u8 IsPending(u32 manager, u32 name);
  static void WaitForResource(u32 manager, u32 name);
  // Pumps until the entry's load has ended; 1 when it loaded. An entry that
  // is still unfinished but no longer queued fails instead of waiting.
  static u8 WaitUntilLoaded(u32 manager, u32 map_position);
  // The entry's data word once loaded, written to `result` (also answered);
  // 0 when there is no entry or its load failed.
  static u32 GetByName(u32 result, u32 manager, u32 name);
  static u32 GetByHash(u32 result, u32 manager, u32 key);
  // The size word likewise.
  static u32 GetDataByHash(u32 manager, u32 key);
  static u32 GetDataByName(u32 manager, u32 name);
  // One pump step. Inside a load step (a wait started there), the entry
  // whose step is running is passed over and the next one advances.
  static void ProcessPending(u32 manager);
  static void BeginShutdown(u32 manager);
  static void UnloadAll(u32 manager);

  static void AcquireKind1(u32 manager, u32 name, u32 alloc_flag);
  static void AcquireKind2(u32 manager, u32 name, u32 alloc_flag);
  static void AcquireKind3(u32 manager, u32 name);
  static void AcquireKind4(u32 manager, u32 name, u32 alloc_flag);
  static void AcquireKind5(u32 manager, u32 name, u32 alloc_flag);
  static void AcquireKind6(u32 manager, u32 name, u32 alloc_flag);
  static void AcquireKind8(u32 manager, u32 name, u32 alloc_flag);
  static void AcquireKind9(u32 manager, u32 name, u32 alloc_flag);
  static void AcquireKind10(u32 manager, u32 name, u32 alloc_flag);
  static void AcquireKind11(u32 manager, u32 name, u32 alloc_flag);
  static void AcquireKind12(u32 manager, u32 name, u32 alloc_flag);
  static void AcquireKind13(u32 manager, u32 name, u32 alloc_flag);

  // 1 with both outputs set when a mounted package holds the path (the
  // most recently mounted first); 0 and both outputs 0 otherwise.
  static u8 FindPackageEntry(u32 manager, u32 path, be<u32>* package, be<u32>* entry);

  // The key of a name: its identifier with the name seed.
  static u32 KeyOf(u32 name);
  // The entry with the key, or 0.
  static u32 FindEntry(u32 manager, u32 key);
  static u32 PendingCount(u32 manager);
  // Takes a node out of the pending list and gives it back to its pool.
  static void RemovePendingNode(u32 manager, u32 node);
  // True when a pump would advance some queued entry (one whose load step
  // is not already running further up the stack).
  static bool CanAdvance(u32 manager);
};
static_assert(offsetof(ResourceManager, mapNodePool) == 25384);
static_assert(offsetof(ResourceManager, entries) == 25424);
static_assert(offsetof(ResourceManager, pending) == 25444);
static_assert(offsetof(ResourceManager, basePath) == 25460);
static_assert(offsetof(ResourceManager, packages) == 25472);
static_assert(sizeof(ResourceManager) == 25476);
static_assert(std::is_trivially_copyable_v<ResourceManager>);

// The image's tables of load and unload routines by kind: guest code
// addresses, 0 for none.
GuestGlobal<std::array<be<u32>, kResourceKindCount>>& ResourceLoadStepTable();
GuestGlobal<std::array<be<u32>, kResourceKindCount>>& ResourceUnloadTable();

// On the global file layer.
void ReleaseResourceByName(u32 name);
