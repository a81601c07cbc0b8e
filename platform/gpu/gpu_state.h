#pragma once

// The stand-in runtime's host-side state, shared by the runtime calls and
// the recorder. Internal to this folder.

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/gpu/gpu_recorder.h"

namespace gpu_state {

struct State {
  std::mutex lock;
  std::vector<GpuCall> calls;
  std::map<GpuRenderState, tol::u32> render_states;
  std::map<std::pair<tol::u32, GpuSamplerState>, tol::u32> sampler_states;
  std::optional<GpuViewport> viewport;
  std::array<tol::u32, 4> render_targets{};
  tol::u32 depth_stencil = 0;
  std::vector<GpuPresentRecord> presents;
  std::optional<GpuGammaRamp> gamma_ramp;
  std::map<tol::u32, tol::u32> surface_colors;  // surface -> colour it was last cleared to
  std::map<tol::u32, tol::u32> texture_colors;  // texture header -> colour resolved into it
  tol::u32 device = 0;                          // guest address of the one device, 0 before creation
  tol::u32 object_bytes_used = 0;
  bool fail_next_device = false;

  // shader -> the microcode it was made from
  std::map<tol::u32, std::vector<tol::u8>> shader_code;
};

State& Get();

}  // namespace gpu_state
