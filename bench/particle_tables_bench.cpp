// The lifetime tables over 8192 particles with faded colours, scaled sizes
// and all three tables, against a plain host loop over a struct array doing
// the same look-ups.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/maths/cpu_clones.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/particles/particle_system.h"
#include "testing/particle_data_builder.h"

namespace {

// Times whole passes over one set of particles, which is held twice: as guest-memory blocks for
// the engine's routine and as plain vectors for the host loop. Both copies are filled together
// from a fixed seed, so the two passes look up the same ages, factors and table entries. The world
// is built on first use, outside the timed loops, and its accessor must run before a guest address
// is used, because it selects that world's memory as the current one.
constexpr u32 kParticles = 8192;
constexpr u32 kEntries = 256;
constexpr u32 kShift = 7;

struct HostParticle {
  f32 first_size, second_size, size_factor, colour_factor;
  u32 colour;
  s16 age;
};

struct TableWorld {
  tol::memory::GuestMemory memory;
  // Declared after the memory, so it is destroyed first, while the guest memory still exists.
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  u32 ring = 0, colour = 0, first = 0, second = 0;
  std::vector<HostParticle> host;
  std::vector<u32> host_colour;
  std::vector<f32> host_first, host_second;
  TableWorld() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench particle tables");
    InitGlobalAllocators();
    std::mt19937 random(101);
    std::vector<orv::testing::ParticleFields> ps(kParticles);
    host.resize(kParticles);
    for (u32 i = 0; i < kParticles; ++i) {
      // Ages stay in 0 to 32767, so age >> 7 is at most 255, the last of the 256 entries. Widening
      // the range or lowering the shift would index past the host tables.
      ps[i].age = static_cast<s16>(random() % 32768);
      ps[i].sizeFactor = 0.5f + static_cast<f32>(random() % 100) / 100.0f;
      ps[i].colourFactor = static_cast<f32>(random() % 100) / 100.0f;
      host[i] = {0, 0, ps[i].sizeFactor, ps[i].colourFactor, 0, ps[i].age};
    }
    std::vector<u32> c, f, s;
    for (u32 k = 0; k < kEntries; ++k) {
      c.push_back(random());
      // The table builder takes raw 32-bit words, so the float sizes go in as bit patterns. The
      // first table rises from 0 to 255 and the second falls from 256 to 1.
      f.push_back(std::bit_cast<u32>(static_cast<f32>(k)));
      s.push_back(std::bit_cast<u32>(static_cast<f32>(kEntries - k)));
      host_colour.push_back(c.back());
      host_first.push_back(static_cast<f32>(k));
      host_second.push_back(static_cast<f32>(kEntries - k));
    }
    ring = Place(orv::testing::ParticleRingBytes(ps));
    colour = Place(orv::testing::LifetimeTableBytes(kShift, c));
    first = Place(orv::testing::LifetimeTableBytes(kShift, f));
    second = Place(orv::testing::LifetimeTableBytes(kShift, s));
  }
  static u32 Place(const std::vector<u8>& bytes) {
    const u32 block = AllocateAligned(16, static_cast<u32>(bytes.size()));
    tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
    return block;
  }
};

TableWorld& World() {
  static TableWorld world;
  tol::memory::SetCurrent(&world.memory);
  return world;
}

void ParticleTablesGuest(benchmark::State& state) {
  TableWorld& w = World();
  for (auto _ : state) {
    ParticleSystem::ApplyLifetimeTables(w.ring, kParticles, w.colour, w.first, w.second, 1.0f, 1.0f, 0.5f, 1.0f, 0.5f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}

// What a user would write: look each particle's age up in the three tables.
[[gnu::always_inline]] inline void HostTablesPass(TableWorld& w) {
  for (HostParticle& p : w.host) {
    // The age must not be negative: the cast would turn -1 into a huge index. An age of 300 gives
    // entry 2, so the sizes are 2 and 254 times the size factor.
    const u32 k = static_cast<u32>(p.age) >> kShift;
    const u32 c = w.host_colour[k];
    // Only the top byte is faded, and the fraction is cut off. Colour 0xC8112233 with factor 0.5
    // gives 200 * 0.5 = 100, or 0x64, and so 0x64112233.
    const auto alpha = static_cast<s64>(static_cast<f32>(c >> 24) * p.colour_factor);
    p.colour = (c & 0xFFFFFFu) | (static_cast<u32>(alpha & 0xFF) << 24);
    p.first_size = w.host_first[k] * p.size_factor;
    p.second_size = w.host_second[k] * p.size_factor;
  }
}
// The guest pass has a copy for these features, taken where the processor
// has them; so has the host pass, chosen by the same test.
[[gnu::target("avx2,bmi2,movbe,prfchw"), gnu::noinline]] void HostTablesPassWide(TableWorld& w) { HostTablesPass(w); }
// Not inlined, so that this copy and the wide one stay separate functions, each compiled for its
// own instruction set.
[[gnu::noinline]] void HostTablesPassBaseline(TableWorld& w) { HostTablesPass(w); }
const bool kHostTablesWide = HostHasAvx2MoveSwap();

void ParticleTablesHostLoop(benchmark::State& state) {
  TableWorld& w = World();
  for (auto _ : state) {
    if (kHostTablesWide) {
      HostTablesPassWide(w);
    } else {
      HostTablesPassBaseline(w);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}

}  // namespace

// The ratio below refers to both benchmarks by these names, so a rename has to be made in both
// places.
BENCHMARK(ParticleTablesGuest);
BENCHMARK(ParticleTablesHostLoop);

// Goal: at least 0.5.
static const BenchRatio kParticleTablesRatio("ParticleTablesGuest", "ParticleTablesHostLoop");
