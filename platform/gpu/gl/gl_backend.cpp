#include "platform/gpu/gl/gl_backend.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include <pthread.h>

#include "kit/core/byte_order.h"
#include "kit/core/guest_memory.h"
#include "kit/host/logging.h"
#include "kit/host/ui/graphics_system.h"
#include "kit/host/ui/host_gpu_link.h"
#include "kit/system/runtime.h"
#include "platform/shader/translate/host_shader_abi.h"

namespace gpu_gl {

using tol::memory::Translate;

namespace {

// Fresh data of every draw: vertices from memory, expanded indices and
// rectangles, constants.
constexpr GLsizeiptr kRingBytes = GLsizeiptr{32} << 20;
constexpr u32 kConstantBytes = kHostConstantRegisters * 16;

std::atomic<bool> g_on{false};

}  // namespace

Backend& TheBackend() {
  static Backend backend;
  return backend;
}

void SwapWords(u8* to, const u8* from, size_t bytes, u32 unit) {
  if (unit == 4) {
    size_t i = 0;
    for (; i + 4 <= bytes; i += 4) {
      u32 v;
      std::memcpy(&v, from + i, 4);
      v = tol::ByteSwap(v);
      std::memcpy(to + i, &v, 4);
    }
    std::memcpy(to + i, from + i, bytes - i);
  } else if (unit == 2) {
    size_t i = 0;
    for (; i + 2 <= bytes; i += 2) {
      to[i] = from[i + 1];
      to[i + 1] = from[i];
    }
    std::memcpy(to + i, from + i, bytes - i);
  } else {
    std::memcpy(to, from, bytes);
  }
}

namespace {

double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

double Backend::ReadClock(clockid_t clock) {
  ++clock_reads_;
  return Seconds(clock);
}

Backend::Timed::Timed(Backend& backend) : b_(backend) {
  if (b_.timing_) {
    ++b_.timed_entries_;
    start_ = b_.ReadClock(CLOCK_THREAD_CPUTIME_ID);
  }
}

Backend::Timed::~Timed() {
  if (b_.timing_) b_.backend_seconds_ += b_.ReadClock(CLOCK_THREAD_CPUTIME_ID) - start_;
}

Backend::GpuWorkTimed::GpuWorkTimed(Backend& backend, GpuWork kind) : b_(backend), kind_(kind) {
  if (b_.time_passes_) b_.BeginPiece();
  if (b_.timing_) {
    ++b_.timed_gpu_work_[static_cast<size_t>(kind_)];
    start_ = b_.ReadClock(CLOCK_THREAD_CPUTIME_ID);
  }
}

Backend::GpuWorkTimed::~GpuWorkTimed() {
  if (b_.timing_) {
    b_.gpu_work_seconds_[static_cast<size_t>(kind_)] += b_.ReadClock(CLOCK_THREAD_CPUTIME_ID) - start_;
  }
  if (b_.time_passes_) b_.EndPiece(kind_);
}

bool Backend::Prepare() {
  // The game's thread is the one that starts the back end; the clocks of
  // both threads are read from here.
  pthread_getcpuclockid(caller_handle_, &thread_clock_);
  pthread_getcpuclockid(pthread_self(), &submission_clock_);
  thread_start_ = Seconds(thread_clock_);
  submission_start_ = Seconds(submission_clock_);
  process_start_ = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  thread_at_present_ = thread_start_;
  submission_at_present_ = submission_start_;
  process_at_present_ = process_start_;
  backend_seconds_ = 0;
  gpu_work_seconds_ = {};
  clock_reads_ = 0;
  timed_entries_ = 0;
  timed_gpu_work_ = {};
  gl_ = GlStateCache{};
  gl_.Check(check_state_calls_);
  gl_.Forget();
  // The runtime's clip space: upper-left origin, depth from 0 to 1.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &uniform_alignment_);
  uniform_alignment_ = std::max<GLint>(uniform_alignment_, 16);
  if (!ring_.Create(kRingBytes)) {
    failure_ = "no persistently mapped buffer could be made";
    return false;
  }
  read_framebuffer_ = MakeFramebuffer();
  write_framebuffer_ = MakeFramebuffer();
  MakeCopyPrograms();
  owner_ = caller_;
  running_ = true;
  vertex_constants_changed_ = true;
  pixel_constants_changed_ = true;
  draw_state_bound_ = false;
  // Whatever the guest set before the back end started is in the shadows.
  if (const GpuDevice* d = gpu_state::DeviceRecord(gpu_state::g_setters, gpu_state::g_setters.device)) {
    const u64 all = ~u64{0};
    std::vector<float> values;
    CaptureConstants(*d, all, all, values);
    TakeConstants(all, all, values);
  }
  CheckErrors("start");
  g_on = true;
  TOL_LOG_DEBUG(tol::GetKitLogCategory(), "Host GPU back end draws with {}", context_.renderer());
  return true;
}

bool Backend::StartOwn(const GpuHostBackendOptions& options) {
  Stop();
  translator_ = options.translator;
  timing_ = options.count_processor_time;
  time_passes_ = options.time_passes;
  check_state_calls_ = options.check_state_calls;
  refuse_target_pairs_ = options.refuse_target_pairs;
  OwnContextOptions own;
  own.rasterizer_threads = options.rasterizer_threads;
  own.shader_cache = options.shader_cache;
  if (!context_.MakeOwn(own)) {
    failure_ = context_.error();
    return false;
  }
  if (!Prepare()) {
    context_.Release();
    return false;
  }
  return true;
}

bool Backend::StartLinked(tol::ui::HostGpuLink& link) {
  Stop();
  if (!context_.MakeThroughLink(link)) {
    failure_ = context_.error();
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "Host GPU back end off: {}", failure_);
    return false;
  }
  if (!Prepare()) {
    context_.Release();
    return false;
  }
  return true;
}

Backend::~Backend() {
  // At the process's end: the context goes on the thread it is current on.
  if (context_.current()) submitter_.Run([this] { context_.Release(); });
}

void Backend::FreeHostObjects() {
  if (!context_.current()) return;
  {
    DropGuestObjects();
    for (auto& [key, shader] : shaders_) FreeShader(shader.name);
    for (auto& [key, program] : programs_) FreeProgram(program.program);
    for (auto& [key, array] : arrays_) FreeVertexArray(array.vao);
    for (auto& [key, sampler] : samplers_) FreeSampler(sampler.name);
    for (FrameTexture& f : frames_) {
      FreeTexture(f.texture);
    }
    for (auto& [serial, texture] : retired_frames_) FreeTexture(texture);
    for (void* fence : frame_fences_) {
      if (fence != nullptr) glDeleteSync(static_cast<GLsync>(fence));
    }
    FreeBuffer(quad_indices_);
    FreeFramebuffer(read_framebuffer_);
    FreeFramebuffer(write_framebuffer_);
    FreeCopyPrograms();
    FreePassTiming();
    ring_.Destroy();
    glFinish();
    context_.Release();
  }
}

void Backend::ForgetHostObjects() {
  texts_.clear();
  buffers_.clear();
  textures_.clear();
  resolved_.clear();
  targets_.clear();
  framebuffers_.clear();
  clipping_shaders_.clear();
  ring_.Forget();
  read_framebuffer_ = 0;
  write_framebuffer_ = 0;
  copy_programs_ = {};
  copy_vao_ = 0;
  copy_sampler_ = 0;
  linear_sampler_ = 0;
  ramp_buffer_ = 0;
  ramp_held_.reset();
  ramp_filled_ = false;
  copy_framebuffer_ = 0;
  shaders_.clear();
  programs_.clear();
  arrays_.clear();
  last_array_ = nullptr;
  last_elements_.clear();
  samplers_.clear();
  frames_ = {};
  frame_fences_ = {};
  retired_frames_.clear();
  last_frame_.reset();
  quad_indices_ = 0;
  quad_index_count_ = 0;
  piece_queries_ = {};
  piece_depth_ = 0;
  frame_pieces_.clear();
  reference_source_ = 0;
  reference_dest_ = 0;
  reference_width_ = 0;
  reference_height_ = 0;
}

void Backend::Stop() {
  g_on = false;
  if (!running_) {
    return;
  }
  FreeHostObjects();
  ForgetHostObjects();
  running_ = false;
  translator_ = nullptr;
  timing_ = false;
  time_passes_ = false;
  pass_totals_.clear();
  timed_pass_frames_ = 0;
  check_state_calls_ = false;
  refuse_target_pairs_ = false;
  frame_ = 0;
  presents_ = 0;
  draws_ = 0;
  draws_at_present_ = 0;
  draws_in_last_frame_ = 0;
  gl_errors_ = 0;
  vertex_uploads_ = 0;
  texture_uploads_ = 0;
  texture_bytes_compared_ = 0;
  resolves_handed_over_ = 0;
  skips_.clear();
  skips_logged_ = 0;
}

void Backend::OwnerEnded() {
  if (!running_ || caller_ != owner_ || context_.link() == nullptr) return;
  // The objects stay: the window may still show the last frame's texture.
  context_.Release();
}

void Backend::DropGuestObjects() {
  if (!context_.current()) {
    return;
  }
  for (auto& [address, buffer] : buffers_) FreeBuffer(buffer.buffer);
  buffers_.clear();
  for (auto& [key, texture] : textures_) FreeTexture(texture.texture);
  textures_.clear();
  resolved_.clear();
  for (auto& [key, target] : targets_) FreeTexture(target.texture);
  targets_.clear();
  for (auto& [key, framebuffer] : framebuffers_) FreeFramebuffer(framebuffer.name);
  framebuffers_.clear();
  // The VAOs name the buffers just deleted.
  for (auto& [key, array] : arrays_) {
    array.bindings = {};
    array.element_buffer = 0;
    FreeVertexArray(array.vao);
  }
  arrays_.clear();
  last_array_ = nullptr;
  last_elements_.clear();
  gl_.Forget();
  draw_state_bound_ = false;
  vertex_constants_changed_ = true;
  pixel_constants_changed_ = true;
}

void Backend::Skip(const std::string& cause) {
  // Said once a cause at the default level: a user running game data sees
  // what is not drawn and why.
  if (++skips_[cause] == 1) {
    TOL_LOG_INFO(tol::GetKitLogCategory(), "Host GPU: not drawn: {}", cause);
  }
}

void Backend::CheckErrors(const char* where) {
  for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
    if (++gl_errors_ <= 8) {
      TOL_LOG_ERROR(tol::GetKitLogCategory(), "Host GPU: GL error {:#x} in {}", error, where);
    }
  }
}

