// A render item pool's sort of 1,000 items by key and eye distance, in
// guest memory, against std::stable_sort of host (key, depth) records with
// the same order. Each round starts from the same shuffled list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "port/game/render/camera/render_item_pool.h"

namespace {

constexpr u32 kItems = 1000;
constexpr u32 kPool = 0x40480000;
constexpr u32 kArray = kPool + 64;

struct HostItem {
  u32 key;
  f32 depth;
};

struct Setup {
  tol::memory::GuestMemory memory;
  std::vector<HostItem> items;
  Setup() {
    tol::memory::SetCurrent(&memory);
    std::mt19937 random(5);
    for (u32 n = 0; n < kItems; ++n) {
      const f32 x = static_cast<f32>(random() % 2000) * 0.01f;
      items.push_back({static_cast<u32>(random() % 8), x * x});
      const u32 item = kArray + n * kRenderItemSize;
      for (u32 i = 0; i < 16; ++i) Store<f32>(item + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
      Store<f32>(item + 48, x);
      Store<u32>(item + offsetof(RenderItem, sortKey), items.back().key);
      Store<u32>(item + offsetof(RenderItem, meshBatch), 0);
    }
  }
  // The list back in array order.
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
  const f32 eye[4] = {0, 0, 0, 1};
  for (auto _ : state) {
    state.PauseTiming();
    s.Relink();
    state.ResumeTiming();
    RenderItemPool::Sort(kPool, eye);
    benchmark::DoNotOptimize(Translate<RenderItemPool>(kPool)->head.value());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void RenderItemPoolSortHostReference(benchmark::State& state) {
  const Setup& s = Get();
  std::vector<HostItem> items;
  for (auto _ : state) {
    state.PauseTiming();
    items = s.items;
    state.ResumeTiming();
    std::stable_sort(items.begin(), items.end(), [](const HostItem& a, const HostItem& b) {
      return a.key > b.key || (a.key == b.key && a.depth < b.depth);
    });
    benchmark::DoNotOptimize(items.data());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

const BenchRatio kSortRatio("RenderItemPoolSortGuest", "RenderItemPoolSortHostReference");

}  // namespace

BENCHMARK(RenderItemPoolSortGuest);
BENCHMARK(RenderItemPoolSortHostReference);
