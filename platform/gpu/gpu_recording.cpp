// The recording and the state's reset in a file of their own: every test
// fixture turns the recording, and every object of the runtime records, so a
// program that only creates and releases objects links none of the draws'
// paths nor the back end.
#include <mutex>

#include "kit/core/state_reset.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_state.h"

namespace gpu_state {

namespace {
using HostReset = void (*)();
constinit HostReset g_host_reset = nullptr;
}  // namespace

void SetHostReset(void (*reset)()) { g_host_reset = reset; }

void RecordCall(State& s, GpuCall call) {
  if (!s.recording) {
    return;
  }
  if (s.calls.size() >= kRecordedCallWindow) {
    s.calls.pop_front();
  }
  s.calls.push_back(std::move(call));
}

void RecordDraw(State& s, GpuDrawRecord draw) {
  if (!s.recording) {
    return;
  }
  if (s.draws.size() >= kRecordedDrawWindow) {
    s.draws.pop_front();
  }
  s.draws.push_back(std::move(draw));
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

void State::Reset() {
  std::lock_guard guard(lock);
  // Everything but the recording switch, which tests own.
  calls.clear();
  draws.clear();
  draw_snapshots = false;
  render_states.Clear();
  for (SamplerStateTable& sampler : sampler_states) {
    sampler.Clear();
  }
  other_sampler_states.clear();
  viewport.reset();
  scissor.reset();
  render_targets = {};
  blend_controls.fill(gpu_blend::kOpaqueWord);
  depth_stencil = 0;
  textures = {};
  streams.clear();
  vertex_shader = 0;
  pixel_shader = 0;
  vertex_layout = 0;
  index_buffer = 0;
  open_draw.reset();
  // A fresh address space holds none of the kit ranges the runtime had.
  draw_room = 0;
  draw_room_size = 0;
  reported_primitives.clear();
  presents.clear();
  gamma_ramp.reset();
  surface_colors.clear();
  texture_colors.clear();
  device = 0;
  device_refs = 0;
  object_chunks.clear();
  free_objects.clear();
  object_bytes_used = 0;
  live_counts.clear();
  fail_next_creation.clear();
  present_count = 0;
  fail_next_device = false;
  fail_next_draw_room = false;
  buffer_data.clear();
  wide_index_headers.clear();
  layout_elements.clear();
  shader_microcode.clear();
  shader_bindings.clear();
  back_buffer_width = 0;
  back_buffer_height = 0;
  tiling_width = 0;
  tiling_height = 0;
  frame_draws = 0;
  last_frame_draws = 0;
  // Frame records stay on as the test set them; what they held goes.
  open_frame = {};
  frames.clear();
  object_names.clear();
  frame_shader_names.clear();
  if (g_host_reset != nullptr) {
    g_host_reset();
  }
}

namespace {
const tol::StateResetRegistrar kReset("graphics runtime", [] { Get().Reset(); });
}  // namespace

}  // namespace gpu_state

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
    s.draws.clear();
    s.presents.clear();
  }
}

bool GpuRecorder::recording() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return s.recording;
}
