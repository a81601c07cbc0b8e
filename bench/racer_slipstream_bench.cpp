// The slipstream test at its worst: a human racer behind nine racers of
// full trails, no sample inside its window, so every sample is compared.
// Against the same scan over a plain host array of the samples.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"

namespace {

constexpr u32 kScene = 0x40300000;
constexpr u32 kTuning = 0x40310000;
constexpr u32 kRacers = 0x40320000;
constexpr u32 kOthers = kSceneSlotCount - 1;
constexpr f32 kDistance = 2.0f;

struct SlipstreamSetup {
  tol::memory::GuestMemory memory;
  std::vector<std::array<f32, 2>> host;

  SlipstreamSetup() {
    tol::memory::SetCurrent(&memory);
    Store<f32>(kTuning + 0x34, kDistance);
    Scene& s = Scene::At(kScene);
    for (u32 slot = 0; slot < kSceneSlotCount; ++slot) {
      const u32 racer = Slot(slot);
      Racer::At(racer).base.scene = kScene;
      Racer::At(racer).tuning = kTuning;
      Racer::At(racer).base.x = 100.0f + static_cast<f32>(slot);
      Racer::At(racer).trailLength = static_cast<s32>(kRacerTrailSamples);
      s.slots[slot] = racer;
    }
    // The tested racer in slot 0 is player one, at y 0; the trails lie far
    // to its side.
    Racer::At(Slot(0)).playerNumber = 1;
    Racer::At(Slot(0)).base.x = 0.0f;
    for (u32 slot = 1; slot < kSceneSlotCount; ++slot) {
      Racer& r = Racer::At(Slot(slot));
      for (u32 j = 0; j < kRacerTrailSamples; ++j) {
        r.trail[j][0] = static_cast<f32>(j) * 0.5f;
        r.trail[j][1] = 50.0f;
        host.push_back({static_cast<f32>(j) * 0.5f, 50.0f});
      }
    }
  }
  static u32 Slot(u32 slot) { return kRacers + slot * 0x1000; }
};

SlipstreamSetup& Setup() {
  static SlipstreamSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void RacerSlipstreamScan(benchmark::State& state) {
  Setup();
  const u32 racer = SlipstreamSetup::Slot(0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Racer::CheckSlipstream(racer));
  }
  state.SetItemsProcessed(state.iterations() * kOthers * kRacerTrailSamples);
}

void HostSlipstreamScan(benchmark::State& state) {
  const SlipstreamSetup& setup = Setup();
  const f32 x = 0.0f;
  const f32 y = 0.0f;
  for (auto _ : state) {
    u32 in = 0;
    for (const auto& sample : setup.host) {
      const f32 dx = sample[0] - x;
      const f32 dy = sample[1] - y;
      const f32 side = dy >= 0.0f ? dy : -dy;
      if (dx > 0.0f && dx < kDistance && side < kDistance) {
        in = 1;
        break;
      }
    }
    benchmark::DoNotOptimize(in);
  }
  state.SetItemsProcessed(state.iterations() * kOthers * kRacerTrailSamples);
}

}  // namespace

BENCHMARK(RacerSlipstreamScan);
BENCHMARK(HostSlipstreamScan);

// Goal: above 0.5; the guest scan pays a byte swap per float and nothing
// more (0.7 when it was written).
static const BenchRatio kRacerSlipstreamRatio("RacerSlipstreamScan", "HostSlipstreamScan");
