// A render instance of 128 nodes in a binary tree under a kind-1 root: its
// world-matrix rebuild (in table order) and its oriented-node pass (over the
// node stack), each against a plain host-order row-vector loop over the
// same hierarchy (world = local x parent's world, in table order).
#include <benchmark/benchmark.h>

#include <array>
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
#include "port/game/render/instance/render_instance.h"
#include "testing/render_resource_builder.h"

namespace {

// Times two guest passes over one shared node tree beside a host loop that computes world matrices
// for the same tree. The setup builds a resource in guest memory, creates an instance from it and
// reads the instance's local matrices back as host floats, so the host loop starts from the
// numbers the guest holds. The benchmarks share that one setup, and World must be called before
// guest memory is touched, since it makes this setup's memory current.
constexpr u32 kNodes = 128;
using HostMatrix = std::array<f32, 16>;

struct OrientedWorld {
  // Declared before the thread, so it is destroyed after it.
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  u32 instance = 0;
  std::vector<u16> parents;
  std::vector<HostMatrix> local, world;
  OrientedWorld() : parents(kNodes), local(kNodes), world(kNodes) {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench oriented nodes");
    InitGlobalAllocators();
    std::mt19937 rng(103);
    std::uniform_real_distribution<f32> value(-1.0f, 1.0f);
    orv::testing::RenderResourceBuilder b;
    for (u32 i = 0; i < kNodes; ++i) {
      orv::testing::RenderResourceBuilder::Node n;
      // Heap numbering: node 5 has parent 2 and children 11 and 12. A parent's index is thus
      // always below its child's, which the host loop relies on; the root names itself.
      n.parent = static_cast<u16>(i == 0 ? 0 : (i - 1) / 2);
      parents[i] = n.parent;
      n.flags = i == 0 ? u16{1} : u16{0};
      // Nodes 0 to 63 have a first child; from node 64 on, 2 * i + 1 passes the table's end and
      // 0xFFFF marks none.
      n.firstChild = 2 * i + 1 < kNodes ? static_cast<u16>(2 * i + 1) : u16{0xFFFF};
      // Odd nodes are first children, and their sibling is the next node. Node 127 has none, as
      // 128 is outside the table.
      n.nextSibling = (i % 2 == 1 && i + 1 < kNodes) ? static_cast<u16>(i + 1) : u16{0xFFFF};
      n.translation = {value(rng), value(rng), value(rng)};
      std::array<f32, 4> q{value(rng), value(rng), value(rng), value(rng)};
      const f32 len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
      // A unit quaternion, so that it stands for a pure rotation.
      for (f32& c : q) c /= len;
      n.rotation = q;
      b.AddNode(n);
    }
    const std::vector<u8> bytes = b.Stored();
    const u32 block = AllocateMemory(static_cast<u32>(bytes.size()));
    tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
    RenderResource::FixupAfterLoad(block, block, block);
    instance = AllocateAligned(16, kRenderInstanceSize);
    for (u32 i = 0; i < kRenderInstanceSize; i += 4) Store<u32>(instance + i, 0);
    RenderInstance::InitFromDefinition(instance, block, 0, 0);
    const u32 matrices = RenderInstance::At(instance).localMatrices;
    for (u32 i = 0; i < kNodes; ++i) {
      // Done once, outside the timed loops: the swap to host order is no part of the host loop's
      // cost.
      for (u32 k = 0; k < 16; ++k) local[i][k] = Load<f32>(matrices + 64 * i + 4 * k);
    }
  }
};

OrientedWorld& World() {
  static OrientedWorld world;
  tol::memory::SetCurrent(&world.memory);
  return world;
}

void OrientedNodesGuest(benchmark::State& state) {
  OrientedWorld& w = World();
  for (auto _ : state) {
    RenderInstance::UpdateOrientedNodes(w.instance);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

void UpdateTransformsGuest(benchmark::State& state) {
  OrientedWorld& w = World();
  for (auto _ : state) {
    RenderInstance::UpdateTransforms(w.instance);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

// Forced inline so that the loop is compiled inside each caller, under that caller's own
// instruction-set choice.
[[gnu::always_inline]] inline void RunHostNodes(benchmark::State& state) {
  OrientedWorld& w = World();
  for (auto _ : state) {
    // The root has no parent product. Its parent index is 0, so starting the loop at 0 would
    // multiply the root by its own entry.
    w.world[0] = w.local[0];
    for (u32 i = 1; i < kNodes; ++i) {
      const HostMatrix& a = w.local[i];
      // Already this round's matrix, because the parent's index is lower than i.
      const HostMatrix& p = w.world[w.parents[i]];
      HostMatrix& out = w.world[i];
      for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 4; ++c) {
          out[r * 4 + c] =
              a[r * 4] * p[c] + a[r * 4 + 1] * p[4 + c] + a[r * 4 + 2] * p[8 + c] + a[r * 4 + 3] * p[12 + c];
        }
      }
    }
    benchmark::DoNotOptimize(w.world.data());
    benchmark::ClobberMemory();
  }
  // Reports nodes per second, the same unit in all four benchmarks.
  state.SetItemsProcessed(state.iterations() * kNodes);
}

// In one copy against the oriented-node pass, which has one; with the AVX2
// copy against the rebuild, whose node products have it.
[[gnu::flatten]] void OrientedNodesHostLoop(benchmark::State& state) { RunHostNodes(state); }
ORV_AVX2_CLONES [[gnu::flatten]] void OrientedNodesHostLoopCopies(benchmark::State& state) { RunHostNodes(state); }

}  // namespace

BENCHMARK(UpdateTransformsGuest);
BENCHMARK(OrientedNodesGuest);
BENCHMARK(OrientedNodesHostLoop);
BENCHMARK(OrientedNodesHostLoopCopies);

// Goals: at least 0.5.
static const BenchRatio kUpdateTransformsRatio("UpdateTransformsGuest", "OrientedNodesHostLoopCopies");
static const BenchRatio kOrientedNodesRatio("OrientedNodesGuest", "OrientedNodesHostLoop");
