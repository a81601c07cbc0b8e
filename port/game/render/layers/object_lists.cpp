#include "port/game/render/layers/object_lists.h"

#include "kit/core/function_table.h"
#include "kit/core/guest_abi.h"
#include "kit/core/guest_call_inline.h"
#include "kit/system/call_log.h"
#include "port/game/core/frame_state/pause_flags.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/instance/draw_node_children.h"
#include "port/game/render/instance/model_record.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/node_layers.h"
#include "port/game/render/layers/object_chain_next.h"
#include "port/generated/default/port_addresses.h"

namespace {

const GuestGlobal<ObjectLists> g_global_object_lists(kGameObjectLists);
GuestGlobal<DeferredModels> g_deferred_models("DeferredModels");

// Models and render instances link to the next one at +40.
constexpr u32 kNext = kRenderInstanceNextOffset;
// A model's first operation destroys it, freeing it with argument 1; its
// second takes a flag and a vector; its fourth is the per-frame update.
constexpr u32 kDestroySlot = 0x00;
constexpr u32 kVectorSlot = 0x04;
constexpr u32 kUpdateSlot = 0x0C;

bool IsFramePaused() {
  const PauseFlags& p = FramePauseFlags();
  return p.a != 0 || p.b != 0 || p.c != 0;
}

// The heaps mostly place a chain's neighbours at one stride: the link word
// that far ahead on that stride is asked for now, so that the chase finds
// it near when it gets there. Only a hint; a wrong guess costs nothing else
// (and guest 0's place never moves, so the base stays in its register).
constexpr u32 kLinksAhead = 5;
[[gnu::always_inline]] inline void PrefetchLinkAhead(u32 element, u32 next) {
  const u32 guess = next + kLinksAhead * (next - element) + kNext;
  __builtin_prefetch(tol::memory::TranslateRaw(0) + guess);
}

// Calls `visit` on every element of the chain starting at `first`, reading
// each element's next word before the call. Visits are inlined (the walks'
// lambdas are always inlined), once for each range.
template <typename Visit>
void Walk(u32 first, Visit&& visit) {
  // The heaps place the elements below the high range: there one test of
  // the element's address serves every read of its first words, which the
  // compiler then makes without a range test of their own.
  constexpr u32 kLowElements = tol::layout::kHighRangeStart - 64;
  u32 o = first;
  for (u32 left = ObjectChain::kMaxLinks; o != 0 && left != 0; --left) {
    const u32 element = o;
    if (element < kLowElements) [[likely]] {
      o = ObjectChain::NextOfLow(element);
      PrefetchLinkAhead(element, o);
      visit(element);
    } else {
      o = ObjectChain::NextOf(element);
      PrefetchLinkAhead(element, o);
      visit(element);
    }
  }
}

// The cameras attached to the instance, each given the vector; the count
// is read again after every call, since a camera may change it.
[[gnu::always_inline]] inline void BroadcastToCameras(u32 instance, u32 vector) {
  if (instance == 0) {
    return;
  }
  for (u32 i = 0;; ++i) {
    // The table first: most instances have none, and it lies beside the
    // definition word, while the count is a read into the definition. Each
    // test only ends the walk, so their order changes nothing else.
    const u32 table = Load<u32>(instance + kRenderInstanceAttachmentTableOffset);
    if (table == 0) {
      return;
    }
    const u32 definition = Load<u32>(instance + kRenderInstanceDefinitionOffset);
    if (definition == 0 || i >= Load<u32>(definition + kDefinitionAttachmentCountOffset)) {
      return;
    }
    if (const u32 camera = Load<u32>(table + 4 * i); camera != 0) {
      tol::abi::GuestVirtualCallInline<void>(camera, kAttachmentVectorSlot, vector);
    }
  }
}

// A released instance must not stay a layer view's camera instance.
void ForgetLayerCamera(u32 instance) {
  for (u32 layer = 0; layer < NodeLayers::kCount; ++layer) {
    if (LayerView& view = NodeLayers::View(layer); view.cameraInstance == instance) {
      view.cameraInstance = 0;
    }
  }
}

void ReleaseInstance(u32 instance) {
  ForgetLayerCamera(instance);
  RenderInstance::ReleaseResources(instance);
  FreeMemory(instance);
}

}  // namespace

