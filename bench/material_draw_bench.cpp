// The cached path of MaterialDraw over 1000 materials whose shader pairs
// are kept (the request, two key builds and two compares, then the
// material's states) against a plain host loop that builds and compares
// the same two keys from host copies of the same words. Goal: a ratio of
// at least 0.5.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/materials/material_draw.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/shaders/shader_cache.h"

namespace {

constexpr u32 kMaterials = 1000;
constexpr u32 kArea = 0x40000000;  // materials, their textures and the draw's records

struct HostMaterial {
  u32 flags;
  u32 flags0;
  u32 hash;
  u32 last;
  u32 selection_word;
  std::array<u32, 8> pixel_key;
  std::array<u32, 7> vertex_key;
};

u32 MaterialAt(u32 i) { return kArea + i * 256; }

struct DrawSetup {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  u32 selection = kArea + kMaterials * 256;
  u32 strides = selection + 64;
  u32 batch = strides + 64;
  u32 request = batch + 256;
  std::vector<HostMaterial> host;

  DrawSetup() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    InitGlobalAllocators();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench");
    auto* p = Translate<GpuPresentParameters>(request + 64);
    *p = GpuPresentParameters{};
    p->backBufferWidth = 1280;
    p->backBufferHeight = 720;
    GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(request + 60));
    DrawDevice() = Load<u32>(request + 60);
    std::memset(Translate<u8>(selection), 0, 40);
    Store<u32>(selection + 36, 0x5E1EC7);
    Store<u32>(strides, 24);
    Store<u32>(strides + 4, 12);
    ShaderCacheState().lookupSwitch = 1;
    for (u32 i = 0; i < kMaterials; ++i) {
      const u32 m = MaterialAt(i);
      std::memset(Translate<u8>(m), 0, 256);
      MeshPart& part = *Translate<MeshPart>(m);
      part.flags = 0x1;
      part.block.hash = 0xDE5C0000 + i;
      part.block.last = 0x7E47 + i;
      part.classByte = -1;
      part.faceMode = static_cast<u8>(i % 3);
      part.name = m + 128;
      ShaderDescription d{};
      d.geometry = m + 8;
      d.parameters = selection;
      d.flags = 0x1;
      *Translate<ShaderDescription>(request) = d;
      const u32 pe = AllocatorA().Allocate(sizeof(PixelShaderCacheEntry), 0);
      *Translate<PixelShaderCacheEntry>(pe) = PixelShaderCacheEntry{};
      ShaderCache::MakePixelKey(pe, request);
      Translate<PixelShaderCacheEntry>(pe)->shader = 0x1000 + i;
      ShaderCache::InsertPixelEntry(pe);
      const u32 ve = AllocatorA().Allocate(sizeof(VertexShaderCacheEntry), 0);
      *Translate<VertexShaderCacheEntry>(ve) = VertexShaderCacheEntry{};
      ShaderCache::MakeVertexKey(ve, request);
      Translate<VertexShaderCacheEntry>(ve)->shader = 0x2000 + i;
      Translate<VertexShaderCacheEntry>(ve)->bound = 1;
      ShaderCache::InsertVertexEntry(ve);
      MaterialDraw(m, 0, 0, strides, batch, selection, 0, 0, 0, 0);

      HostMaterial h{};
      h.flags = part.flags;
      h.flags0 = part.flags0;
      h.hash = part.block.hash;
      h.last = part.block.last;
      h.selection_word = 0x5E1EC7;
      for (u32 w = 0; w < 8; ++w) {
        h.pixel_key[w] = Load<u32>(pe + 4 * w);
      }
      for (u32 w = 0; w < 7; ++w) {
        h.vertex_key[w] = Load<u32>(ve + 4 * w);
      }
      host.push_back(h);
    }
  }
};

DrawSetup& Setup() {
  static DrawSetup* setup = new DrawSetup();
  tol::memory::SetCurrent(&setup->memory);
  return *setup;
}

void MaterialDrawCachedPath(benchmark::State& state) {
  DrawSetup& s = Setup();
  for (auto _ : state) {
    u32 drawn = 0;
    for (u32 i = 0; i < kMaterials; ++i) {
      drawn += MaterialDraw(MaterialAt(i), 0, 0, s.strides, s.batch, s.selection, 0, 0, 0, 0);
    }
    benchmark::DoNotOptimize(drawn);
  }
  state.SetItemsProcessed(state.iterations() * kMaterials);
}

void HostKeyBuildAndCompare(benchmark::State& state) {
  DrawSetup& s = Setup();
  for (auto _ : state) {
    u32 drawn = 0;
    for (const HostMaterial& h : s.host) {
      u32 flags = h.flags;
      if ((flags & 0x10) == 0 && (flags & 0x800) != 0) {
        flags |= 0x80;
      }
      flags &= ~0x4000000u;
      const std::array<u32, 8> pixel = {h.hash, h.selection_word, flags, h.flags0, 0, 0, 0, 0};
      u32 vflags = (flags & 0x80000000u) != 0 ? flags : flags & 0x0C2F57A1u;
      if ((vflags & 0x81u) != 0) {
        vflags = (vflags & ~0x81u) | 1u;
      }
      const std::array<u32, 7> vertex = {h.last, 0, vflags, h.flags0, 0, 0, 0};
      benchmark::DoNotOptimize(pixel);
      benchmark::DoNotOptimize(vertex);
      drawn += (pixel == h.pixel_key && vertex == h.vertex_key) ? 1u : 0u;
    }
    benchmark::DoNotOptimize(drawn);
  }
  state.SetItemsProcessed(state.iterations() * kMaterials);
}

}  // namespace

BENCHMARK(MaterialDrawCachedPath);
BENCHMARK(HostKeyBuildAndCompare);

static const BenchRatio kMaterialDrawRatio("MaterialDrawCachedPath", "HostKeyBuildAndCompare");
