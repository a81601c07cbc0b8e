#pragma once

// What the game asked of the graphics runtime: its calls with their
// arguments in order, and the state the setters left behind. Host-side;
// tests inspect it, and a fresh address space starts it empty. Calls and
// presents are kept only while recording is on (a test facility, off in
// the program), and then only the latest of them.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/types.h"
#include "platform/gpu/gpu_types.h"

struct GpuCall {
  std::string name;
  std::vector<tol::u64> args;  // integers as passed; floats by their bits
  std::string Describe() const;
};

enum class GpuRenderState {
  kDepthTestEnable,
  kDepthWriteEnable,
  kCullMode,
  kDepthFunc,
  kDeviceModeFlag,
  kAlphaTestEnable,
  kAlphaFunc,
  kAlphaRef,
  kRenderFlagsHigh,
  kRenderFlagsLow,
  kSeparateAlphaBlendEnable,
  kBlendOpAlpha,
  kSrcBlendAlpha,
  kDestBlendAlpha,
  kColorWriteEnable,
  kSrcBlend,
  kDestBlend,
  kBlendOp,
  kFillMode,
};

enum class GpuSamplerState {
  kMinFilter,
  kMagFilter,
  kMaxAnisotropy,
};

struct GpuPresentRecord {
  tol::u32 texture = 0;
  GpuPresentRect rect{};
  tol::u32 color = 0;  // the colour the presented target was cleared to
};

class GpuRecorder {
 public:
  static GpuRecorder& Get();

  // Turning recording off drops what was recorded.
  void SetRecording(bool on);
  bool recording() const;

  std::vector<GpuCall> calls() const;
  // Names of the calls, in order.
  std::vector<std::string> names() const;
  std::vector<GpuCall> CallsNamed(const std::string& name) const;
  void ClearCalls();

  std::optional<tol::u32> render_state(GpuRenderState state) const;
  std::optional<tol::u32> sampler_state(tol::u32 sampler, GpuSamplerState state) const;
  std::optional<GpuViewport> viewport() const;
  tol::u32 render_target(tol::u32 index) const;
  tol::u32 depth_stencil_surface() const;
  std::vector<GpuPresentRecord> presents() const;
  // Bytes of the runtime's own object memory held by live objects.
  tol::u32 object_bytes_used() const;
  std::optional<GpuGammaRamp> gamma_ramp() const;
  // The microcode a shader was made from; empty for anything else.
  std::vector<tol::u8> shader_code(tol::u32 shader) const;

  // The elements a vertex layout was made from; empty for anything else.
  std::vector<GpuVertexElement> vertex_layout_elements(tol::u32 layout) const;

  // The next device creation fails (tests of start-up failures).
  void FailNextDeviceCreation();
  // The next buffer creation answers 0 (tests of callers' failure paths).
  void FailNextBufferCreation();

  // Everything back to the start (a fresh address space).
  void Reset();

 private:
  friend struct GpuRecorderAccess;
  GpuRecorder() = default;
};