GpuHostBackendStatus Backend::Report() const {
  GpuHostBackendStatus status;
  status.draws = draws_;
  status.draws_in_last_frame = draws_in_last_frame_;
  status.gl_errors = gl_errors_;
  status.state_calls = gl_.calls();
  status.redundant_state_calls = gl_.redundant();
  status.stale_states = gl_.stale();
  status.presents = presents_;
  status.vertex_uploads = vertex_uploads_;
  status.texture_uploads = texture_uploads_;
  status.texture_bytes_compared = texture_bytes_compared_;
  status.resolves_handed_over = resolves_handed_over_;
  status.skips = skips_;
  status.renderer = context_.renderer();
  status.timed_pass_frames = timed_pass_frames_;
  for (GpuHostPassTiming t : pass_totals_) {
    const double frames = static_cast<double>(std::max<u64>(timed_pass_frames_, 1));
    for (double* v : {&t.pixels, &t.written, &t.seconds, &t.cpu_seconds, &t.copy_seconds, &t.copy_cpu_seconds}) {
      *v /= frames;
    }
    status.passes.push_back(std::move(t));
  }
  if (running_ && timing_) {
    status.backend_cpu_seconds = backend_seconds_;
    status.gpu_clear_cpu_seconds = gpu_work_seconds_[static_cast<size_t>(GpuWork::kClear)];
    status.gpu_copy_cpu_seconds = gpu_work_seconds_[static_cast<size_t>(GpuWork::kCopy)];
    status.gpu_draw_cpu_seconds = gpu_work_seconds_[static_cast<size_t>(GpuWork::kDraw)];
    status.clock_reads = clock_reads_;
    status.timed_entries = timed_entries_;
    status.timed_clears = timed_gpu_work_[static_cast<size_t>(GpuWork::kClear)];
    status.timed_copies = timed_gpu_work_[static_cast<size_t>(GpuWork::kCopy)];
    status.timed_draws = timed_gpu_work_[static_cast<size_t>(GpuWork::kDraw)];
    // As the game's thread stood at its last present, so that the frames
    // counted are whole (and from another thread, it may have ended since).
    const double thread = thread_at_present_;
    const double process = process_at_present_;
    status.game_thread_cpu_seconds = thread - thread_start_;
    status.submission_thread_cpu_seconds = submission_at_present_ - submission_start_;
    status.other_threads_cpu_seconds =
        process - process_start_ - status.game_thread_cpu_seconds - status.submission_thread_cpu_seconds;
  }
  return status;
}

