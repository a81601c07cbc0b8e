// The particle hot paths: one frame of 30 emitters that keep about 9000
// particles alive in the shared ring, each living a second or so and born
// at a steady rate, so that every frame some die and others are born
// (spawned with drawn speeds, sizes, birth times and lifetimes), against a
// plain host loop that ages, retires, integrates and copies its records
// and spawns the same number with draws of its own; and the depth sort of
// 9000 particles whose depths move every frame, against std::sort of
// (key, index) pairs of the same depths.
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
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/particles/particle_emitters.h"
#include "testing/render_resource_builder.h"

namespace {

constexpr u32 kEmitters = 30;
constexpr u32 kPerEmitter = 300;
// Births a second and lifetimes: about 290 alive an emitter.
constexpr f32 kRate = 240.0f;
constexpr f32 kLifetimeMin = 1.0f;
constexpr f32 kLifetimeMax = 1.4f;
constexpr f32 kSpeedMin = 1.0f;
constexpr f32 kSpeedMax = 2.0f;
constexpr f32 kVelocityFactor = 0.99f;
constexpr f32 kDt = 1.0f / 60.0f;
// The sort's depth frames, which repeat.
constexpr u32 kSortFrames = 16;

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
    // Particles born at a steady rate and living a second or so; the
    // emitters run until their counts settle.
    const u32 d = AllocateAligned(16, 256);
    for (u32 i = 0; i < 256; i += 4) Store<u32>(d + i, 0);
    ParticleEmitterDef& def = ParticleEmitterDef::At(d);
    def.speedMin = kSpeedMin;
    def.speedMax = kSpeedMax;
    def.lifetimeMin = kLifetimeMin;
    def.lifetimeMax = kLifetimeMax;
    def.maxCount = kPerEmitter;
    def.direction[1] = 1.0f;
    def.velocityFactor = kVelocityFactor;
    def.velocityScale = 1.0f;
    def.referenceNode = -1;
    def.rate = std::bit_cast<u32>(kRate);
    for (u32 e = 0; e < kEmitters; ++e) {
      const u32 emitter = AllocateAligned(16, sizeof(ParticleEmitter));
      ParticleEmitter::Init(emitter, block, d, instance);
      emitters.push_back(emitter);
    }
    for (u32 f = 0; f < 180; ++f) Frame();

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
    const f32 dt = kDt;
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
  u32 alive = 0;
  for (u32 e : w.emitters) alive += ParticleEmitter::At(e).particleCount;
  state.counters["particles alive"] = alive;
  state.SetItemsProcessed(state.iterations() * kEmitters * kPerEmitter);
}

// What a user would write: for every emitter, age each particle, retire
// the dead, integrate and copy the survivors, then spawn the frame's
// births (a drawn speed along the emitter's direction, a size, a birth
// time within the frame and a lifetime) after them. Particles are 20
// floats: position, velocity, remaining life, lifetime, two sizes, the
// size factor, the age and spare words.
struct HostParticles {
  struct Emitter {
    std::vector<f32> particles, next;
    f32 accumulator = 0.0f;
  };
  std::vector<Emitter> emitters = std::vector<Emitter>(kEmitters);
  u32 seed = 12345;
  f32 Draw() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<f32>(seed >> 8) * (1.0f / 16777216.0f);
  }
  void Frame() {
    for (Emitter& e : emitters) {
      e.next.clear();
      for (size_t p = 0; p < e.particles.size(); p += 20) {
        const f32* in = &e.particles[p];
        const f32 life = in[8] - kDt;
        if (life < 0.0f) continue;
        const size_t at = e.next.size();
        e.next.insert(e.next.end(), in, in + 20);
        f32* o = &e.next[at];
        o[8] = life;
        o[18] = 1.0f - life / in[9];
        for (u32 i = 0; i < 4; ++i) {
          o[i] = in[i] + kDt * in[4 + i];
          o[4 + i] = in[4 + i] * kVelocityFactor;
        }
      }
      const f32 a = std::max(0.0f, e.accumulator + kDt * kRate);
      const f32 whole = std::floor(a);
      u32 births = static_cast<u32>(whole);
      births = std::min<u32>(births, kPerEmitter - static_cast<u32>(e.next.size() / 20));
      e.accumulator = a - whole;
      for (u32 b = 0; b < births; ++b) {
        const f32 size = 1.0f + 0.5f * (Draw() - 0.5f);
        const f32 speed = kSpeedMin + (kSpeedMax - kSpeedMin) * Draw();
        const f32 birth = Draw();
        const f32 lifetime = kLifetimeMin + (kLifetimeMax - kLifetimeMin) * Draw();
        f32 q[20] = {};
        q[5] = speed;
        q[1] = q[5] * birth * kDt;
        q[8] = lifetime;
        q[9] = lifetime;
        q[10] = size;
        q[11] = size;
        q[13] = size;
        e.next.insert(e.next.end(), q, q + 20);
      }
      std::swap(e.particles, e.next);
    }
  }
};

