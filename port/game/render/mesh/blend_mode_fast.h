#pragma once

// MeshPart::SetBlendMode in an inline form, for the per-draw code only
// (material draws); everything else calls mesh_part.h.

#include <array>

#include "platform/gpu/gpu_setter_state.h"
#include "port/generated/default/orvendrake_pch.h"

namespace blend_mode {

// The alpha states as the setters' slot words, and the depth write the
// mode asks for when nothing overrides it, made ahead.
struct BlendState {
  u32 control;
  u32 depthWrite;
  u64 alphaTest;
  u64 alphaFunc;
};
inline constexpr u64 Slot(u32 value) { return gpu_state::RenderStateTable::Slot(value); }
inline constexpr u32 kAlphaGreaterEqual = 6;
inline constexpr u32 kAlphaAlways = 7;
// Modes 0 to 6; mode 5 changes no blend or alpha state.
inline constexpr std::array<BlendState, 7> kBlendModes = {{
    {0x00010001, 1, Slot(0), Slot(kAlphaAlways)},        // opaque
    {0x00010001, 1, Slot(1), Slot(kAlphaGreaterEqual)},  // alpha-tested
    {0x07060706, 0, Slot(1), Slot(kAlphaGreaterEqual)},  // alpha-blended
    {0x00080008, 0, Slot(1), Slot(kAlphaGreaterEqual)},  // multiplicative
    {0x01060106, 0, Slot(1), Slot(kAlphaGreaterEqual)},  // additive
    {0, 0, Slot(0), Slot(0)},                            // unused
    {0x07060701, 0, Slot(1), Slot(kAlphaAlways)},        // premultiplied
}};
inline constexpr u32 kUnusedBlendMode = 5;

extern const GuestGlobal<u8> g_force_opaque;
extern const GuestGlobal<be<u32>> g_depth_override;
extern const GuestGlobal<be<u32>> g_depth_override_value;

// The switches that change what a mode sets, as host places.
struct Switches {
  const u8* forceOpaque;
  const be<u32>* depthOverride;
  const be<u32>* depthOverrideValue;
};
inline Switches CurrentSwitches() {
  return {&g_force_opaque.get(), &g_depth_override.get(), &g_depth_override_value.get()};
}

// The mode's blend, alpha-test and depth-write states on the run's device,
// the mode remembered in `remembered`.
template <typename Run>
[[gnu::always_inline]] inline void Set(Run& gpu, const Switches& switches, u32 mode, be<u32>& remembered) {
  if (*switches.forceOpaque != 0) [[unlikely]] {
    mode = 0;
  }
  // Only the opaque and alpha-tested modes write depth.
  u32 depth_write = 0;
  if (mode < kBlendModes.size() && mode != kUnusedBlendMode) [[likely]] {
    const BlendState& s = kBlendModes[mode];
    gpu.SetBlendControl(0, s.control);
    gpu.SetAlphaTestEnableSlot(s.alphaTest);
    gpu.SetAlphaFuncSlot(s.alphaFunc);
    depth_write = s.depthWrite;
  }
  remembered = mode;
  if (*switches.depthOverride != 0u) [[unlikely]] {
    depth_write = *switches.depthOverrideValue == 1u ? 1u : 0u;
  }
  gpu.SetDepthWriteEnable(depth_write);
}

}  // namespace blend_mode