void Backend::CaptureConstants(const GpuDevice& d, u64 vertex_marks, u64 pixel_marks, std::vector<float>& values) {
  values.clear();
  values.reserve((std::popcount(vertex_marks) + std::popcount(pixel_marks)) * 16);
  const auto capture = [&](u64 marks, const tol::be<float>(*shadow)[4]) {
    for (u64 bits = marks; bits != 0;) {
      const u32 group = static_cast<u32>(std::countl_zero(bits));
      bits &= ~(u64{1} << (63 - group));
      for (u32 r = group * 4; r < group * 4 + 4; ++r) {
        for (u32 c = 0; c < 4; ++c) values.push_back(shadow[r][c]);
      }
    }
  };
  capture(vertex_marks, d.vertexConstants);
  capture(pixel_marks, d.pixelConstants);
}

void Backend::TakeConstants(u64 vertex_marks, u64 pixel_marks, const std::vector<float>& values) {
  const float* next = values.data();
  const auto take = [&](u64 marks, std::array<float, 1024>& host, bool& changed) {
    for (u64 bits = marks; bits != 0;) {
      const u32 group = static_cast<u32>(std::countl_zero(bits));
      bits &= ~(u64{1} << (63 - group));
      std::memcpy(host.data() + group * 16, next, 16 * sizeof(float));
      next += 16;
      changed = true;
    }
  };
  take(vertex_marks, vertex_constants_, vertex_constants_changed_);
  take(pixel_marks, pixel_constants_, pixel_constants_changed_);
}

void Backend::BindConstants(u32 alpha_function, float alpha_reference, bool alpha_test) {
  const auto bind = [&](u32 binding, const void* data, u32 bytes) {
    GlStreamRing::Slice slice = ring_.Take(bytes, uniform_alignment_);
    std::memcpy(slice.bytes, data, bytes);
    gl_.UniformRange(binding, ring_.buffer(), slice.offset, bytes);
  };
  if (vertex_constants_changed_) {
    bind(kHostVertexConstantsBinding, vertex_constants_.data(), kConstantBytes);
    vertex_constants_changed_ = false;
  }
  if (pixel_constants_changed_) {
    bind(kHostPixelConstantsBinding, pixel_constants_.data(), kConstantBytes);
    pixel_constants_changed_ = false;
  }
  const std::array<float, 8> state = {static_cast<float>(alpha_function),
                                      alpha_reference,
                                      alpha_test ? 1.0f : 0.0f,
                                      0.0f,
                                      clip_depth_offset_,
                                      0.0f,
                                      0.0f,
                                      0.0f};
  if (!draw_state_bound_ || state != draw_state_) {
    draw_state_ = state;
    draw_state_bound_ = true;
    bind(kHostDrawStateBinding, draw_state_.data(), sizeof(draw_state_));
  }
}

