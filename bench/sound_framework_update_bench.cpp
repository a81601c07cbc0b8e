// The sound framework's per-update step over the start-up's 2,200
// registered objects (each object's update through its class table, under
// the registry's lock class) against a host loop that calls every object of
// a host array of the same size through its class's table.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_service.h"
#include "testing/image_builder.h"

namespace {

constexpr u32 kObjects = 2200;

u32 g_updates = 0;
u32 CountUpdate(u32 /*object*/, u32 elapsed) {
  g_updates += elapsed;
  return 0;
}

struct FrameworkSetup {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  u32 service = 0;
  FrameworkSetup() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench framework update");
    InitGlobalAllocators();
    // The service's class over its record, without an engine.
    service = AllocateMemory(sizeof(SoundService));
    tol::memory::Fill(service, 0, sizeof(SoundService));
    ServiceObject::Construct(service);
    Store<u32>(service, SoundServiceClassTable());
    const u32 table = AllocateMemory(8);
    Store<u32>(table + framework_slot::kDestroy, 0);
    Store<u32>(table + framework_slot::kUpdate,
               orv::testing::ImageBuilder::Bind(tol::abi::GuestEntry<&CountUpdate>, "Bench object update"));
    IndexedList& list = Translate<ServiceObject>(service)->registered;
    PooledArray::Reserve(tol::memory::HostToGuest(&list), static_cast<s32>(kObjects));
    for (u32 i = 0; i < kObjects; ++i) {
      const u32 object = AllocateMemory(sizeof(NamedObject));
      NamedObject& o = *Translate<NamedObject>(object);
      o.classTable = table;
      o.typeNameId = 0;
      o.identifier = 0x1000 + i * 7;
      ObjectRegistry::InsertSorted(service, object);
    }
  }
  ~FrameworkSetup() {
    thread.reset();
    tol::memory::SetCurrent(nullptr);
  }
};

FrameworkSetup& UseFramework() {
  static FrameworkSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void SoundFrameworkUpdate(benchmark::State& state) {
  const u32 service = UseFramework().service;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ObjectRegistry::UpdateFramework(service, 16));
  }
  benchmark::DoNotOptimize(g_updates);
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// The host objects reach their update through their class's table, as the
// registry reaches each object's, and the update does what the guest one
// does. Two final classes, the second made only on a condition the compiler
// cannot see through: with one alone it would call the body directly.
struct HostObject {
  virtual ~HostObject() = default;
  virtual u32 Update(u32 elapsed) = 0;
  u32 typeNameId = 0;
  u32 identifier = 0;
};
u32 g_host_updates = 0;
template <int kKind>
struct CountingObject final : HostObject {
  u32 Update(u32 elapsed) override {
    g_host_updates += elapsed;
    return 0;
  }
};

void HostLoopOverObjects(benchmark::State& state) {
  bool other_kind = false;
  benchmark::DoNotOptimize(other_kind);
  std::vector<std::unique_ptr<HostObject>> objects;
  std::vector<HostObject*> array;
  for (u32 i = 0; i < kObjects; ++i) {
    if (other_kind) {
      objects.push_back(std::make_unique<CountingObject<1>>());
    } else {
      objects.push_back(std::make_unique<CountingObject<0>>());
    }
    objects.back()->identifier = 0x1000 + i * 7;
    array.push_back(objects.back().get());
  }
  for (auto _ : state) {
    u32 failure = 0;
    for (HostObject* o : array) {
      failure |= o->Update(16);
    }
    benchmark::DoNotOptimize(failure);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(g_host_updates);
  state.SetItemsProcessed(state.iterations() * kObjects);
}

}  // namespace

BENCHMARK(SoundFrameworkUpdate);
BENCHMARK(HostLoopOverObjects);
const BenchRatio kSoundFrameworkUpdateRatio("SoundFrameworkUpdate", "HostLoopOverObjects");