u32 ObjectChain::PushFront(u32 head, u32 element) {
  Store<u32>(element + kNext, Load<u32>(head));
  Store<u32>(head, element);
  return element;
}

u32 ObjectChain::Remove(u32 head, u32 element) {
  if (element == 0) {
    return 0;
  }
  u32 link = head;
  u32 walked = 0;
  for (u32 o = Load<u32>(link); o != 0 && walked < kMaxLinks; o = Load<u32>(link), ++walked) {
    if (o == element) {
      Store<u32>(link, Load<u32>(element + kNext));
      Store<u32>(element + kNext, 0);
      return element;
    }
    link = o + kNext;
  }
  return 0;
}

void ObjectChain::RemoveAndDelete(u32 head, u32 element) {
  if (Remove(head, element) != 0) {
    GuestVirtualCall<u32>(element, kDestroySlot, 1u);
  }
}

void ObjectChain::RemoveDeferred(u32 head, u32 model) {
  Remove(head, model);
  DeferredModels& table = DeferredModelTable();
  const u32 row = table.row % DeferredModels::kRows;
  const u32 count = table.counts[row];
  if (count >= DeferredModels::kRowSize) {
    // Nothing empties the rows: a full row keeps its entries and drops the
    // model, which stays alive like the stored ones.
    static bool logged = false;
    if (!logged) {
      logged = true;
      TOL_LOG_WARN(GetCoreLogCategory(), "deferred model row {} is full; model {:08X} is not kept", row, model);
    }
    return;
  }
  table.rows[row][count] = model;
  table.counts[row] = count + 1;
}

void ObjectChain::UpdateEnabled(u32 head) {
  tol::system::CallLog::Record("ObjectChain::UpdateEnabled");
  tol::runtime::WalkLookups lookups;
  Walk(
      Load<u32>(head), [&](u32 model) __attribute__((always_inline)) {
        if ((ModelRecord::At(model).flags & model_flag::kShown) == 0) {
          return;
        }
        tol::abi::GuestVirtualCallInWalk<void>(lookups, model, kUpdateSlot);
      });
}

void ObjectLists::Init(ObjectLists* lists) {
  lists->models = 0;
  lists->replacement = 0;
  lists->instances = 0;
}

void ObjectLists::DestroyAll(ObjectLists* lists) {
  tol::system::CallLog::Record("ObjectLists::DestroyAll");
  if (const u32 replacement = lists->replacement; replacement != 0) {
    // The replacement may hold the same models as the chain it replaces:
    // that chain is dropped, not destroyed, so nothing dies twice.
    if (lists->models != 0u) {
      TOL_LOG_WARN(GetCoreLogCategory(), "object lists {:08X}: models {:08X} dropped for their replacement {:08X}",
                   lists->address(), u32{lists->models}, replacement);
    }
    lists->models = replacement;
    lists->replacement = 0;
  }
  const u32 models = lists->models;
  lists->models = 0;
  Walk(
      models, [](u32 model) __attribute__((always_inline)) { GuestVirtualCall<u32>(model, kDestroySlot, 1u); });
  const u32 instances = lists->instances;
  lists->instances = 0;
  Walk(instances, ReleaseInstance);
}

void ObjectLists::PushInstance(ObjectLists* lists, u32 instance) {
  ObjectChain::PushFront(lists->instancesHead(), instance);
}

u32 ObjectLists::RemoveInstance(ObjectLists* lists, u32 instance) {
  return ObjectChain::Remove(lists->instancesHead(), instance);
}