namespace {

u32 StateOr(const CallState& s, GpuRenderState state, u32 fallback) {
  return s.render_states.Find(state).value_or(fallback);
}

// What a draw with these states may write, whatever it covers: colour
// while its write mask has a channel; depth or stencil with a depth
// surface, while the depth test is on with writes or the stencil test is
// on with an operation that changes it. With a depth surface whose depth
// test never passes it writes no colour or depth. Over a surface whose
// stencil holds one value, an operation that leaves that value (keep,
// zero of a zero, the same value replaced, in the written bits) changes
// nothing.
DrawWrites WritesOf(const CallState& s, const HostTarget* depth) {
  const bool has_depth = depth != nullptr;
  const bool stencil_on = has_depth && StateOr(s, GpuRenderState::kStencilEnable, 0) != 0;
  const u32 write_mask = StateOr(s, GpuRenderState::kStencilWriteMask, 0xFF) & 0xFF;
  const u32 reference = StateOr(s, GpuRenderState::kStencilRef, 0) & 0xFF;
  const bool held = has_depth && depth->fill.stencil.has_value();
  const u32 value = held ? static_cast<u32>(*depth->fill.stencil) & 0xFF : 0;
  const auto changes = [&](GpuRenderState op_state) {
    const u32 op = StateOr(s, op_state, gpu_stencil::kKeep);
    if (op == gpu_stencil::kKeep) return false;
    if (!held) return true;
    if (op == gpu_stencil::kZero) return (value & write_mask) != 0;
    if (op == gpu_stencil::kReplace) return ((value ^ reference) & write_mask) != 0;
    return true;
  };
  const bool stencil_writes = stencil_on && write_mask != 0 &&
                              (changes(GpuRenderState::kStencilFailOp) ||
                               changes(GpuRenderState::kStencilDepthFailOp) || changes(GpuRenderState::kStencilPassOp));
  const bool depth_test = has_depth && StateOr(s, GpuRenderState::kDepthTestEnable, 0) != 0;
  if (depth_test && StateOr(s, GpuRenderState::kDepthFunc, gpu_compare::kLessEqual) == gpu_compare::kNever) {
    return {false, stencil_writes};
  }
  const bool depth_writes = depth_test && StateOr(s, GpuRenderState::kDepthWriteEnable, 1) != 0;
  return {(StateOr(s, GpuRenderState::kColorWriteMask, 0xF) & 0xF) != 0, depth_writes || stencil_writes};
}

}  // namespace

