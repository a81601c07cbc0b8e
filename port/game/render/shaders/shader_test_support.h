#pragma once

// The shader caches' test set-up: real allocators, trees and worker
// threads, a stand-in builder that makes a shader from the description's
// value E (0xBAD fails), and the teardown that joins the workers.

#include <atomic>
#include <cstring>
#include <vector>

#include "kit/core/function_table.h"
#include "kit/core/guest_abi.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/shader/shader_compiler.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/shaders/shader_cache.h"
#include "port/game/render/shaders/shader_worker.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace shader_test {

inline constexpr u32 kFailingBuild = 0xBAD;

inline std::atomic<u32> g_builds{0};

inline void Build(u32 description, u32 entry, u32 shader_offset, u32 block_offset, u32 count_offset,
                  u32 (*create)(u32, u32, u32), bool pixel) {
  g_builds.fetch_add(1);
  const auto& d = *Translate<ShaderDescription>(description);
  if (d.floatCount == kFailingBuild) {
    return;
  }
  const u32 block = AllocatorA().Allocate(4, 0);
  Store<u32>(block, d.floatCount);
  Store<u32>(entry + block_offset, block);
  Store<u32>(entry + count_offset, 1);
  const std::vector<u8> microcode = ShaderCompilerMicrocode(pixel ? "ps_3_0" : "vs_3_0", "float4 main() { return 0; }");
  const u32 size = static_cast<u32>(microcode.size());
  const u32 code = AllocatorA().Allocate(size, 0);
  std::memcpy(Translate<u8>(code), microcode.data(), size);
  const u32 shader = create(DrawDevice(), code, size);
  AllocatorA().Free(code);
  std::atomic_ref<u32>(*Translate<u32>(entry + shader_offset)).store(tol::ByteSwap(shader), std::memory_order_release);
}

inline void BuildPixel(u32 description, u32, u32 entry) {
  Build(description, entry, offsetof(PixelShaderCacheEntry, shader), offsetof(PixelShaderCacheEntry, bindingBlock),
        offsetof(PixelShaderCacheEntry, bindingCount), GpuCreatePixelShader, true);
}
inline void BuildVertex(u32 description, u32, u32 entry) {
  Build(description, entry, offsetof(VertexShaderCacheEntry, shader), offsetof(VertexShaderCacheEntry, bindingBlock),
        offsetof(VertexShaderCacheEntry, bindingCount), GpuCreateVertexShader, false);
}

inline u32 LoadState(u32 request) {
  return tol::ByteSwap(std::atomic_ref<u32>(*Translate<u32>(request + 4)).load(std::memory_order_acquire));
}
inline void SetPending(u32 worker, u32 count) {
  std::atomic_ref<u32>(*reinterpret_cast<u32*>(&ShaderWorker::At(worker).pending))
      .store(tol::ByteSwap(count), std::memory_order_release);
}
inline u32 PendingOf(u32 worker) {
  return tol::ByteSwap(
      std::atomic_ref<u32>(*reinterpret_cast<u32*>(&ShaderWorker::At(worker).pending)).load(std::memory_order_acquire));
}

// A request class whose run waits until the test opens its gate.
inline std::atomic<u32> g_gate_open{0};
inline std::atomic<u32> g_finishes{0};
inline void GatedRun(u32 request) {
  const u32 gate = Load<u32>(request + 8);
  while (g_gate_open.load(std::memory_order_acquire) < gate) {
  }
}
inline void CountFinish(u32, u32 success) { g_finishes.fetch_add(success); }

// Waits until the build worker has finished everything posted to it.
inline void WaitForShaderBuilds() {
  while (ShaderWorker::QueuedCount(2) != 0 || PendingOf(2) != 0) {
  }
}

