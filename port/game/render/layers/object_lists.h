#pragma once

// Intrusive chains of model objects and bare render instances, linked
// through each element's `next` word (+40 in both), and the three-chain
// record {models, replacement, instances} that everything owning drawables
// keeps. The record owns what is linked into it.

#include <type_traits>

#include "port/game/core/classes/layer_hook.h"
#include "port/generated/default/orvendrake_pch.h"

struct ObjectLists {
  be<u32> models;       // +0
  be<u32> replacement;  // +4: taken as `models` at destruction when set
  be<u32> instances;    // +8: bare render instances

  u32 address() const { return tol::memory::HostToGuest(this); }
  u32 modelsHead() const { return address(); }
  u32 instancesHead() const { return address() + 8; }

  // The three heads become 0.
  static void Init(ObjectLists* lists);
  // When a replacement chain is set it takes the place of `models` (the
  // dropped chain is logged, not destroyed); every model is then destroyed
  // and freed through its first operation and every bare instance released
  // and freed. The heads end 0, so a second call finds nothing. Any layer
  // view whose camera instance is released forgets it.
  static void DestroyAll(ObjectLists* lists);
  // The record's destructor: DestroyAll.
  static void Destruct(ObjectLists* lists) { DestroyAll(lists); }
  static void PushInstance(ObjectLists* lists, u32 instance);
  // Unlinks the instance from `instances`; it, or 0 when it was not there.
  static u32 RemoveInstance(ObjectLists* lists, u32 instance);
  // RemoveInstance, then the instance is released and freed when found.
  static void DestroyInstance(ObjectLists* lists, u32 instance);
  // Hands the 16-byte vector at `vector` to every model (second operation,
  // with 0 first), to the cameras of each model's first instance, and to
  // the bare instances (their emitters step unless the frame is paused)
  // and their cameras.
  static void BroadcastVector(ObjectLists* lists, u32 vector);
  // The full draw walk: the models' render instances, then the bare
  // instances' frame preparation.
  static void DrawAll(ObjectLists* lists);
  // The light-weight walk of the shadow pass.
  static void DrawAllSimple(ObjectLists* lists);

  // A bare render instance of the container's node with the identifier,
  // pushed onto `instances`; 0 without a container, node or memory.
  static u32 AddInstanceByName(ObjectLists* lists, u32 container, u32 identifier, u32 instance_name);
  // Every member of the group entry into the record: model nodes as models
  // (their track started when `start_tracks` is set), the others as bare
  // instances, each pushed to the front. Nothing for a null or excluded
  // group.
  static void InstantiateGroup(ObjectLists* lists, u32 group, u32 container, u32 start_tracks, u32 excluded_count,
                               u32 excluded);
  // InstantiateGroup for every group entry of the container, in table order.
  static void InstantiateGroups(ObjectLists* lists, u32 container, u32 start_tracks, u32 excluded, u32 excluded_count);
};
static_assert(sizeof(ObjectLists) == 12);
static_assert(std::is_trivially_copyable_v<ObjectLists>);

// The model class's own vector operation (the +4 entry of its class table)
// and its body: the vector walk that finds the entry in a model's slot
// calls the body without the register record. The model object installs
// both before main; with none installed every model is called through its
// table.
LayerHook<PPCFunc*()>& ModelVectorEntryHook();
LayerHook<void(u32, u32, u32)>& ModelVectorBodyHook();

namespace ObjectChain {
// A chain walk taken as broken after this many links.
inline constexpr u32 kMaxLinks = 1u << 16;

// The element in front of the chain whose head word is at `head`; answers it.
u32 PushFront(u32 head, u32 element);
// Unlinks the element; answers it (its next cleared) when it was in the
// chain, else 0 with the chain unchanged. The element becomes the caller's.
u32 Remove(u32 head, u32 element);
// Remove, then the found element is destroyed and freed.
void RemoveAndDelete(u32 head, u32 element);
// Remove, then the model goes into the current row of the deferred table.
void RemoveDeferred(u32 head, u32 model);
// The per-frame operation of every model of the chain that is enabled.
void UpdateEnabled(u32 head);
inline void UpdateEnabled(ObjectLists* lists) { UpdateEnabled(lists->modelsHead()); }
// InstantiateByName, pushed onto the chain when made; the model or 0.
u32 AddByName(u32 head, u32 container, u32 identifier, u32 name);
}  // namespace ObjectChain

// Models handed over for later destruction: 4 rows of 64, a row index and
// one fill count per row. Nothing empties a row; a full row keeps no more.
struct DeferredModels {
  static constexpr u32 kRows = 4;
  static constexpr u32 kRowSize = 64;
  be<u32> rows[kRows][kRowSize];
  be<u32> row;
  be<u32> counts[kRows];
};
static_assert(sizeof(DeferredModels) == 4 * 64 * 4 + 4 + 16);
DeferredModels& DeferredModelTable();

// The game's global object lists, which the frame loop updates every frame
// and destroys at shutdown; at exit they are destroyed once more.
inline constexpr u32 kGameObjectLists = 0x8307D950;
ObjectLists& GlobalObjectLists();
void RegisterGameObjectListsTeardown();
void DestroyGameObjectLists();
// The name the game's entry table gives the teardown.
inline void DestroyMainObjectLists() { DestroyGameObjectLists(); }
// The per-frame operation of every enabled model of the game's live list
// (an entry of the game's data).
void UpdateMainObjectList();