bool Backend::ApplyStates(const CallState& s, const ProgramEntry& program, const HostTarget& color,
                          const HostTarget* depth, bool rectangles) {
  // Blending: the switch off draws every target opaque.
  BlendState blend;
  const u32 word = StateOr(s, GpuRenderState::kDeviceModeFlag, 0) != 0 ? s.blend_control : gpu_blend::kOpaqueWord;
  if (word != gpu_blend::kOpaqueWord) {
    const GpuBlendControl control = GpuBlendControl::FromWord(word);
    const auto cs = BlendFactor(control.colorSource);
    const auto cd = BlendFactor(control.colorDest);
    const auto as = BlendFactor(control.alphaSource);
    const auto ad = BlendFactor(control.alphaDest);
    const auto ce = BlendEquation(control.colorOp);
    const auto ae = BlendEquation(control.alphaOp);
    if (cs && cd && as && ad && ce && ae) {
      blend = {true, *cs, *cd, *as, *ad, *ce, *ae};
    } else {
      Skip(fmt::format("blend-control word {:08X} has codes this back end does not know; drawn opaque", word));
    }
  }
  gl_.Blend(blend);
  gl_.ColorMask(StateOr(s, GpuRenderState::kColorWriteMask, 0xF));

  // Depth and stencil act only with a depth surface bound.
  const bool has_depth = depth != nullptr;
  const auto depth_function = CompareFunction(StateOr(s, GpuRenderState::kDepthFunc, gpu_compare::kLessEqual));
  gl_.Depth(has_depth && StateOr(s, GpuRenderState::kDepthTestEnable, 0) != 0,
            StateOr(s, GpuRenderState::kDepthWriteEnable, 1) != 0, depth_function.value_or(GL_ALWAYS));
  StencilState stencil;
  stencil.enabled = has_depth && StateOr(s, GpuRenderState::kStencilEnable, 0) != 0;
  if (stencil.enabled) {
    const auto function = CompareFunction(StateOr(s, GpuRenderState::kStencilFunc, gpu_compare::kAlways));
    const auto fail = StencilOperation(StateOr(s, GpuRenderState::kStencilFailOp, gpu_stencil::kKeep));
    const auto depth_fail = StencilOperation(StateOr(s, GpuRenderState::kStencilDepthFailOp, gpu_stencil::kKeep));
    const auto pass = StencilOperation(StateOr(s, GpuRenderState::kStencilPassOp, gpu_stencil::kKeep));
    if (!function || !fail || !depth_fail || !pass) {
      Skip("a stencil function or operation code this back end does not know; stencil off");
      stencil.enabled = false;
    } else {
      stencil.function = *function;
      stencil.fail = *fail;
      stencil.depth_fail = *depth_fail;
      stencil.pass = *pass;
      stencil.reference = static_cast<GLint>(StateOr(s, GpuRenderState::kStencilRef, 0) & 0xFF);
      stencil.read_mask = StateOr(s, GpuRenderState::kStencilReadMask, 0xFF) & 0xFF;
      stencil.write_mask = StateOr(s, GpuRenderState::kStencilWriteMask, 0xFF) & 0xFF;
    }
  }
  // Two-sided stencil has no operations of its own for back faces here, so
  // both faces take the one set.
  gl_.Stencil(stencil);
  // The bias is added to the window depth. The host's offset unit is the
  // smallest step of a fixed-point depth buffer, but of a floating-point
  // one a step at the primitive's own exponent, which no constant number
  // of units gives: there the vertex stage moves the clip-space z by the
  // bias over the viewport's depth range.
  const float bias = has_depth ? std::bit_cast<float>(StateOr(s, GpuRenderState::kDepthBias, 0)) : 0.0f;
  const bool float_depth = has_depth && depth->internal == GL_DEPTH32F_STENCIL8;
  gl_.PolygonOffset(float_depth ? 0.0f : bias * 16777216.0f);
  clip_depth_offset_ = 0;
  if (float_depth && bias != 0) {
    const float range = s.viewport ? s.viewport->maxDepth - s.viewport->minDepth : 1.0f;
    if (range != 0 && std::isfinite(bias / range)) clip_depth_offset_ = bias / range;
  }

  const u32 cull_code = StateOr(s, GpuRenderState::kCullMode, gpu_cull::kNone);
  const auto cull = Cull(cull_code);
  if (!cull) Skip(fmt::format("cull mode {} is not known; nothing culled", cull_code));
  // A rectangle list is a screen-aligned rectangle, which no cull mode
  // takes away: the full-screen copies draw under whatever mode the last
  // pass left.
  gl_.Cull(!rectangles && cull && cull->enabled, cull ? cull->face : GL_BACK);
  const u32 fill_code = StateOr(s, GpuRenderState::kFillMode, kGpuFillSolid);
  const auto fill = PolygonMode(fill_code);
  if (!fill) Skip(fmt::format("fill mode {} is not known; drawn solid", fill_code));
  gl_.PolygonMode(fill.value_or(GL_FILL));

  // Viewport and scissor, in the target's texels from its top.
  Rect viewport{0, 0, static_cast<GLsizei>(color.width), static_cast<GLsizei>(color.height)};
  float near_depth = 0;
  float far_depth = 1;
  if (s.viewport) {
    viewport = {static_cast<GLint>(s.viewport->x.value()), static_cast<GLint>(s.viewport->y.value()),
                static_cast<GLsizei>(s.viewport->width.value()), static_cast<GLsizei>(s.viewport->height.value())};
    near_depth = s.viewport->minDepth;
    far_depth = s.viewport->maxDepth;
  }
  gl_.Viewport(viewport, near_depth, far_depth);
  const bool scissor = StateOr(s, GpuRenderState::kScissorEnable, 0) != 0 && s.scissor.has_value();
  Rect scissor_rect;
  if (scissor) {
    const GLint left = std::max<GLint>(s.scissor->left, 0);
    const GLint top = std::max<GLint>(s.scissor->top, 0);
    scissor_rect = {left, top, std::max<GLsizei>(s.scissor->right - left, 0),
                    std::max<GLsizei>(s.scissor->bottom - top, 0)};
  }
  gl_.Scissor(scissor, scissor_rect);

  const u32 planes = StateOr(s, GpuRenderState::kClipPlaneEnable, 0);
  if (planes != 0 && !program.clip_distances) {
    Skip("user clip planes on with a vertex shader that gives no clip distances; not clipped");
  }
  gl_.ClipDistances(program.clip_distances ? planes : 0);
  return true;
}

