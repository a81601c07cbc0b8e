// A render item pool's sort of 1,000 items by key and eye distance, in
// guest memory, against std::stable_sort of host (key, depth) records with
// the same order. Each frame lists the items afresh in the order they were
// added, and the eye moves round the scene between frames, so every frame
// measures new distances: both sides measure each item from the eye and
// sort.
//
// The camera view pass over 1,000 mesh-batch items of two views (runs of
// 50) against a plain host loop over host copies of the items that makes
// the same calls: the view switch with its light recomputation, the
// context's apply, the depth-test state, the world matrix and the batch's
// draw. The items' objects move between frames: each frame first stores
// every item's new place into its matrix (both sides), and the views'
// lights move. Goal: a ratio of at least 0.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/camera/camera.h"
#include "port/game/render/camera/render_item_pool.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/renderer/transform_cache.h"

namespace {

constexpr u32 kItems = 1000;
constexpr u32 kPool = 0x40480000;
constexpr u32 kArray = kPool + 64;
// The eye's round: a circle about the items in this many frames.
constexpr u32 kEyeFrames = 240;

struct HostItem {
  u32 key;
  f32 position[4];  // the matrix's translation row
  f32 depth;
};

// The eye of a frame.
std::array<f32, 4> Eye(u32 frame) {
  const f32 angle = 6.2831853f * static_cast<f32>(frame % kEyeFrames) / kEyeFrames;
  return {10.0f + 15.0f * std::cos(angle), 15.0f * std::sin(angle), 3.0f, 1.0f};
}

struct Setup {
  tol::memory::GuestMemory memory;
  std::vector<HostItem> items;
  Setup() {
    tol::memory::SetCurrent(&memory);
    std::mt19937 random(5);
    for (u32 n = 0; n < kItems; ++n) {
      const f32 x = static_cast<f32>(random() % 2000) * 0.01f;
      const f32 y = static_cast<f32>(random() % 2000) * 0.01f - 10.0f;
      items.push_back({static_cast<u32>(random() % 8), {x, y, 0.0f, 1.0f}, 0.0f});
      const u32 item = kArray + n * kRenderItemSize;
      for (u32 i = 0; i < 16; ++i) Store<f32>(item + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
      Store<f32>(item + 48, x);
      Store<f32>(item + 52, y);
      Store<u32>(item + offsetof(RenderItem, sortKey), items.back().key);
      Store<u32>(item + offsetof(RenderItem, meshBatch), 0);
    }
  }
  // The list as a frame's adds leave it: in array order.
  void Relink() const {
    RenderItemPool& p = *Translate<RenderItemPool>(kPool);
    p.head = kArray;
    p.tail = kArray + (kItems - 1) * kRenderItemSize;
    p.third = kItems;
    p.used = kItems;
    p.capacity = kItems;
    p.items = kArray;
    for (u32 n = 0; n < kItems; ++n) {
      RenderItem& item = *Translate<RenderItem>(kArray + n * kRenderItemSize);
      item.previous = n == 0 ? 0u : kArray + (n - 1) * kRenderItemSize;
      item.next = n + 1 == kItems ? 0u : kArray + (n + 1) * kRenderItemSize;
    }
  }
};

Setup& Get() {
  static Setup s;
  tol::memory::SetCurrent(&s.memory);
  return s;
}

void RenderItemPoolSortGuest(benchmark::State& state) {
  const Setup& s = Get();
  u32 frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.Relink();
    state.ResumeTiming();
    const std::array<f32, 4> eye = Eye(frame++);
    RenderItemPool::Sort(kPool, eye.data());
    benchmark::DoNotOptimize(Translate<RenderItemPool>(kPool)->head.value());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void RenderItemPoolSortHostReference(benchmark::State& state) {
  const Setup& s = Get();
  std::vector<HostItem> items;
  u32 frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    items = s.items;
    state.ResumeTiming();
    const std::array<f32, 4> eye = Eye(frame++);
    for (HostItem& i : items) {
      f32 d[4];
      for (u32 c = 0; c < 4; ++c) d[c] = i.position[c] - eye[c];
      i.depth = ((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]) + d[3] * d[3];
    }
    std::stable_sort(items.begin(), items.end(), [](const HostItem& a, const HostItem& b) {
      return a.key > b.key || (a.key == b.key && a.depth < b.depth);
    });
    benchmark::DoNotOptimize(items.data());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

const BenchRatio kSortRatio("RenderItemPoolSortGuest", "RenderItemPoolSortHostReference");

constexpr u32 kPassArea = 0x40000000;
constexpr u32 kRun = 50;

struct HostPassItem {
  std::array<f32, 16> matrix;
  u32 view;
  u32 context;
  u32 value;
  u32 owner;
  u32 batch;
};

struct PassSetup {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  u32 pool = kPassArea;
  u32 views[2] = {};
  u32 batch = 0;
  u32 owner = 0;
  std::vector<HostPassItem> host;

  PassSetup() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    InitGlobalAllocators();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench");
    const u32 params = kPassArea + 0x100;
    auto* p = Translate<GpuPresentParameters>(params);
    *p = GpuPresentParameters{};
    p->backBufferWidth = 1280;
    p->backBufferHeight = 720;
    GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(kPassArea + 0xF0));
    DrawDevice() = Load<u32>(kPassArea + 0xF0);
    SharedEffect() = DefaultRenderContext();
    batch = kPassArea + 0x400;
    owner = kPassArea + 0x600;
    RenderInstance::At(owner).mark = 1;
    for (u32 v = 0; v < 2; ++v) {
      views[v] = RenderView::FindOrCreate(0x100 + v);
      RenderView& view = *Translate<RenderView>(views[v]);
      const u32 light = kPassArea + 0x800 + 0x80 * v;
      for (u32 i = 0; i < 4; ++i) Store<f32>(light + 52 + 4 * i, 1.0f);
      view.entries[0].record = light;
      view.entries[0].instance = owner;
      view.entryCount = 1;
    }
    RenderItemPool::Init(pool, kItems);
    for (u32 n = 0; n < kItems; ++n) {
      Store<u32>(kCurrentRenderView, views[(n / kRun) % 2]);
      RenderItemPool::AddVariant2(pool, batch, IdentityMatrix());
      RenderItem& item = *Translate<RenderItem>(Translate<RenderItemPool>(pool)->tail);
      item.drawnInstance = owner;
      item.matrix[12] = static_cast<f32>(n);
      HostPassItem h{};
      for (u32 i = 0; i < 16; ++i) h.matrix[i] = item.matrix[i];
      h.view = item.view;
      h.context = item.context;
      h.value = item.sortValue;
      h.owner = owner;
      h.batch = batch;
      host.push_back(h);
    }
    Store<u32>(kCurrentRenderView, views[0]);
  }
};

PassSetup& GetPass() {
  static PassSetup s;
  tol::memory::SetCurrent(&s.memory);
  return s;
}

// An item's place in frame f: it sways along x about where it was added.
f32 ItemX(u32 n, u32 f) { return static_cast<f32>(n) + 0.5f * std::sin(0.1f * static_cast<f32>(f + n)); }
// A view's light in frame f.
f32 LightLevel(u32 v, u32 f) { return 0.5f + 0.5f * std::cos(0.05f * static_cast<f32>(f + 7 * v)); }

void RenderCameraViewPassGuest(benchmark::State& state) {
  PassSetup& s = GetPass();
  u32 frame = 0;
  for (auto _ : state) {
    RenderItemPool& pool = *Translate<RenderItemPool>(s.pool);
    for (u32 n = 0; n < kItems; ++n) {
      Translate<RenderItem>(pool.items + n * kRenderItemSize)->matrix[12] = ItemX(n, frame);
    }
    for (u32 v = 0; v < 2; ++v) {
      Store<f32>(Translate<RenderView>(s.views[v])->entries[0].record + 52, LightLevel(v, frame));
    }
    ++frame;
    RenderCameraViewPass(s.pool);
    benchmark::DoNotOptimize(GlobalTransformCache().world.m[12].value());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void RenderCameraViewPassHostReference(benchmark::State& state) {
  PassSetup& s = GetPass();
  const u32 device = DrawDevice();
  std::vector<HostPassItem> items = s.host;
  u32 frame = 0;
  for (auto _ : state) {
    // The same moves as the guest's: into the host copies, and the views'
    // lights, which live in guest memory for the view's recomputation.
    for (u32 n = 0; n < kItems; ++n) {
      items[n].matrix[12] = ItemX(n, frame);
    }
    for (u32 v = 0; v < 2; ++v) {
      Store<f32>(Translate<RenderView>(s.views[v])->entries[0].record + 52, LightLevel(v, frame));
    }
    ++frame;
    u32 current = CurrentRenderView();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (it->view != current) {
        current = it->view;
        RenderView::UpdateCameraData(current);
      }
      GuestVirtualCall<void>(it->context, 12, it->value);
      GpuSetDepthTestEnable(device, RenderInstance::At(it->owner).mark != 0 ? 1u : 0u);
      TransformCache& cache = GlobalTransformCache();
      for (u32 i = 0; i < 16; ++i) cache.world.m[i] = it->matrix[i];
      MeshBatch::Draw(it->batch);
    }
    if (current != CurrentRenderView()) {
      RenderView::UpdateCameraData(CurrentRenderView());
    }
    benchmark::DoNotOptimize(GlobalTransformCache().world.m[12].value());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

const BenchRatio kPassRatio("RenderCameraViewPassGuest", "RenderCameraViewPassHostReference");

}  // namespace

BENCHMARK(RenderItemPoolSortGuest);
BENCHMARK(RenderItemPoolSortHostReference);
BENCHMARK(RenderCameraViewPassGuest);
BENCHMARK(RenderCameraViewPassHostReference);
