#include "port/game/render/layers/object_lists.h"

#include "kit/core/function_table.h"
#include "kit/core/guest_abi.h"
#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/system/statics/static_initialisers.h"

namespace {
const GuestGlobal<ObjectLists> g_global_object_lists(kGameObjectLists);
// A chain longer than this is taken as broken.
constexpr u32 kMaxChainObjects = 1u << 16;
// Models and render instances link to the next one at +40; slot 0 is the
// deleting destructor.
constexpr u32 kObjectNext = 40;

void DestroyChain(be<u32>& head) {
  u32 object = head;
  head = 0;
  for (u32 walked = 0; object != 0 && walked < kMaxChainObjects; ++walked) {
    const u32 next = Load<u32>(object + kObjectNext);
    GuestVirtualCall<u32>(object, 0, 1u);
    object = next;
  }
}

}  // namespace

void ObjectLists::DestroyAll(ObjectLists* lists) {
  tol::system::CallLog::Record("ObjectLists::DestroyAll");
  // The pending models join the live ones, so one walk destroys them all.
  if (const u32 pending = lists->replacement; pending != 0) {
    if (lists->models == 0u) {
      lists->models = pending;
    } else {
      u32 tail = lists->models;
      for (u32 walked = 0; Load<u32>(tail + kObjectNext) != 0 && walked < kMaxChainObjects; ++walked) {
        tail = Load<u32>(tail + kObjectNext);
      }
      Store<u32>(tail + kObjectNext, pending);
    }
    lists->replacement = 0;
  }
  DestroyChain(lists->models);
  // Bare render instances have no class table: each is released and freed.
  u32 instance = lists->instances;
  lists->instances = 0;
  for (u32 walked = 0; instance != 0 && walked < kMaxChainObjects; ++walked) {
    const u32 next = Load<u32>(instance + kObjectNext);
    RenderInstance::ReleaseResources(instance);
    FreeMemory(instance);
    instance = next;
  }
}
void ObjectLists::DrawAll(ObjectLists*) { tol::system::CallLog::Record("ObjectLists::DrawAll"); }
void ObjectLists::DrawAllSimple(ObjectLists*) { tol::system::CallLog::Record("ObjectLists::DrawAllSimple"); }
void ObjectChain::UpdateEnabled(ObjectLists*) { tol::system::CallLog::Record("ObjectChain::UpdateEnabled"); }

u32 ObjectChain::Remove(u32 head, u32 element) {
  if (element == 0) {
    return 0;
  }
  u32 link = head;
  u32 walked = 0;
  for (u32 o = Load<u32>(link); o != 0 && walked < kMaxChainObjects; o = Load<u32>(link), ++walked) {
    if (o == element) {
      Store<u32>(link, Load<u32>(element + kObjectNext));
      Store<u32>(element + kObjectNext, 0);
      return element;
    }
    link = o + kObjectNext;
  }
  return 0;
}

void ObjectChain::ForEachCallSlot4(ObjectLists* lists, u32 vector) {
  u32 walked = 0;
  // Neighbours in a chain mostly share a class: the slot's function is
  // looked up again only where the slot's address changes.
  u32 resolved_target = 0;
  PPCFunc* resolved = nullptr;
  for (u32 o = lists->models; o != 0 && walked < kMaxChainObjects; ++walked) {
    const u32 next = Load<u32>(o + kObjectNext);
    const u32 target = Load<u32>(Load<u32>(o) + 4);
    if (resolved == nullptr || target != resolved_target) {
      resolved = tol::runtime::LookupFunction(target);
      resolved_target = target;
    }
    // The per-frame update takes a flag before the vector; the walk passes 0.
    tol::abi::GuestCallResolved<void>(resolved, target, o, 0u, vector);
    o = next;
  }
}

ObjectLists& GlobalObjectLists() { return g_global_object_lists.get(); }

// guest 0x824DE950: the image's data holds the empty lists already.
void RegisterGameObjectListsTeardown() { RegisterExitRoutine(0x824E2370); }
GUEST_FUNCTION(0x824DE950, RegisterGameObjectListsTeardown);

// guest 0x824E2370
void DestroyGameObjectLists() { ObjectLists::DestroyAll(&GlobalObjectLists()); }
GUEST_FUNCTION(0x824E2370, DestroyGameObjectLists);

namespace {
const StaticInitialiserRegistrar g_game_lists_init(0x824DE950, &RegisterGameObjectListsTeardown);
}  // namespace

u32 ObjectLists::AddInstance(ObjectLists* lists, u32 library, u32 identifier, u32 /*flag*/) {
  tol::system::CallLog::Record("ObjectLists::AddInstance");
  if (library == 0) {
    return 0;
  }
  const u32 node = NodeList::FindByNameHash(library, identifier);
  if (node == 0) {
    return 0;
  }
  const u32 instance = AllocateMemory(kRenderObjectSize);
  if (instance == 0) {
    return 0;
  }
  RenderInstance::Construct(instance);
  Store<u32>(instance + kRenderInstanceDefinitionOffset, Load<u32>(node + NodeList::kItemBoundRecordOffset));
  Store<u32>(instance + kObjectNext, lists->instances);
  lists->instances = instance;
  return instance;
}