void ObjectLists::DestroyInstance(ObjectLists* lists, u32 instance) {
  if (RemoveInstance(lists, instance) != 0) {
    ReleaseInstance(instance);
  }
}

void ObjectLists::BroadcastVector(ObjectLists* lists, u32 vector) {
  tol::runtime::WalkLookups lookups;
  PPCFunc* const model_entry = ModelVectorEntryHook()();
  const LayerHook<void(u32, u32, u32)>& model_body = ModelVectorBodyHook();
  Walk(
      lists->models, [&](u32 model) __attribute__((always_inline)) {
        const u32 target = Load<u32>(Load<u32>(model) + kVectorSlot);
        PPCFunc* const resolved = lookups.Resolve(target);
        if (model_entry != nullptr && resolved == model_entry) {
          // The model class's own operation, without the register record: most
          // models of a list are hidden, and for a hidden one it does nothing
          // but record the call.
          if ((ModelRecord::At(model).flags & model_flag::kShown) != 0 || tol::system::CallLog::recording()) {
            model_body(model, 0u, vector);
          }
        } else {
          tol::abi::GuestCallResolvedInline<void>(resolved, target, model, 0u, vector);
        }
        BroadcastToCameras(ModelRecord::At(model).firstInstance, vector);
      });
  Walk(
      lists->instances, [vector](u32 instance) __attribute__((always_inline)) {
        if (!IsFramePaused()) {
          RenderInstance::UpdateEmitters(instance);
        }
        BroadcastToCameras(instance, vector);
      });
}

void ObjectLists::DrawAll(ObjectLists* lists) {
  tol::system::CallLog::Record("ObjectLists::DrawAll");
  // Only a test records, and it starts its recording before the frame: the
  // test is made once for the walk.
  if (tol::system::CallLog::recording()) [[unlikely]] {
    Walk(lists->models, DrawNodeChildrenInline<true>);
  } else {
    Walk(
        lists->models, [](u32 model) __attribute__((always_inline)) { DrawNodeChildrenInline<false>(model); });
  }
  Walk(lists->instances, RenderInstance::PrepareFrame);
}

void ObjectLists::DrawAllSimple(ObjectLists* lists) {
  tol::system::CallLog::Record("ObjectLists::DrawAllSimple");
  Walk(lists->models, DrawNodeChildrenSimple);
  Walk(
      lists->instances, [](u32 instance) __attribute__((always_inline)) {
        const RenderInstance& r = RenderInstance::At(instance);
        CurrentDrawObject() = instance;
        SceneNode::DrawSimple(r.definition, r.localMatrices, r.rotationScale);
        CurrentDrawObject() = 0;
      });
}

LayerHook<PPCFunc*()>& ModelVectorEntryHook() {
  static LayerHook<PPCFunc*()> hook;
  return hook;
}

LayerHook<void(u32, u32, u32)>& ModelVectorBodyHook() {
  static LayerHook<void(u32, u32, u32)> hook;
  return hook;
}

DeferredModels& DeferredModelTable() { return g_deferred_models.get(); }

ObjectLists& GlobalObjectLists() { return g_global_object_lists.get(); }

// guest 0x824DE950: the image's data holds the empty lists already.
void RegisterGameObjectListsTeardown() { RegisterExitRoutine(0x824E2370); }
GUEST_FUNCTION(0x824DE950, RegisterGameObjectListsTeardown);

// guest 0x824E2370
void DestroyGameObjectLists() { ObjectLists::DestroyAll(&GlobalObjectLists()); }
GUEST_FUNCTION(0x824E2370, DestroyGameObjectLists);

void UpdateMainObjectList() { ObjectChain::UpdateEnabled(&GlobalObjectLists()); }
GUEST_FUNCTION(orv::addr::kUpdateMainObjectList, UpdateMainObjectList);

namespace {
const StaticInitialiserRegistrar g_game_lists_init(0x824DE950, &RegisterGameObjectListsTeardown);
}  // namespace
