#pragma once

// The stand-in runtime's host-side state, shared by the runtime calls and
// the recorder. Internal to this folder.

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/gpu/gpu_recorder.h"

namespace gpu_state {

// How much a recording keeps: the latest calls and presents only, so that
// a long recorded run stays bounded.
inline constexpr size_t kRecordedCallWindow = size_t{1} << 16;
inline constexpr size_t kRecordedPresentWindow = 1024;

struct State {
  std::mutex lock;
  // Calls and presents are kept only while recording, which tests turn on.
  bool recording = false;
  std::deque<GpuCall> calls;
  std::map<GpuRenderState, tol::u32> render_states;
  std::map<std::pair<tol::u32, GpuSamplerState>, tol::u32> sampler_states;
  std::optional<GpuViewport> viewport;
  std::array<tol::u32, 4> render_targets{};
  tol::u32 depth_stencil = 0;
  std::deque<GpuPresentRecord> presents;
  std::optional<GpuGammaRamp> gamma_ramp;
  std::map<tol::u32, tol::u32> surface_colors;  // surface -> colour it was last cleared to
  std::map<tol::u32, tol::u32> texture_colors;  // texture header -> colour resolved into it
  tol::u32 device = 0;                          // guest address of the one device, 0 before creation
  // The runtime's object memory: live objects and free ranges, both by
  // offset into the area, with their sizes.
  std::map<tol::u32, tol::u32> live_objects;
  std::map<tol::u32, tol::u32> free_objects;
  tol::u32 object_bytes_used = 0;
  tol::u64 present_count = 0;
  bool fail_next_device = false;
  bool fail_next_buffer = false;
  // buffer -> the physical block of its data
  std::map<tol::u32, tol::u32> buffer_data;
  // vertex layout -> its elements, the end record left out
  std::map<tol::u32, std::vector<GpuVertexElement>> layout_elements;

  // shader -> the microcode it was made from
  std::map<tol::u32, std::vector<tol::u8>> shader_code;
};

State& Get();

// Keeps a call (and a present) in the recording's window while recording.
void RecordCall(State& s, GpuCall call);
void RecordPresent(State& s, const GpuPresentRecord& present);

}  // namespace gpu_state
