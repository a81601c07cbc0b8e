// The 3-D update of 128 positioned voices (the engine's 3-D calculation
// with its Doppler step, the listener-space distance, the rolloff, the
// output matrix and both sends handed to each engine voice under its lock)
// against a host loop that computes the same levels for the same voices on
// host data: the same 3-D calculation and Doppler step, distance, rolloff,
// matrix and sends, built with fused multiply-add as the update is. The
// voices and the listener move between frames (voice_3d_scene.h); each
// frame stores its moves first, on both sides.
#include <benchmark/benchmark.h>

#include "bench/ratio.h"
#include "bench/voice_3d_scene.h"

namespace {

using namespace voice_3d_scene;

void VoiceUpdate3D(benchmark::State& state) {
  GuestScene& scene = UseGuestScene();
  u32 frame = 0;
  for (auto _ : state) {
    scene.Move(frame++);
    for (u32 voice : scene.voices) {
      benchmark::DoNotOptimize(SoundVoice::Update3D(voice));
    }
  }
  state.SetItemsProcessed(state.iterations() * kVoices);
}

void HostLoopOfRolloffAndMatrix(benchmark::State& state) {
  HostScene host = ReadHostScene(UseGuestScene());
  HostLevels levels(host);
  u32 frame = 0;
  for (auto _ : state) {
    host.Move(frame++);
    HostUpdate(host, levels);
    benchmark::DoNotOptimize(levels.matrices.data());
    benchmark::DoNotOptimize(levels.sends[0].data());
    benchmark::DoNotOptimize(levels.sends[1].data());
    benchmark::DoNotOptimize(levels.doppler.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVoices);
}

}  // namespace

BENCHMARK(VoiceUpdate3D);
BENCHMARK(HostLoopOfRolloffAndMatrix);
const BenchRatio kVoiceUpdate3DRatio("VoiceUpdate3D", "HostLoopOfRolloffAndMatrix");
