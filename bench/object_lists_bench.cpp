// One frame of four object lists of 2000 enabled models each: the per-frame
// update of the enabled models and the full draw walk, every model's update
// slot an empty registered function, against a host loop over a std::vector
// of the same 8000 models, list by list: each shown model's update through
// its class's table, then the draw's tests of each. Goal: a ratio of at
// least 0.6.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/world/objects/model_object.h"
#include "port/generated/default/port_addresses.h"

namespace {

constexpr u32 kLists = 4;
constexpr u32 kModelsPerList = 2000;

void EmptySlot(u32 /*model*/) {}
GUEST_FUNCTION(orv::addr::kBenchObjectListsEmptySlot, EmptySlot);

struct ListsWorld {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  u32 lists = 0;

  ListsWorld() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench object lists");
    InitGlobalAllocators();
    const u32 table = AllocateMemory(4 * model_slot::kCount);
    for (u32 slot = 0; slot < model_slot::kCount; ++slot) {
      Store<u32>(table + 4 * slot, orv::addr::kBenchObjectListsEmptySlot);
    }
    lists = AllocateMemory(kLists * sizeof(ObjectLists));
    for (u32 l = 0; l < kLists; ++l) {
      ObjectLists& record = *Translate<ObjectLists>(lists + l * sizeof(ObjectLists));
      ObjectLists::Init(&record);
      for (u32 i = 0; i < kModelsPerList; ++i) {
        const u32 model = AllocateMemory(sizeof(ModelObject));
        tol::memory::Fill(model, 0, sizeof(ModelObject));
        ModelObject& m = ModelObject::At(model);
        m.classTable = table;
        m.flags = model_flag::kShown;
        ObjectChain::PushFront(record.modelsHead(), model);
      }
    }
  }
  ObjectLists* List(u32 l) const { return Translate<ObjectLists>(lists + l * sizeof(ObjectLists)); }
};

void ObjectListsFrame4x2000(benchmark::State& state) {
  ListsWorld world;
  for (auto _ : state) {
    for (u32 l = 0; l < kLists; ++l) {
      ObjectChain::UpdateEnabled(world.List(l));
      ObjectLists::DrawAll(world.List(l));
    }
  }
  state.SetItemsProcessed(state.iterations() * kLists * kModelsPerList);
}

// The host models are records of the game model's size and make the tests
// the guest walks make on each: the update walk calls a shown model's update
// through its class's table, the draw walk asks whether a shown model's
// instances are drawn (no animator vetoes, none has an instance).
struct HostInstance {
  HostInstance* next = nullptr;
};
struct HostAnimator {
  virtual ~HostAnimator() = default;
  virtual u32 DrawVeto() = 0;
};
struct HostObject {
  virtual ~HostObject() = default;
  virtual void Update() = 0;
  u32 flags = model_flag::kShown;
  HostInstance* firstInstance = nullptr;
  HostAnimator* component = nullptr;
  f32 transforms[56] = {};  // pivot, scale, positions, rotations, world rows
};
static_assert(sizeof(HostObject) >= sizeof(ModelObject));
// Two final classes, the second made only on a condition the compiler cannot
// see through: with one class alone it knows every target, calls the bodies
// directly and the reference loop times no virtual call at all.
template <int kKind>
struct EmptyObject final : HostObject {
  void Update() override { benchmark::ClobberMemory(); }
};

[[gnu::noinline]] void PrepareHostInstance(HostInstance* instance) { benchmark::DoNotOptimize(instance); }

void DrawHostObject(const HostObject& o) {
  if ((o.flags & model_flag::kShown) == 0) {
    return;
  }
  if (o.component != nullptr && (o.flags & model_flag::kNoDrawVeto) == 0 && (o.component->DrawVeto() & 0xFF) == 1) {
    return;
  }
  for (HostInstance* instance = o.firstInstance; instance != nullptr; instance = instance->next) {
    PrepareHostInstance(instance);
  }
}

void HostVirtualLoop8000(benchmark::State& state) {
  bool other_kind = false;
  benchmark::DoNotOptimize(other_kind);
  std::vector<std::unique_ptr<HostObject>> objects;
  for (u32 i = 0; i < kLists * kModelsPerList; ++i) {
    if (other_kind) {
      objects.push_back(std::make_unique<EmptyObject<1>>());
    } else {
      objects.push_back(std::make_unique<EmptyObject<0>>());
    }
  }
  for (auto _ : state) {
    for (u32 l = 0; l < kLists; ++l) {
      const auto first = objects.begin() + l * kModelsPerList;
      for (auto o = first; o != first + kModelsPerList; ++o) {
        if (((*o)->flags & model_flag::kShown) != 0) {
          (*o)->Update();
        }
      }
      for (auto o = first; o != first + kModelsPerList; ++o) {
        DrawHostObject(**o);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kLists * kModelsPerList);
}

}  // namespace

BENCHMARK(ObjectListsFrame4x2000);
BENCHMARK(HostVirtualLoop8000);
static const BenchRatio kObjectListsRatio("ObjectListsFrame4x2000", "HostVirtualLoop8000");
