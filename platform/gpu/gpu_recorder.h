#pragma once

// What the game asked of the graphics runtime: its calls with their
// arguments in order, its draws, and the state the setters left behind.
// Host-side; tests inspect it, and a fresh address space starts it empty.
// Calls, draws and presents are kept only while recording is on (a test
// facility, off in the program), and then only the latest of them; a draw
// carries a snapshot of the state it was drawn with only while snapshots
// are on as well.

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
  kColorWriteMask,
  kSrcBlend,
  kDestBlend,
  kBlendOp,
  kFillMode,
  kClipPlaneEnable,
  kScissorEnable,
  kStencilEnable,
  kTwoSidedStencilEnable,
  kStencilFunc,
  kStencilRef,
  kStencilReadMask,
  kStencilWriteMask,
  kStencilPassOp,
  kStencilFailOp,
  kStencilDepthFailOp,
  kDepthBias,  // the f32's bits
};

enum class GpuSamplerState {
  kMinFilter,
  kMagFilter,
  kMaxAnisotropy,
  kLodBias,  // the f32's bits
};

struct GpuStreamBinding {
  tol::u32 buffer = 0;
  tol::u32 offset = 0;
  tol::u32 stride = 0;
  bool operator==(const GpuStreamBinding&) const = default;
};

// Four registers of a constant shadow (16 floats) and their group number.
struct GpuConstantGroup {
  tol::u32 group = 0;
  std::array<tol::f32, 16> values{};
};

// The state a draw is made with.
struct GpuDrawState {
  std::array<tol::u32, 4> render_targets{};
  tol::u32 depth_stencil = 0;
  std::optional<GpuViewport> viewport;
  // The blend-control words as the draw uses them: source one, destination
  // zero while the device mode flag is 0.
  std::array<tol::u32, 4> blend_controls{};
  // Every render state set so far (alpha, depth, stencil, cull, colour
  // mask, scissor switch, blend operation, ...).
  std::map<GpuRenderState, tol::u32> render_states;
  std::optional<GpuRect> scissor;
  tol::u32 vertex_layout = 0;
  tol::u32 vertex_shader = 0;
  tol::u32 pixel_shader = 0;
  tol::u32 index_buffer = 0;
  std::map<tol::u32, GpuStreamBinding> streams;  // the bound streams only
  std::array<tol::u32, kGpuFetchSlotCount> textures{};
  std::array<GpuFetchConstant, kGpuFetchSlotCount> fetch_constants{};
  // The groups of the two constant shadows that the draw sends (their
  // pending bits), with their values.
  std::vector<GpuConstantGroup> vertex_constants;
  std::vector<GpuConstantGroup> pixel_constants;

  std::optional<tol::u32> render_state(GpuRenderState state) const;
};

struct GpuDrawRecord {
  std::string_view call;  // the call that drew (a name the runtime holds)
  tol::u32 primitive = 0;
  tol::u32 first = 0;  // first vertex, or first index of an indexed draw (from memory: its first vertex)
  tol::u32 count = 0;  // vertices, or indices of an indexed draw
  tol::u32 base_vertex = 0;
  tol::u32 stride = 0;  // draws from memory
  // Draws from memory: the vertex bytes as the draw took them.
  std::vector<tol::u8> vertices;
  // Indexed draws from memory: the indices as the draw took them.
  std::vector<tol::u32> indices;
  // Refused: it would have read past what is bound.
  bool skipped = false;
  std::optional<GpuDrawState> state;
};

// What GpuBindVertexShaderToLayout linked a vertex shader to.
struct GpuVertexShaderBinding {
  tol::u32 layout = 0;
  std::vector<tol::u32> strides;  // one per stream of the layout
  tol::u32 pixel_shader = 0;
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
  // Render target `target`'s blend-control word as set, and as a draw now
  // uses it (the device mode flag applied).
  tol::u32 blend_control(tol::u32 target) const;
  tol::u32 effective_blend_control(tol::u32 target) const;
  std::optional<GpuRect> scissor_rect() const;
  tol::u32 texture(tol::u32 sampler) const;
  GpuStreamBinding stream(tol::u32 stream) const;
  tol::u32 vertex_shader() const;
  tol::u32 pixel_shader() const;
  tol::u32 vertex_layout() const;
  tol::u32 index_buffer() const;
  std::optional<GpuVertexShaderBinding> vertex_shader_binding(tol::u32 shader) const;
  // The state a draw made now would use.
  GpuDrawState draw_state() const;
  std::optional<tol::u32> sampler_state(tol::u32 sampler, GpuSamplerState state) const;
  std::optional<GpuViewport> viewport() const;
  tol::u32 render_target(tol::u32 index) const;
  tol::u32 depth_stencil_surface() const;
  std::vector<GpuPresentRecord> presents() const;
  std::vector<GpuDrawRecord> draws() const;
  // Draws carry their state while this is on (and recording is); off after
  // a reset.
  void SetDrawSnapshots(bool on);
  // Bytes of the runtime's own object memory held by live objects, and the
  // number of live objects of one resource type.
  tol::u32 object_bytes_used() const;
  tol::u32 live_objects(tol::u32 type) const;
  std::optional<GpuGammaRamp> gamma_ramp() const;
  // The microcode a shader was made from; empty for anything else.
  std::vector<tol::u8> shader_code(tol::u32 shader) const;
  // The microcode address a pixel shader made without a size keeps; 0 for
  // anything else.
  tol::u32 shader_microcode(tol::u32 shader) const;

  // The elements a vertex layout was made from; empty for anything else.
  std::vector<GpuVertexElement> vertex_layout_elements(tol::u32 layout) const;

  // The next device creation fails (tests of start-up failures).
  void FailNextDeviceCreation();
  // The next creation of an object of this resource type answers 0, as a
  // full object memory would (tests of callers' failure paths).
  void FailNextCreation(tol::u32 type);
  // The next draw from memory gets no room, as a kit out of address space
  // would give it.
  void FailNextDrawRoom();

  // Everything back to the start (a fresh address space).
  void Reset();

 private:
  friend struct GpuRecorderAccess;
  GpuRecorder() = default;
};
