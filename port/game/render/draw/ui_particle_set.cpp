#include "port/game/render/draw/ui_particle_set.h"

#include <cmath>
#include <cstring>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/memory/alloc_attributes.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"

namespace {

constexpr u32 kStateSize = 16;
constexpr u32 kVertexSize = 24;
// The image's zero value, which the set starts its float at.
constexpr u32 kZeroConstant = 0x820E3A40;
// Physical memory of allocator A, not cleared: the set clears it itself.
constexpr u32 kVertexMemory = 0xA0004000;

// The state array's request: a count whose storage cannot be sized asks for
// what no allocator has rather than a wrapped small block.
u32 StateBytes(u32 count) { return count <= 0x0FFFFFFFu ? count * kStateSize : 0xFFFFFFFFu; }

f32 Spread(f32 a, f32 b, u32 n) { return static_cast<f32>(std::fabs(f64{a} - f64{b}) * static_cast<f64>(n)); }

}  // namespace

// guest 0x824C9430
u32 UiParticleSet::Init(u32 set, u32 count, u32 definition) {
  UiParticleSet& s = *Translate<UiParticleSet>(set);
  std::memset(&s, 0, sizeof(UiParticleSet));
  s.count = count;
  s.definition = definition;
  s.live = 0;
  s.value108 = Load<f32>(kZeroConstant);
  if (GlobalAllocatorAPointer().get() == 0) {
    InitGlobalAllocators();
  }
  s.states = AllocatorA().Allocate(StateBytes(count), 0);
  // A layout whose particle definition is missing gets no spread rather
  // than reads at address 0.
  if (definition != 0u) {
    s.spreadX = Spread(Load<f32>(definition + 4), Load<f32>(definition + 12), Load<u32>(definition + 36));
    s.spreadY = Spread(Load<f32>(definition + 8), Load<f32>(definition + 24), Load<u32>(definition + 40));
  }

  // A layout's count may ask for more than there is: then the set owns
  // nothing and draws nothing, and the widget keeps a valid set.
  const u64 vertex_bytes = u64{count} * kVertexSize;
  u32 buffers[3] = {};
  bool failed = s.states == 0u || vertex_bytes > 0xFFFFFFFFu;
  for (u32 k = 0; k < 3 && !failed; ++k) {
    buffers[k] = AllocateWithAttributes(static_cast<u32>(vertex_bytes), kVertexMemory);
    failed = buffers[k] == 0u;
  }
  if (failed) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Particle set {:08X}: no memory for {} particles; it has none", set, count);
    for (const u32 b : buffers) {
      FreeWithAttributes(b, kVertexMemory);
    }
    if (s.states != 0u) {
      AllocatorA().Free(s.states);
      s.states = 0;
    }
    s.count = 0;
    return set;
  }
  const u32 bytes = static_cast<u32>(vertex_bytes);
  for (u32 k = 0; k < 3; ++k) {
    tol::memory::Fill(buffers[k], 0, bytes);
    const u32 header = set + offsetof(UiParticleSet, buffers) + 32 * k;
    // A header the runtime refuses (no data to describe) stays empty, and
    // its buffer goes back: nothing would ever free it.
    if (GpuInitBufferHeader(bytes, 4, 0, 0, header) != 0u) {
      GpuRelocateResourceHeader(header, buffers[k]);
    } else {
      FreeWithAttributes(buffers[k], kVertexMemory);
    }
  }
  return set;
}
GUEST_FUNCTION(0x824C9430, UiParticleSet::Init);

// guest 0x824C8A28
void UiParticleSet::Update(u32 /*set*/, u32 /*state_b*/, u32 /*parent_state_a*/, u32 /*layout*/, f32 /*step*/) {
  tol::system::CallLog::Record("UiParticleSet::Update");
}
GUEST_FUNCTION(0x824C8A28, UiParticleSet::Update);

// guest 0x824C9188
void UiParticleSet::Draw(u32 set, u32 /*layout*/) {
  if (Translate<UiParticleSet>(set)->live == 0u) {
    return;
  }
  tol::system::CallLog::Record("UiParticleSet::Draw");
}
GUEST_FUNCTION(0x824C9188, UiParticleSet::Draw);

// guest 0x824C9340
void UiParticleSet::Release(u32 set) {
  UiParticleSet& s = *Translate<UiParticleSet>(set);
  if (s.states != 0u) {
    FreeMemory(s.states);
    s.states = 0;
  }
  for (auto& header : s.buffers) {
    const u32 data = Translate<GpuBuffer>(tol::memory::HostToGuest(header))->fetch0 & ~3u;
    FreeWithAttributes(data, kVertexMemory);
    std::memset(header, 0, sizeof(header));
  }
}
GUEST_FUNCTION(0x824C9340, UiParticleSet::Release);