void Backend::Draw(const CallState& s, const DrawState& ds, const gpu_host::DrawCall& draw) {
  if (!s.has_device) {
    return;
  }
  // The shadows' marked groups are the GPU's registers from now on, drawn
  // or not.
  TakeConstants(ds.vertex_marks, ds.pixel_marks, ds.marked_groups);
  if (draw.count == 0) {
    return;
  }
  GLenum mode = GL_TRIANGLES;
  switch (draw.primitive) {
    case kGpuPrimitivePointList:
      mode = GL_POINTS;
      break;
    case kGpuPrimitiveLineList:
      mode = GL_LINES;
      break;
    case kGpuPrimitiveTriangleList:
      mode = GL_TRIANGLES;
      break;
    case kGpuPrimitiveTriangleStrip:
      mode = GL_TRIANGLE_STRIP;
      break;
    case kGpuPrimitiveRectangleList:
      mode = GL_TRIANGLES;
      break;
    case kGpuPrimitiveQuadList:
      mode = GL_TRIANGLES;
      break;
    default:
      Skip(fmt::format("primitive type {}", draw.primitive));
      return;
  }
  // The alpha test is compiled into the pixel shader: a draw without it
  // (or whose comparison always passes) runs none of it.
  const u32 alpha_function = StateOr(s, GpuRenderState::kAlphaFunc, gpu_compare::kAlways);
  const bool alpha_test =
      StateOr(s, GpuRenderState::kAlphaTestEnable, 0) != 0 && (alpha_function & 7) != gpu_compare::kAlways;
  const ProgramEntry* program = ProgramFor(draw, alpha_test ? std::optional<u32>(alpha_function & 7) : std::nullopt);
  if (program == nullptr) {
    return;
  }
  HostTarget* color = nullptr;
  HostTarget* depth = nullptr;
  if (!TargetsFor(s, &color, &depth)) {
    return;
  }
  // A draw that can change no target (the second draw of a depth restore,
  // which only rebuilds the console's hierarchical depth) is counted as
  // drawn and not made: it leaves every target as it was, while the
  // software rasterizer would still shade every pixel it covers.
  const DrawWrites writes = WritesOf(s, depth);
  if (!writes.colour && !writes.depth_stencil) {
    ++draws_;
    return;
  }
  // Nor does a draw need its depth surface that neither writes it nor
  // tests against it (each test off, or passing always): drawn without
  // it, the surface's pending clear stays unwritten.
  if (depth != nullptr && !writes.depth_stencil) {
    const bool depth_tested = StateOr(s, GpuRenderState::kDepthTestEnable, 0) != 0 &&
                              StateOr(s, GpuRenderState::kDepthFunc, gpu_compare::kLessEqual) != gpu_compare::kAlways;
    const bool stencil_tested = StateOr(s, GpuRenderState::kStencilEnable, 0) != 0 &&
                                StateOr(s, GpuRenderState::kStencilFunc, gpu_compare::kAlways) != gpu_compare::kAlways;
    if (!depth_tested && !stencil_tested) depth = nullptr;
  }
  // The textures and the targets first: what they owe may be copied by
  // draws, which set states of their own.
  TextureBindings textures{};
  if (!TexturesFor(ds, program->sampler_units, textures, color, depth)) {
    return;
  }
  if (!BindTargets(*color, depth, writes)) {
    return;
  }
  ApplyStates(s, *program, *color, depth, draw.primitive == kGpuPrimitiveRectangleList);
  const float alpha_reference = static_cast<float>(StateOr(s, GpuRenderState::kAlphaRef, 0) & 0xFF) / 255.0f;
  BindConstants(alpha_function, alpha_reference, alpha_test);
  gl_.Program(program->program);
  BindTextures(program->sampler_units, textures);
  if (DrawVertices(ds, draw, mode)) {
    ++draws_;
  }
  CheckCallErrors("a draw");
}

void Backend::Capture(const gpu_state::State& s, CallState& c) {
  c.has_device = gpu_state::DeviceRecord(s, s.device) != nullptr;
  c.render_states.Take(s.render_states);
  c.blend_control = s.blend_controls[0];
  c.viewport = s.viewport;
  c.scissor = s.scissor;
  c.render_targets = s.render_targets;
  c.depth_stencil = s.depth_stencil;
  c.back_buffer_width = s.back_buffer_width;
  c.back_buffer_height = s.back_buffer_height;
  c.tiling_width = s.tiling_width;
  c.tiling_height = s.tiling_height;
}

std::shared_ptr<const std::string> Backend::TextFor(std::string_view text, u64 hash) {
  if (text.empty()) return nullptr;
  KeptText& kept = texts_[hash];
  // A text's hash names it, as it names the program made from it.
  if (kept.text == nullptr) kept.text = std::make_shared<const std::string>(text);
  kept.used_frame = frame_;
  return kept.text;
}

// Calls of another thread than the back end's game thread are not queued.
void Backend::QueueDraw(gpu_state::State& s, const gpu_host::DrawCall& draw) {
  const GpuDevice* d = gpu_state::DeviceRecord(s, s.device);
  if (!OnThisThread()) {
    if (d == nullptr) return;
    Skip("a draw from a thread without the back end's context");
    // Its marked constant groups are the GPU's registers from now on all
    // the same: the runtime clears the marks after the draw.
    QueuedOp& op = NextOp(QueuedOp::Kind::kConstants);
    DrawState& ds = *op.draw_state;
    ds.vertex_marks = d->vertexConstantDirty;
    ds.pixel_marks = d->pixelConstantDirty;
    CaptureConstants(*d, ds.vertex_marks, ds.pixel_marks, ds.marked_groups);
    return;
  }
  QueuedOp& op = NextOp(QueuedOp::Kind::kDraw);
  Capture(s, op.state);
  DrawState& ds = *op.draw_state;
  if (d != nullptr) {
    for (size_t unit = 0; unit < ds.sampler_states.size(); ++unit) ds.sampler_states[unit].Take(s.sampler_states[unit]);
    std::memcpy(ds.fetch_constants.data(), d->fetchConstants, sizeof(d->fetchConstants));
    ds.vertex_marks = d->vertexConstantDirty;
    ds.pixel_marks = d->pixelConstantDirty;
    CaptureConstants(*d, ds.vertex_marks, ds.pixel_marks, ds.marked_groups);
  }
  ds.streams = s.streams;
  // With no layout bound the vertex shader fetches through the layout it
  // was bound to (GpuBindVertexShaderToLayout), as the mesh draws use it.
  u32 layout = s.vertex_layout;
  if (layout == 0) {
    if (auto binding = s.shader_bindings.find(s.vertex_shader); binding != s.shader_bindings.end()) {
      layout = binding->second.layout;
    }
  }
  if (auto elements = s.layout_elements.find(layout); elements != s.layout_elements.end()) {
    ds.layout = elements->second;
  }
  ds.index_buffer = s.index_buffer;
  ds.wide_indices = s.wide_index_headers.count(s.index_buffer) != 0;
  // Outside guest memory, or more than the stream room holds, nothing is
  // copied; the draw is skipped for it.
  const auto copy = [](u32 address, u64 bytes, std::vector<u8>& to) {
    if (bytes == 0 || address == 0 || address + bytes > 0x100000000ull || bytes > u64{kRingBytes}) return;
    to.resize(bytes);
    tol::memory::Read(to.data(), address, static_cast<u32>(bytes));
  };
  if (draw.source == gpu_host::DrawSource::kMemory) {
    copy(draw.data, u64{draw.count} * draw.stride, ds.memory_vertices);
  } else if (draw.source == gpu_host::DrawSource::kIndexedMemory) {
    copy(draw.data, (u64{draw.first_vertex} + draw.vertex_count) * draw.stride, ds.memory_vertices);
    copy(draw.index_data, u64{draw.count} * (draw.index_32 ? 4 : 2), ds.memory_indices);
  }
  ds.vertex_text = TextFor(draw.vertex_text, draw.vertex_hash);
  ds.pixel_text = TextFor(draw.pixel_text, draw.pixel_hash);
  op.draw = draw;
  op.draw.vertex_text = ds.vertex_text != nullptr ? std::string_view(*ds.vertex_text) : std::string_view{};
  op.draw.pixel_text = ds.pixel_text != nullptr ? std::string_view(*ds.pixel_text) : std::string_view{};
}

