#include "port/game/render/draw/ui_particle_set.h"

#include <cstring>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"

namespace {

constexpr u32 kStateSize = 16;
// The image's zero value, which the set starts its float at.
constexpr u32 kZeroConstant = 0x820E3A40;

}  // namespace

// guest 0x824C9430
u32 UiParticleSet::Init(u32 set, u32 count, u32 definition) {
  UiParticleSet& s = *Translate<UiParticleSet>(set);
  std::memset(&s, 0, sizeof(UiParticleSet));
  s.count = count;
  s.definition = definition;
  s.live = 0;
  s.value108 = Load<f32>(kZeroConstant);
  // A count whose storage cannot be sized asks for what no allocator has.
  const u32 size = count <= 0x0FFFFFFFu ? count * kStateSize : 0xFFFFFFFFu;
  s.states = AllocateMemory(size);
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
}
GUEST_FUNCTION(0x824C9340, UiParticleSet::Release);
