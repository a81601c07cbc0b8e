// The skinning palette of a 73-bone node: SetBonePaletteConstants over
// guest memory (two products per bone, three registers stored in the
// vertex shadow, the pending bits) against the same products on
// host-order floats through glm, with the same three columns stored into a
// host array. Goal: a ratio of at least 0.5.
#include <benchmark/benchmark.h>

#include <glm/glm.hpp>

#include <array>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/hierarchy/bone_palette.h"
#include "port/game/render/hierarchy/mesh_node.h"

namespace {

constexpr u32 kBones = kMaxPaletteBones;
constexpr u32 kArea = 0x40000000;
constexpr u32 kDevice = kArea;
constexpr u32 kNode = kArea + sizeof(GpuDevice);
constexpr u32 kIndices = kNode + 64;
constexpr u32 kOffsets = kIndices + 4 * kBones + 12;  // 16-byte aligned
constexpr u32 kNodeMatrices = kOffsets + 64 * kBones;

struct PaletteSetup {
  tol::memory::GuestMemory memory;
  std::vector<glm::mat4> offsets;
  std::vector<glm::mat4> nodes;
  glm::mat4 reference{1.0f};
  std::vector<std::array<glm::vec4, 3>> out;

  PaletteSetup() : offsets(kBones), nodes(kBones), out(kBones) {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    DrawDevice() = kDevice;
    std::mt19937 rng(73);
    std::uniform_real_distribution<f32> value(-1.0f, 1.0f);
    const auto fill = [&](u32 at, glm::mat4& host) {
      for (u32 i = 0; i < 16; ++i) {
        const u32 row = i / 4, col = i % 4;
        const f32 v = col == 3 ? (row == 3 ? 1.0f : 0.0f) : value(rng);
        Store<f32>(at + 4 * i, v);
        host[row][col] = v;  // the same bytes read as columns
      }
    };
    MeshNode& node = *Translate<MeshNode>(kNode);
    node = MeshNode{};
    node.boneCount = kBones;
    node.boneNodeIndices = kIndices;
    node.boneOffsetMatrices = kOffsets;
    for (u32 k = 0; k < kBones; ++k) {
      Store<u32>(kIndices + 4 * k, k);
      fill(kOffsets + 64 * k, offsets[k]);
      fill(kNodeMatrices + 64 * k, nodes[k]);
    }
  }
  ~PaletteSetup() { tol::memory::SetCurrent(nullptr); }
};

PaletteSetup& Setup() {
  static PaletteSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void BonePaletteGuest(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    SetBonePaletteConstants(kNode, kNodeMatrices);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBones);
}

void BonePaletteHostLoop(benchmark::State& state) {
  PaletteSetup& s = Setup();
  u64 pending = 0;
  for (auto _ : state) {
    for (u32 k = 0; k < kBones; ++k) {
      // glm's B * A over the row-major bytes is A x B.
      const glm::mat4 c = (s.reference * s.nodes[k]) * s.offsets[k];
      s.out[k] = {glm::vec4(c[0][0], c[1][0], c[2][0], c[3][0]), glm::vec4(c[0][1], c[1][1], c[2][1], c[3][1]),
                  glm::vec4(c[0][2], c[1][2], c[2][2], c[3][2])};
    }
    pending |= BonePaletteDirtyMask(3 * kBones);
    benchmark::DoNotOptimize(s.out.data());
    benchmark::DoNotOptimize(pending);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBones);
}

}  // namespace

BENCHMARK(BonePaletteGuest);
BENCHMARK(BonePaletteHostLoop);

// Goal: at least 0.5.
static const BenchRatio kBonePaletteRatio("BonePaletteGuest", "BonePaletteHostLoop");