void Backend::QueueClear(gpu_state::State& s, u32 rect_count, u32 rects, u32 flags, u32 color, float depth,
                         u32 stencil) {
  if (!OnThisThread()) {
    Skip("a clear from a thread without the back end's context");
    return;
  }
  QueuedOp& op = NextOp(QueuedOp::Kind::kClear);
  Capture(s, op.state);
  if (rect_count != 0 && rects != 0) {
    for (u32 i = 0; i < rect_count && i < kMostClearRects; ++i) {
      const u32 at = rects + i * u32{sizeof(GpuRect)};
      if (u64{at} + sizeof(GpuRect) > 0x100000000ull) break;
      tol::memory::Read(&op.rects.emplace_back(), at, sizeof(GpuRect));
    }
  }
  op.flags = flags;
  op.color = color;
  op.depth = depth;
  op.stencil = stencil;
}

void Backend::QueueResolve(gpu_state::State& s, const gpu_host::ResolveCall& resolve) {
  if (!OnThisThread()) {
    Skip("a resolve from a thread without the back end's context");
    return;
  }
  QueuedOp& op = NextOp(QueuedOp::Kind::kResolve);
  Capture(s, op.state);
  ResolveOp& r = op.resolve;
  r.call = resolve;
  if (resolve.source_rect != 0) tol::memory::Read(&r.source_rect.emplace(), resolve.source_rect, sizeof(GpuRect));
  if (resolve.dest_texture != 0) r.dest = Translate<GpuTextureHeader>(resolve.dest_texture)->fetch;
  if (resolve.dest_point != 0) {
    r.dest_x = tol::memory::Load<tol::s32>(resolve.dest_point);
    r.dest_y = tol::memory::Load<tol::s32>(resolve.dest_point + 4);
  }
  if (resolve.clear_color != 0) {
    for (u32 c = 0; c < 4; ++c) r.clear_color[c] = tol::memory::Load<float>(resolve.clear_color + 4 * c);
  }
}

Backend::QueuedOp& Backend::NextOp(QueuedOp::Kind kind) {
  if (queued_count_ == queued_.size()) queued_.emplace_back();
  QueuedOp& op = queued_[queued_count_++];
  op.kind = kind;
  if (kind == QueuedOp::Kind::kDraw || kind == QueuedOp::Kind::kConstants) {
    if (op.draw_state == nullptr) op.draw_state = std::make_unique<DrawState>();
    // What a draw may leave unwritten; the rest each draw sets.
    DrawState& ds = *op.draw_state;
    ds.vertex_marks = 0;
    ds.pixel_marks = 0;
    ds.marked_groups.clear();
    ds.memory_vertices.clear();
    ds.memory_indices.clear();
    ds.layout.clear();
  }
  op.rects.clear();
  op.resolve = {};
  return op;
}

void Backend::RunQueued() {
  if (queued_count_ == 0) return;
  ++batch_;
  for (size_t i = 0; i < queued_count_; ++i) {
    QueuedOp& op = queued_[i];
    Timed timed(*this);
    switch (op.kind) {
      case QueuedOp::Kind::kDraw:
        Draw(op.state, *op.draw_state, op.draw);
        break;
      case QueuedOp::Kind::kConstants:
        TakeConstants(op.draw_state->vertex_marks, op.draw_state->pixel_marks, op.draw_state->marked_groups);
        break;
      case QueuedOp::Kind::kClear:
        Clear(op.state, op.rects, op.flags, op.color, op.depth, op.stencil);
        break;
      case QueuedOp::Kind::kResolve:
        Resolve(op.state, op.resolve);
        break;
    }
  }
  queued_count_ = 0;
}

