// The particle hot paths: one frame of 30 emitters that keep 9000
// particles alive in the shared ring, against a plain host loop that ages,
// integrates and copies the same number of records; and the depth sort of
// 9000 particles against std::sort of (key, index) pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/system/engine/quaternion.h"
#include "testing/render_resource_builder.h"

namespace {

constexpr u32 kEmitters = 30;
constexpr u32 kPerEmitter = 300;

struct ParticleWorld {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  u32 instance = 0;
  std::vector<u32> emitters;
  u32 frame = 0;
  u32 sort_emitter = 0;
  u32 out = 0;
  std::vector<f32> host;  // 20 floats per host particle
  ParticleWorld() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench particles");
    InitGlobalAllocators();
    const u32 step = AllocateAligned(16, 16);
    for (u32 i = 0; i < 4; ++i) Store<f32>(step + 4 * i, 1.0f / 60.0f);
    ParticlePool::Create(step);
    orv::testing::RenderResourceBuilder b;
    orv::testing::RenderResourceBuilder::Node n;
    n.firstChild = 0xFFFF;
    n.nextSibling = 0xFFFF;
    b.AddNode(n);
    const std::vector<u8> bytes = b.Stored();
    const u32 block = AllocateMemory(static_cast<u32>(bytes.size()));
    tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
    RenderResource::FixupAfterLoad(block, block, block);
    instance = AllocateAligned(16, kRenderInstanceSize);
    for (u32 i = 0; i < kRenderInstanceSize; i += 4) Store<u32>(instance + i, 0);
    RenderInstance::InitFromDefinition(instance, block, 0, 0);
    // Lives far longer than the run, a rate that fills 300 in the first
    // frame, then only survivors.
    const u32 d = AllocateAligned(16, 256);
    for (u32 i = 0; i < 256; i += 4) Store<u32>(d + i, 0);
    ParticleEmitterDef& def = ParticleEmitterDef::At(d);
    def.speedMin = 1.0f;
    def.speedMax = 2.0f;
    def.lifetimeMin = 1.0e6f;
    def.lifetimeMax = 1.0e6f;
    def.maxCount = kPerEmitter;
    def.direction[1] = 1.0f;
    def.velocityFactor = 0.99f;
    def.velocityScale = 1.0f;
    def.referenceNode = -1;
    def.rate = std::bit_cast<u32>(kPerEmitter * 60.0f);
    for (u32 e = 0; e < kEmitters; ++e) {
      const u32 emitter = AllocateAligned(16, sizeof(ParticleEmitter));
      ParticleEmitter::Init(emitter, block, d, instance);
      emitters.push_back(emitter);
    }
    Frame();
    def.rate = 0;
    host.assign(20 * kEmitters * kPerEmitter, 0.5f);

    CameraBase& c = *Translate<CameraBase>(ViewSlots::kDefaultCamera);
    for (u32 i = 0; i < 4; ++i) {
      for (u32 j = 0; j < 4; ++j) c.view[i][j] = i == j ? 1.0f : 0.0f;
    }
    c.viewDirty = 0;
    c.projectionDirty = 0;
    sort_emitter = emitters[0];
    out = AllocateAligned(16, 2 * ParticlePool::kCapacity);
  }
  void Frame() {
    GetFrameCounters().frameCounter = frame++;
    const f32 dt = 1.0f / 60.0f;
    for (u32 e : emitters) ParticleEmitter::Update(e, GuestVector4{dt, dt, dt, dt});
    ParticlePool& pool = GlobalParticlePool();
    pool.freeCount = pool.freeCount + pool.returnedCount;
    pool.returnedCount = 0;
  }
};

ParticleWorld& World() {
  static ParticleWorld world;
  tol::memory::SetCurrent(&world.memory);
  return world;
}

void ParticleUpdateGuest(benchmark::State& state) {
  ParticleWorld& w = World();
  for (auto _ : state) {
    w.Frame();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEmitters * kPerEmitter);
}

// What a user would write: age, integrate and copy each host particle.
void ParticleUpdateHostLoop(benchmark::State& state) {
  ParticleWorld& w = World();
  std::vector<f32> next(w.host.size());
  const f32 dt = 1.0f / 60.0f;
  for (auto _ : state) {
    for (size_t p = 0; p < w.host.size(); p += 20) {
      const f32* in = &w.host[p];
      f32* o = &next[p];
      std::copy(in, in + 20, o);
      o[8] = in[8] - dt;
      o[18] = 1.0f - o[8] / in[9];
      for (u32 i = 0; i < 4; ++i) {
        o[i] = in[i] + dt * in[4 + i];
        o[4 + i] = in[4 + i] * 0.99f;
      }
    }
    std::swap(w.host, next);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEmitters * kPerEmitter);
}

void ParticleSortGuest(benchmark::State& state) {
  ParticleWorld& w = World();
  std::mt19937 random(7);
  std::uniform_real_distribution<f32> depth(-100.0f, 100.0f);
  for (u32 i = 0; i < ParticlePool::kCapacity; ++i) {
    Store<f32>(GlobalParticlePool().Record(i) + 4, depth(random));
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(SortParticlesByDepth(w.sort_emitter, 0, ParticlePool::kCapacity, w.out, 0));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * ParticlePool::kCapacity);
}

void ParticleSortStdSort(benchmark::State& state) {
  std::mt19937 random(7);
  std::uniform_real_distribution<f32> depth(-100.0f, 100.0f);
  std::vector<std::pair<u32, u32>> source(ParticlePool::kCapacity);
  for (u32 i = 0; i < ParticlePool::kCapacity; ++i) source[i] = {std::bit_cast<u32>(depth(random)), i};
  std::vector<std::pair<u32, u32>> work;
  for (auto _ : state) {
    work = source;
    std::sort(work.begin(), work.end());
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * ParticlePool::kCapacity);
}

}  // namespace

BENCHMARK(ParticleUpdateGuest);
BENCHMARK(ParticleUpdateHostLoop);
BENCHMARK(ParticleSortGuest);
BENCHMARK(ParticleSortStdSort);

// Goals: the update at least 0.5, the sort at least 1.0.
static const BenchRatio kParticleUpdateRatio("ParticleUpdateGuest", "ParticleUpdateHostLoop");
static const BenchRatio kParticleSortRatio("ParticleSortGuest", "ParticleSortStdSort");