// The caches with their workers and the stand-in builders, every set
// empty; answers the gated request class. For fixtures that have a base of
// their own; StopShaderCaches undoes it before the guest memory goes.
inline u32 StartShaderCaches(orv::testing::ImageBuilder& image) {
  g_builds = 0;
  g_gate_open = 0;
  g_finishes = 0;
  const u32 run = tol::runtime::RegisterHostFunction(GuestEntry<&GatedRun>, 0, "GatedRun");
  const u32 finish = tol::runtime::RegisterHostFunction(GuestEntry<&CountFinish>, 0, "CountFinish");
  const u32 gated_class = image.Words({0, run, finish});
  SetShaderBuilders(BuildPixel, BuildVertex);
  ShaderWorker::CreateShaderWorkers();
  ShaderWorker::ResumeAll();
  ShaderCache::Init();
  // The start-up request turns the lookups on when it has run; its
  // worker counts it finished just after.
  while (LoadState(ShaderCache::StartupRequest()) != kRequestFinished || PendingOf(1) != 0) {
  }
  // The set-up's fixed pixel entry is taken out again, so that every
  // test starts from empty sets; the tests of the fixed shaders make it
  // themselves.
  WaitForShaderBuilds();
  GuestStackFrame frame(sizeof(ShaderDescription) + kPixelShaderKeySize);
  ShaderDescription fixed{};
  fixed.flags = 0x80000002u;
  *frame.as<ShaderDescription>() = fixed;
  const u32 key = frame.address() + sizeof(ShaderDescription);
  ShaderCache::MakePixelKey(key, frame.address());
  ShaderCache::RemovePixelEntry(ShaderCache::FindPixelEntry(ShaderCacheState().PixelRootSlot(), key));
  return gated_class;
}
inline void StopShaderCaches() {
  g_gate_open = 0xFFFFFFFF;
  ShaderWorker::StopAllForTests();
}

// A built pixel and vertex shader keyed by `request` in the current set, as
// if their builds had finished: a draw making that request finds them.
inline void InsertBuiltPair(orv::testing::ImageBuilder& image, u32 request) {
  const auto pixel_code = orv::testing::PlaceTestMicrocode(image, true);
  const auto vertex_code = orv::testing::PlaceTestMicrocode(image, false);
  const u32 p = AllocatorA().Allocate(sizeof(PixelShaderCacheEntry), 0);
  *Translate<PixelShaderCacheEntry>(p) = PixelShaderCacheEntry{};
  ShaderCache::MakePixelKey(p, request);
  Translate<PixelShaderCacheEntry>(p)->shader = GpuCreatePixelShader(DrawDevice(), pixel_code.address, pixel_code.size);
  ShaderCache::InsertPixelEntry(p);
  const u32 v = AllocatorA().Allocate(sizeof(VertexShaderCacheEntry), 0);
  *Translate<VertexShaderCacheEntry>(v) = VertexShaderCacheEntry{};
  ShaderCache::MakeVertexKey(v, request);
  Translate<VertexShaderCacheEntry>(v)->shader =
      GpuCreateVertexShader(DrawDevice(), vertex_code.address, vertex_code.size);
  ShaderCache::InsertVertexEntry(v);
}

class ShaderCacheFixture : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    gated_class_ = StartShaderCaches(image_);
  }
  void TearDown() override {
    StopShaderCaches();
    GuestTest::TearDown();
  }

  // A request that runs once the gate reaches `gate`.
  u32 Gated(u32 gate) { return image_.Words({gated_class_, 0, gate}); }
  void Open(u32 gate) { g_gate_open.store(gate, std::memory_order_release); }
  static void WaitForState(u32 request, u32 state) {
    while (LoadState(request) != state) {
    }
  }

  static void WaitForBuilds() { WaitForShaderBuilds(); }

  u32 Description(const ShaderDescription& d) {
    const u32 address = image_.Reserve(sizeof(ShaderDescription), 4);
    *Translate<ShaderDescription>(address) = d;
    return address;
  }
  // A description with flags 2 and the given values.
  u32 Simple(u32 value_a, u32 value_d, u32 value_e) {
    ShaderDescription d{};
    d.flags = 2;
    d.stageFields = value_a;
    d.modeWord = value_d;
    d.floatCount = value_e;
    return Description(d);
  }
  u32 PixelUsed() { return Translate<ShaderEntryPool>(ShaderRequestPoolState().pixel)->used; }
  u32 VertexUsed() { return Translate<ShaderEntryPool>(ShaderRequestPoolState().vertex)->used; }

  orv::testing::ImageBuilder image_;
  u32 gated_class_ = 0;
};

}  // namespace shader_test
