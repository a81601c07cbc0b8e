/*
 * Answers questions about the graphics runtime by reading the one gpu_state::State that its calls
 * write. Readers hold the state's lock while they copy and hand back values, so a result does not
 * change when the runtime goes on. What was never set, bound or made comes back as an empty
 * optional, a 0 or an empty container. A few methods write instead: they clear the recorded calls,
 * switch draw snapshots, or leave a mark that makes a later runtime call fail.
 */
#include "platform/gpu/gpu_recorder.h"

#include <fmt/format.h>

#include "platform/gpu/gpu_state.h"

// Writes the arguments in hexadecimal, separated by commas: a call named "GpuSetCullMode" with
// arguments 16 and 2 gives "GpuSetCullMode(0x10, 0x2)". A float shows as its bit pattern.
std::string GpuCall::Describe() const {
  std::string text = name + "(";
  for (size_t i = 0; i < args.size(); ++i) {
    text += fmt::format("{}{:#x}", i ? ", " : "", args[i]);
  }
  return text + ")";
}

// The copy is made under the lock, since RecordCall may push or pop the same queue from another
// thread.
std::vector<GpuCall> GpuRecorder::calls() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return {s.calls.begin(), s.calls.end()};
}

std::vector<std::string> GpuRecorder::names() const {
  std::vector<std::string> result;
  // Takes no lock of its own: calls() returns a copy, which lives until the loop ends.
  for (const GpuCall& c : calls()) {
    result.push_back(c.name);
  }
  return result;
}

// Matches the whole name, case included, and keeps the recorded order. Calls that have dropped out
// of the recording window are not found.
std::vector<GpuCall> GpuRecorder::CallsNamed(const std::string& name) const {
  std::vector<GpuCall> result;
  for (const GpuCall& c : calls()) {
    if (c.name == name) {
      result.push_back(c);
    }
  }
  return result;
}

// Drops the calls alone; recorded draws and presents stay, and so does the recording switch.
void GpuRecorder::ClearCalls() {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  s.calls.clear();
}

std::optional<tol::u32> GpuRecorder::render_state(GpuRenderState state) const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return s.render_states.Find(state);
}

std::optional<tol::u32> GpuRecorder::sampler_state(tol::u32 sampler, GpuSamplerState state) const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  // Follows the split that SetSamplerState makes: low sampler numbers have a table each, and
  // larger ones share a map keyed by sampler and state.
  if (sampler < s.sampler_states.size()) {
    return s.sampler_states[sampler].Find(state);
  }
  auto it = s.other_sampler_states.find({sampler, state});
  return it == s.other_sampler_states.end() ? std::nullopt : std::optional<tol::u32>(it->second);
}

std::optional<GpuViewport> GpuRecorder::viewport() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return s.viewport;
}

tol::u32 GpuRecorder::render_target(tol::u32 index) const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  // An index past the last target reads as 0, just like a target with nothing bound.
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

tol::u32 GpuRecorder::shader_microcode(tol::u32 shader) const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  auto it = s.shader_microcode.find(shader);
  return it == s.shader_microcode.end() ? 0u : it->second;
}

std::vector<tol::u8> GpuRecorder::shader_code(tol::u32 shader) const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  const gpu_state::LiveObject* live = gpu_state::FindLiveObject(s, shader);
  // The live object belongs to the state, so its bytes are copied out before the guard lets go of
  // the lock.
  return live == nullptr ? std::vector<tol::u8>{} : live->code.ToVector();
}

std::vector<GpuVertexElement> GpuRecorder::vertex_layout_elements(tol::u32 layout) const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  auto it = s.layout_elements.find(layout);
  return it == s.layout_elements.end() ? std::vector<GpuVertexElement>{} : it->second;
}

void GpuRecorder::FailNextCreation(tol::u32 type) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  // The mark belongs to one resource type. A reset removes it if no creation has used it up.
  s.fail_next_creation.insert(type);
}

void GpuRecorder::FailNextDrawRoom() {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  s.fail_next_draw_room = true;
}

void GpuRecorder::FailNextDeviceCreation() {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  // A flag, not a count: setting it twice arms one failure. GpuCreateDevice clears it before it
  // looks at its parameters, so a call with bad ones uses it up too.
  s.fail_next_device = true;
}

// Takes no lock here because State::Reset takes it itself. The recording switch outlives the
// reset; draw snapshots go off.
void GpuRecorder::Reset() { gpu_state::Get().Reset(); }

std::vector<GpuDrawRecord> GpuRecorder::draws() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return {s.draws.begin(), s.draws.end()};
}

void GpuRecorder::SetDrawSnapshots(bool on) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  s.draw_snapshots = on;
}

tol::u32 GpuRecorder::live_objects(tol::u32 type) const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  auto it = s.live_counts.find(type);
  return it == s.live_counts.end() ? 0 : it->second;
}

tol::u32 GpuRecorder::blend_control(tol::u32 target) const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  // After a reset the slots hold gpu_blend::kOpaqueWord. The braces make a plain u32 of the stored
  // word, so both arms have one type.
  return target < s.blend_controls.size() ? tol::u32{s.blend_controls[target]} : 0u;
}

tol::u32 GpuRecorder::effective_blend_control(tol::u32 target) const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return gpu_state::EffectiveBlendControl(s, target);
}

std::optional<GpuRect> GpuRecorder::scissor_rect() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return s.scissor;
}

tol::u32 GpuRecorder::texture(tol::u32 sampler) const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return sampler < s.textures.size() ? tol::u32{s.textures[sampler]} : 0u;
}

GpuStreamBinding GpuRecorder::stream(tol::u32 stream) const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  auto it = s.streams.find(stream);
  // GpuSetStreamSource erases a stream when its buffer is 0, so a binding with buffer 0 means that
  // nothing is bound.
  return it == s.streams.end() ? GpuStreamBinding{} : it->second;
}

tol::u32 GpuRecorder::vertex_shader() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return s.vertex_shader;
}

tol::u32 GpuRecorder::pixel_shader() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return s.pixel_shader;
}

tol::u32 GpuRecorder::vertex_layout() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return s.vertex_layout;
}

tol::u32 GpuRecorder::index_buffer() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return s.index_buffer;
}

std::optional<GpuVertexShaderBinding> GpuRecorder::vertex_shader_binding(tol::u32 shader) const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  auto it = s.shader_bindings.find(shader);
  return it == s.shader_bindings.end() ? std::nullopt : std::optional<GpuVertexShaderBinding>(it->second);
}

// Gathers the whole state under one lock, so its parts belong to the same moment; separate getter
// calls could have a setter run between them.
GpuDrawState GpuRecorder::draw_state() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return gpu_state::CurrentDrawState(s);
}

std::optional<tol::u32> GpuDrawState::render_state(GpuRenderState state) const {
  // Looked up without inserting, so that a state never set (empty) can be told from one set to 0.
  auto it = render_states.find(state);
  return it == render_states.end() ? std::nullopt : std::optional<tol::u32>(it->second);
}
