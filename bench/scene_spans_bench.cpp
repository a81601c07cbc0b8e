// The scene's section index, rebuilt after loading and after every added
// object: 126 sections over a chain of 2,000 objects, the single pass the
// scene uses against the game's walk of the chain for each section.
#include <benchmark/benchmark.h>

#include <array>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_object.h"

namespace {

constexpr u32 kObjects = 0x40300000;
constexpr u32 kObjectCount = 2000;
constexpr s32 kSections = kSceneMaxSections;

struct SpanSetup {
  tol::memory::GuestMemory memory;

  SpanSetup() {
    tol::memory::SetCurrent(&memory);
    // Ascending sections, about sixteen objects each, as a loaded track.
    for (u32 i = 0; i < kObjectCount; ++i) {
      SceneObject& o = SceneObject::At(Object(i));
      o.firstCell = static_cast<u8>(i * kSections / kObjectCount);
      o.next = i + 1 < kObjectCount ? Object(i + 1) : 0u;
      o.previous = i > 0 ? Object(i - 1) : 0u;
    }
  }
  static u32 Object(u32 i) { return kObjects + i * sizeof(SceneObject); }
};

SpanSetup& Setup() {
  static SpanSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

template <void (*Fill)(SectionSpan*, s32, u32, u32)>
void RebuildSpans(benchmark::State& state) {
  Setup();
  std::array<SectionSpan, kSceneSectionSpans> spans{};
  for (auto _ : state) {
    spans = {};
    Fill(spans.data(), kSections, kObjects, scene_spans::kChainANext);
    benchmark::DoNotOptimize(spans.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void SceneSpansOnePass(benchmark::State& state) { RebuildSpans<scene_spans::Fill>(state); }
void SceneSpansPerSection(benchmark::State& state) { RebuildSpans<scene_spans::FillBySection>(state); }

}  // namespace

BENCHMARK(SceneSpansOnePass);
BENCHMARK(SceneSpansPerSection);

// Goal: above 1.0, or the scene keeps the per-section walk.
static const BenchRatio kSceneSpansRatio("SceneSpansOnePass", "SceneSpansPerSection");