void Backend::SubmitPresent(gpu_state::State& s, u32 texture, const GpuPresentRect* rect) {
  CallState state;
  Capture(s, state);
  GpuFetchConstant fetch{};
  if (texture != 0) fetch = Translate<GpuTextureHeader>(texture)->fetch;
  std::optional<GpuPresentRect> shown;
  if (rect != nullptr) shown = *rect;
  const std::optional<GpuGammaRamp> ramp = s.gamma_ramp;
  Submit([&] {
    Timed timed(*this);
    Present(state, texture, fetch, shown ? &*shown : nullptr, ramp ? &*ramp : nullptr);
  });
}

}  // namespace gpu_gl

// The face the runtime and the tests see.

namespace {

// A link's context is let go when the thread that drew with it ends, as it
// would be were it current there: the window's system deletes it after.
struct OwnerExit {
  bool armed = false;
  ~OwnerExit() {
    if (!armed) return;
    auto& s = gpu_state::Get();
    std::lock_guard guard(s.lock);
    gpu_gl::Backend& backend = gpu_gl::TheBackend();
    backend.Submit([&] { backend.OwnerEnded(); });
  }
};
thread_local OwnerExit t_owner_exit;

}  // namespace

bool GpuHostBackendEnable(const GpuHostBackendOptions& options) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  gpu_gl::Backend& backend = gpu_gl::TheBackend();
  bool started = false;
  backend.Submit([&] { started = backend.StartOwn(options); });
  return started;
}

void GpuHostBackendArm(const GpuHostBackendOptions& options) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  gpu_gl::TheBackend().armed = options;
}

void GpuHostBackendDisable() {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  gpu_gl::Backend& backend = gpu_gl::TheBackend();
  backend.armed.reset();
  backend.Submit([&] { backend.Stop(); });
}

bool GpuHostBackendActive() { return gpu_gl::g_on.load(std::memory_order_acquire); }

std::string GpuHostBackendFailure() {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return gpu_gl::TheBackend().failure();
}

GpuHostBackendStatus GpuHostBackendReport() {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  gpu_gl::Backend& backend = gpu_gl::TheBackend();
  GpuHostBackendStatus status;
  backend.Submit([&] { status = backend.Report(); });
  return status;
}

std::optional<GpuHostPresentedFrame> GpuHostBackendReadPresented() {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  gpu_gl::Backend& backend = gpu_gl::TheBackend();
  std::optional<GpuHostPresentedFrame> frame;
  backend.Submit([&] { frame = backend.ReadPresented(); });
  return frame;
}

std::optional<GpuHostPresentedFrame> GpuHostBackendReadSurface(tol::u32 surface) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  gpu_gl::Backend& backend = gpu_gl::TheBackend();
  gpu_gl::CallState state;
  gpu_gl::Backend::Capture(s, state);
  std::optional<GpuHostPresentedFrame> frame;
  backend.Submit([&] { frame = backend.ReadSurface(state, surface); });
  return frame;
}

namespace gpu_host {

bool On() { return gpu_gl::g_on.load(std::memory_order_relaxed); }

void DeviceCreated(gpu_state::State&) {
  gpu_gl::Backend& backend = gpu_gl::TheBackend();
  if (backend.running()) {
    // A device made again on another thread (a new run in this process)
    // draws from there.
    if (backend.OnThisThread()) return;
    backend.Submit([&] { backend.Stop(); });
  }
  tol::gpu::IGraphicsSystem* system = tol::gpu::CurrentGraphicsSystem();
  tol::ui::HostGpuLink* link = system != nullptr ? system->host_gpu_link() : nullptr;
  if (link != nullptr) {
    // Translated shaders are kept where the GPU system keeps the title's.
    if (const std::filesystem::path folder = system->shader_storage_folder(); !folder.empty()) {
      SetHostShaderCacheFolder(folder);
    }
    bool started = false;
    backend.Submit([&] { started = backend.StartLinked(*link); });
    if (started) t_owner_exit.armed = true;
  } else if (backend.armed) {
    const GpuHostBackendOptions options = *backend.armed;
    bool started = false;
    backend.Submit([&] { started = backend.StartOwn(options); });
    if (!started) {
      TOL_LOG_ERROR(tol::GetKitLogCategory(), "Host GPU back end off: {}", backend.failure());
    }
    backend.armed = options;
  }
}

void Draw(gpu_state::State& s, const DrawCall& draw) { gpu_gl::TheBackend().QueueDraw(s, draw); }

void Clear(gpu_state::State& s, tol::u32 rect_count, tol::u32 rects, tol::u32 flags, tol::u32 color, tol::f32 depth,
           tol::u32 stencil) {
  gpu_gl::TheBackend().QueueClear(s, rect_count, rects, flags, color, depth, stencil);
}

void Resolve(gpu_state::State& s, const ResolveCall& resolve) { gpu_gl::TheBackend().QueueResolve(s, resolve); }

void Present(gpu_state::State& s, tol::u32 texture, const GpuPresentRect* rect) {
  gpu_gl::TheBackend().SubmitPresent(s, texture, rect);
}

void RuntimeReset() {
  gpu_gl::Backend& backend = gpu_gl::TheBackend();
  backend.DiscardQueued();
  backend.Submit([&] { backend.DropGuestObjects(); });
}

namespace {
// The runtime's reset of a fresh address space reaches the back end here.
struct HostResetInstaller {
  HostResetInstaller() { gpu_state::SetHostReset(&RuntimeReset); }
};
const HostResetInstaller kHostResetInstaller;
}  // namespace

}  // namespace gpu_host
