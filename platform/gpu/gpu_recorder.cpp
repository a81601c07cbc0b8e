#include "platform/gpu/gpu_recorder.h"

#include <fmt/format.h>

#include "kit/core/state_reset.h"
#include "platform/gpu/gpu_state.h"

namespace gpu_state {

State& Get() {
  static State state;
  return state;
}

void RecordCall(State& s, GpuCall call) {
  if (!s.recording) {
    return;
  }
  if (s.calls.size() >= kRecordedCallWindow) {
    s.calls.pop_front();
  }
  s.calls.push_back(std::move(call));
}

void RecordPresent(State& s, const GpuPresentRecord& present) {
  if (!s.recording) {
    return;
  }
  if (s.presents.size() >= kRecordedPresentWindow) {
    s.presents.pop_front();
  }
  s.presents.push_back(present);
}

namespace {
const tol::StateResetRegistrar kReset("graphics runtime", [] { GpuRecorder::Get().Reset(); });
}  // namespace

}  // namespace gpu_state

std::string GpuCall::Describe() const {
  std::string text = name + "(";
  for (size_t i = 0; i < args.size(); ++i) {
    text += fmt::format("{}{:#x}", i ? ", " : "", args[i]);
  }
  return text + ")";
}

GpuRecorder& GpuRecorder::Get() {
  static GpuRecorder recorder;
  return recorder;
}

void GpuRecorder::SetRecording(bool on) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  s.recording = on;
  if (!on) {
    s.calls.clear();
    s.presents.clear();
  }
}

bool GpuRecorder::recording() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return s.recording;
}

std::vector<GpuCall> GpuRecorder::calls() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return {s.calls.begin(), s.calls.end()};
}

std::vector<std::string> GpuRecorder::names() const {
  std::vector<std::string> result;
  for (const GpuCall& c : calls()) {
    result.push_back(c.name);
  }
  return result;
}

std::vector<GpuCall> GpuRecorder::CallsNamed(const std::string& name) const {
  std::vector<GpuCall> result;
  for (const GpuCall& c : calls()) {
    if (c.name == name) {
      result.push_back(c);
    }
  }
  return result;
}

void GpuRecorder::ClearCalls() {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  s.calls.clear();
}

std::optional<tol::u32> GpuRecorder::render_state(GpuRenderState state) const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  auto it = s.render_states.find(state);
  return it == s.render_states.end() ? std::nullopt : std::optional<tol::u32>(it->second);
}

std::optional<tol::u32> GpuRecorder::sampler_state(tol::u32 sampler, GpuSamplerState state) const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  auto it = s.sampler_states.find({sampler, state});
  return it == s.sampler_states.end() ? std::nullopt : std::optional<tol::u32>(it->second);
}

std::optional<GpuViewport> GpuRecorder::viewport() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return s.viewport;
}

tol::u32 GpuRecorder::render_target(tol::u32 index) const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return index < s.render_targets.size() ? s.render_targets[index] : 0;
}

tol::u32 GpuRecorder::object_bytes_used() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return s.object_bytes_used;
}

tol::u32 GpuRecorder::depth_stencil_surface() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return s.depth_stencil;
}

std::vector<GpuPresentRecord> GpuRecorder::presents() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return {s.presents.begin(), s.presents.end()};
}

std::optional<GpuGammaRamp> GpuRecorder::gamma_ramp() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return s.gamma_ramp;
}

std::vector<tol::u8> GpuRecorder::shader_code(tol::u32 shader) const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  auto it = s.shader_code.find(shader);
  return it == s.shader_code.end() ? std::vector<tol::u8>{} : it->second;
}

std::vector<GpuVertexElement> GpuRecorder::vertex_layout_elements(tol::u32 layout) const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  auto it = s.layout_elements.find(layout);
  return it == s.layout_elements.end() ? std::vector<GpuVertexElement>{} : it->second;
}

void GpuRecorder::FailNextBufferCreation() {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  s.fail_next_buffer = true;
}

void GpuRecorder::FailNextDeviceCreation() {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  s.fail_next_device = true;
}

void GpuRecorder::Reset() {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  s.calls.clear();
  s.render_states.clear();
  s.sampler_states.clear();
  s.viewport.reset();
  s.render_targets = {};
  s.depth_stencil = 0;
  s.presents.clear();
  s.gamma_ramp.reset();
  s.surface_colors.clear();
  s.texture_colors.clear();
  s.shader_code.clear();
  s.device = 0;
  s.live_objects.clear();
  s.free_objects.clear();
  s.object_bytes_used = 0;
  s.present_count = 0;
  s.fail_next_device = false;
  s.fail_next_buffer = false;
  // A fresh address space holds none of the buffers' physical blocks.
  s.buffer_data.clear();
  s.layout_elements.clear();
}