void ParticleUpdateHostLoop(benchmark::State& state) {
  HostParticles h;
  for (HostParticles::Emitter& e : h.emitters) {
    e.particles.reserve(20 * kPerEmitter);
    e.next.reserve(20 * kPerEmitter);
  }
  // Until the counts settle, as the guest's emitters ran.
  for (u32 f = 0; f < 180; ++f) h.Frame();
  for (auto _ : state) {
    h.Frame();
    benchmark::ClobberMemory();
  }
  u32 alive = 0;
  for (const HostParticles::Emitter& e : h.emitters) alive += static_cast<u32>(e.particles.size() / 20);
  state.counters["particles alive"] = alive;
  state.SetItemsProcessed(state.iterations() * kEmitters * kPerEmitter);
}

// The sort's frames of depths: each particle moving towards or away from
// the camera at its own speed.
const std::vector<std::vector<f32>>& SortDepths() {
  static const std::vector<std::vector<f32>> frames = [] {
    std::mt19937 random(7);
    std::uniform_real_distribution<f32> depth(-100.0f, 100.0f);
    std::uniform_real_distribution<f32> speed(-2.0f, 2.0f);
    std::vector<f32> start(ParticlePool::kCapacity), step(ParticlePool::kCapacity);
    for (u32 i = 0; i < ParticlePool::kCapacity; ++i) {
      start[i] = depth(random);
      step[i] = speed(random);
    }
    std::vector<std::vector<f32>> out(kSortFrames, std::vector<f32>(ParticlePool::kCapacity));
    for (u32 f = 0; f < kSortFrames; ++f) {
      for (u32 i = 0; i < ParticlePool::kCapacity; ++i) out[f][i] = start[i] + static_cast<f32>(f) * step[i];
    }
    return out;
  }();
  return frames;
}

// Each frame stores its depths into the records, as the particles' move
// leaves them, then sorts.
void ParticleSortGuest(benchmark::State& state) {
  ParticleWorld& w = World();
  const auto& frames = SortDepths();
  u32 frame = 0;
  for (auto _ : state) {
    const std::vector<f32>& depths = frames[frame++ % kSortFrames];
    for (u32 i = 0; i < ParticlePool::kCapacity; ++i) {
      Store<f32>(GlobalParticlePool().Record(i) + 4, depths[i]);
    }
    benchmark::DoNotOptimize(SortParticlesByDepth(w.sort_emitter, 0, ParticlePool::kCapacity, w.out, 0));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * ParticlePool::kCapacity);
}

// Each frame makes its (key, index) pairs from its depths, then sorts.
void ParticleSortStdSort(benchmark::State& state) {
  const auto& frames = SortDepths();
  std::vector<std::pair<u32, u32>> work(ParticlePool::kCapacity);
  u32 frame = 0;
  for (auto _ : state) {
    const std::vector<f32>& depths = frames[frame++ % kSortFrames];
    for (u32 i = 0; i < ParticlePool::kCapacity; ++i) work[i] = {std::bit_cast<u32>(depths[i]), i};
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
