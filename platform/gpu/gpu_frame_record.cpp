#include "platform/gpu/gpu_frame_record.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "kit/core/guest_memory.h"
#include "platform/gpu/gpu_state.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_constant_table.h"
#include "platform/shader/shader_microcode.h"

namespace {

using tol::f32;
using tol::u32;
using tol::u8;
using tol::memory::Translate;

// By GpuRenderState, in its order.
constexpr const char* kRenderStateNames[] = {
    "depth_test",
    "depth_write",
    "cull",
    "depth_func",
    "blending",
    "alpha_test",
    "alpha_func",
    "alpha_ref",
    "flags_high",
    "flags_low",
    "separate_alpha",
    "blend_op_alpha",
    "src_blend_alpha",
    "dest_blend_alpha",
    "color_write",
    "src_blend",
    "dest_blend",
    "blend_op",
    "fill",
    "clip_planes",
    "scissor_test",
    "stencil",
    "two_sided_stencil",
    "stencil_func",
    "stencil_ref",
    "stencil_read_mask",
    "stencil_write_mask",
    "stencil_pass",
    "stencil_fail",
    "stencil_depth_fail",
    "depth_bias",
};
static_assert(std::size(kRenderStateNames) == gpu_state::kRenderStateCount);

const char* PrimitiveName(u32 primitive) {
  switch (primitive) {
    case kGpuPrimitivePointList:
      return "points";
    case kGpuPrimitiveLineList:
      return "lines";
    case kGpuPrimitiveTriangleList:
      return "triangles";
    case kGpuPrimitiveTriangleStrip:
      return "strip";
    case kGpuPrimitiveRectangleList:
      return "rectangles";
    case kGpuPrimitiveQuadList:
      return "quads";
    default:
      return "primitive";
  }
}

// What a frame record needs of a vertex shader: the first register of the
// matrix it moves positions by, found as the shader's constant table places
// it (ShaderConstantsOfText): the first single 4x4 matrix the text
// declares, at the register it names or the one the compiler gives it.
// The draw queue's four vertex shaders (widgets, and text, whose glyph
// quads are queue items) name `Projection` at c0..c3, which the queue's
// flush uploads from the overlay projection; the buffer items' shader names
// `Transform` at c8..c11; the sprite batch's shader sets name no register,
// and the batch sets their transform through their constant table. None
// when the text places no such matrix (the full-screen passes give clip
// space itself, and a matrix past the last register is no constant).
std::optional<u32> MatrixRegister(std::string_view text) {
  static_assert(kShaderFloatRegisterCount == kGpuFloatConstantCount);
  for (const ShaderConstantDescription& c : ShaderConstantsOfText(text)) {
    if (c.matrix && c.rows == 4 && c.columns == 4 && c.elements == 1) {
      return c.first_register;
    }
  }
  return std::nullopt;
}

std::string Hex(u32 v) { return fmt::format("{:08X}", v); }

const std::string* Named(const gpu_state::State& s, u32 object) {
  auto it = s.object_names.find(object);
  return it == s.object_names.end() ? nullptr : &it->second;
}

std::string HexBytes(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    text += fmt::format("{:02X}", static_cast<u8>(c));
  }
  return text;
}

// A shader the runtime made from the compiler's code: by the key its
// compile was kept under when the caller named one (a shader build names
// its cache entry's description words), else by its profile and text hash.
std::string DerivedShaderName(gpu_state::State& s, u32 shader) {
  const gpu_state::LiveObject* live = gpu_state::FindLiveObject(s, shader);
  if (live != nullptr) {
    const std::vector<u8> code = live->code.ToVector();
    if (code.size() >= kShaderMicrocodeHeaderSize) {
      const char* profile = reinterpret_cast<const char*>(code.data() + kShaderMicrocodeProfileAt);
      const std::string_view p(profile, strnlen(profile, kShaderMicrocodeProfileSize));
      if (const std::optional<std::string> key = ShaderCompilerNamedKeyOfCode(code)) {
        return fmt::format("{} key {}", p, HexBytes(*key));
      }
      return fmt::format("{} text {:08X}{:08X}", p, shader_microcode::Word(code.data() + kShaderMicrocodeHashAt),
                         shader_microcode::Word(code.data() + kShaderMicrocodeHashAt + 4));
    }
  }
  // A pixel shader made from an image's blob keeps only the blob's address.
  auto blob = s.shader_microcode.find(shader);
  if (blob != s.shader_microcode.end()) {
    return "shader blob " + Hex(blob->second);
  }
  return "shader " + Hex(shader);
}

std::string ShaderName(gpu_state::State& s, u32 shader) {
  if (shader == 0) {
    return "none";
  }
  if (const std::string* name = Named(s, shader)) {
    return *name;
  }
  // Derived once a frame: a shader released and made again in its place
  // may be another.
  auto [it, made] = s.frame_shader_names.try_emplace(shader);
  if (made) {
    it->second = DerivedShaderName(s, shader);
  }
  return it->second;
}

std::string TextureName(const gpu_state::State& s, u32 texture) {
  if (const std::string* name = Named(s, texture)) {
    return *name;
  }
  const u32 size = Translate<GpuTextureHeader>(texture)->fetch.words[2];
  return fmt::format("texture {}x{} {}", (size & 0x1FFF) + 1, ((size >> 13) & 0x1FFF) + 1, Hex(texture));
}

std::string TargetName(gpu_state::State& s, u32 surface) {
  if (surface == 0) {
    return "none";
  }
  if (const std::string* name = Named(s, surface)) {
    return *name;
  }
  const gpu_state::LiveObject* live = gpu_state::FindLiveObject(s, surface);
  if (live != nullptr && live->type == kGpuResourceSurface) {
    const GpuSurface& sf = *Translate<GpuSurface>(surface);
    return fmt::format("surface {}x{} {}", sf.width.value(), sf.height.value(), Hex(surface));
  }
  return "target " + Hex(surface);
}

// The position element of the bound layout: its stream, offset and number
// of floats. Without a layout, or with one that has no position, the first
// three floats of stream 0.
struct PositionElement {
  u32 stream = 0;
  u32 offset = 0;
  u32 floats = 3;
};
PositionElement FindPosition(const gpu_state::State& s) {
  PositionElement p;
  auto layout = s.layout_elements.find(s.vertex_layout);
  if (layout == s.layout_elements.end()) {
    return p;
  }
  for (const GpuVertexElement& e : layout->second) {
    if (e.usage == kGpuUsagePosition && e.usageIndex == 0) {
      p.stream = e.stream;
      p.offset = e.offset;
      const u32 type = e.type;
      p.floats = type == kGpuElementFloat2 ? 2 : type == kGpuElementFloat4 ? 4 : type == kGpuElementFloat1 ? 1 : 3;
      return p;
    }
  }
  return p;
}

struct Position {
  std::array<f32, 4> v{0.0f, 0.0f, 0.0f, 1.0f};
};
std::optional<Position> ReadPosition(u32 vertex, const PositionElement& element) {
  const tol::u64 at = tol::u64{vertex} + element.offset;
  if (vertex == 0 || at + 4 * element.floats > 0x100000000ull) {
    return std::nullopt;
  }
  Position p;
  for (u32 i = 0; i < element.floats; ++i) {
    p.v[i] = tol::memory::Load<f32>(static_cast<u32>(at + 4 * i));
  }
  return p;
}

// The guest address of vertex `index` of the bound stream, 0 when it lies
// outside the stream's buffer.
u32 StreamVertex(const gpu_state::State& s, u32 stream, tol::u64 index) {
  auto it = s.streams.find(stream);
  if (it == s.streams.end() || it->second.buffer == 0 || it->second.stride == 0) {
    return 0;
  }
  const GpuStreamBinding& b = it->second;
  const GpuBuffer& buffer = *Translate<GpuBuffer>(b.buffer);
  const u32 data = buffer.fetch0 & ~3u;
  const tol::u64 offset = b.offset + index * b.stride;
  // A header not yet given its data has none to read.
  if (data == 0 || offset + b.stride > (buffer.fetch1 & kGpuBufferSizeMask) || data + offset > 0xFFFFFFFFull) {
    return 0;
  }
  return static_cast<u32>(data + offset);
}

// The guest address of the vertex that index `position` of the bound index
// buffer names, from `base_vertex` on in the bound stream; 0 when the index
// lies outside the index buffer or the vertex outside the stream's buffer.
u32 IndexedVertex(const gpu_state::State& s, u32 stream, u32 base_vertex, tol::u64 position) {
  if (s.index_buffer == 0) {
    return 0;
  }
  const GpuBuffer& indices = *Translate<GpuBuffer>(s.index_buffer);
  const u32 data = indices.fetch0 & ~3u;
  const u32 width = s.wide_index_headers.contains(s.index_buffer) ? 4 : 2;
  const tol::u64 offset = position * width;
  if (data == 0 || offset + width > (indices.fetch1 & kGpuBufferSizeMask) || data + offset + width > 0x100000000ull) {
    return 0;
  }
  const u32 at = static_cast<u32>(data + offset);
  const u32 index = width == 4 ? tol::memory::Load<u32>(at) : tol::memory::Load<tol::u16>(at);
  return StreamVertex(s, stream, tol::u64{base_vertex} + index);
}

// A position through the bound vertex constants to the screen. The game
// uploads its matrices as they lie in memory, rows one register each, and
// its shaders take `mul(float4(p, 1), M)` with them: the row vector times
// the rows. Clip space then maps onto the viewport (the back buffer
// without one), y down.
struct Screen {
  u32 x = 0, y = 0, width = 0, height = 0;
};
std::optional<GpuFramePoint> ToScreen(const GpuDevice& d, u32 reg, const Position& p, const Screen& screen) {
  if (tol::u64{reg} + 4 > kGpuFloatConstantCount) {
    return std::nullopt;
  }
  std::array<f32, 4> out{};
  for (u32 c = 0; c < 4; ++c) {
    for (u32 r = 0; r < 4; ++r) {
      out[c] += p.v[r] * f32{d.vertexConstants[reg + r][c]};
    }
  }
  if (out[3] == 0.0f) {
    return std::nullopt;
  }
  const f32 nx = out[0] / out[3];
  const f32 ny = out[1] / out[3];
  return GpuFramePoint{static_cast<f32>(screen.x) + (nx + 1.0f) * 0.5f * static_cast<f32>(screen.width),
                       static_cast<f32>(screen.y) + (1.0f - ny) * 0.5f * static_cast<f32>(screen.height)};
}

std::string StateValue(GpuRenderState state, u32 value) {
  if (state == GpuRenderState::kDepthBias) {
    return fmt::format("{:.1f}", std::bit_cast<f32>(value));
  }
  if (state == GpuRenderState::kRenderFlagsHigh || state == GpuRenderState::kRenderFlagsLow) {
    return fmt::format("{:08X}", value);
  }
  return fmt::format("{}", value);
}

std::vector<std::pair<std::string, std::string>> DrawStates(const gpu_state::State& s) {
  std::vector<std::pair<std::string, std::string>> states;
  for (size_t i = 0; i < gpu_state::kRenderStateCount; ++i) {
    const auto state = static_cast<GpuRenderState>(i);
    if (auto v = s.render_states.Find(state)) {
      states.emplace_back(kRenderStateNames[i], StateValue(state, *v));
    }
  }
  states.emplace_back("blend", Hex(gpu_state::EffectiveBlendControl(s, 0)));
  if (s.scissor) {
    states.emplace_back("scissor", fmt::format("{},{},{},{}", s.scissor->left.value(), s.scissor->top.value(),
                                               s.scissor->right.value(), s.scissor->bottom.value()));
  }
  if (s.viewport) {
    states.emplace_back("viewport", fmt::format("{},{},{}x{}", s.viewport->x.value(), s.viewport->y.value(),
                                                s.viewport->width.value(), s.viewport->height.value()));
  }
  std::sort(states.begin(), states.end());
  return states;
}

std::vector<std::string> Changed(const std::vector<std::pair<std::string, std::string>>& first,
                                 const std::vector<std::pair<std::string, std::string>>& now) {
  std::vector<std::string> changed;
  auto a = first.begin();
  auto b = now.begin();
  while (a != first.end() || b != now.end()) {
    if (b == now.end() || (a != first.end() && a->first < b->first)) {
      changed.push_back(a->first + "=unset");
      ++a;
    } else if (a == first.end() || b->first < a->first) {
      changed.push_back(b->first + "=" + b->second);
      ++b;
    } else {
      if (a->second != b->second) {
        changed.push_back(b->first + "=" + b->second);
      }
      ++a;
      ++b;
    }
  }
  return changed;
}

// Fixed, one decimal; a value that is not a number prints as "nan" whatever
// its sign bit.
std::string Coordinate(f32 v) { return std::isnan(v) ? std::string("nan") : fmt::format("{:.1f}", v); }
std::string Point(const std::optional<GpuFramePoint>& p) {
  return p ? "(" + Coordinate(p->x) + ", " + Coordinate(p->y) + ")" : std::string("(-)");
}

}  // namespace

namespace gpu_state {

void NoteFrameDraw(State& s, const GpuDrawRecord& draw, u32 first_vertex, u32 last_vertex) {
  if (!draw.skipped) {
    ++s.frame_draws;
  }
  if (!s.frame_recording) {
    return;
  }
  GpuFrameRecord& frame = s.open_frame;
  if (!draw.skipped) {
    ++frame.draw_count;
  }
  if (frame.draws.size() >= GpuFrameRecorder::kDrawsKept) {
    return;
  }
  GpuFrameDraw d;
  d.call = draw.call;
  d.primitive = draw.primitive;
  d.count = draw.count;
  d.skipped = draw.skipped;
  const PositionElement element = FindPosition(s);
  if (first_vertex == 0 && draw.call == "GpuDrawPrimitive" && draw.count != 0) {
    first_vertex = StreamVertex(s, element.stream, draw.first);
    last_vertex = StreamVertex(s, element.stream, tol::u64{draw.first} + draw.count - 1);
  } else if (first_vertex == 0 && draw.call == "GpuDrawIndexedPrimitive" && draw.count != 0) {
    first_vertex = IndexedVertex(s, element.stream, draw.base_vertex, draw.first);
    last_vertex = IndexedVertex(s, element.stream, draw.base_vertex, tol::u64{draw.first} + draw.count - 1);
  }
  const std::optional<Position> first = first_vertex != 0 ? ReadPosition(first_vertex, element) : std::nullopt;
  const std::optional<Position> last = last_vertex != 0 ? ReadPosition(last_vertex, element) : std::nullopt;
  std::optional<u32> reg;
  if (const LiveObject* live = FindLiveObject(s, s.vertex_shader)) {
    const std::vector<u8> code = live->code.ToVector();
    reg = MatrixRegister(ShaderMicrocodeText(code.data(), static_cast<u32>(code.size())));
  }
  const GpuDevice* device = DeviceRecord(s, s.device);
  Screen screen{0, 0, s.back_buffer_width, s.back_buffer_height};
  if (s.viewport) {
    screen = {s.viewport->x, s.viewport->y, s.viewport->width, s.viewport->height};
  }
  if (reg && device != nullptr && first && last) {
    d.first = ToScreen(*device, *reg, *first, screen);
    d.last = ToScreen(*device, *reg, *last, screen);
    d.transformed = d.first.has_value() && d.last.has_value();
  }
  if (!d.transformed) {
    if (first) d.first = GpuFramePoint{first->v[0], first->v[1]};
    if (last) d.last = GpuFramePoint{last->v[0], last->v[1]};
  }
  for (u32 sampler = 0; sampler < s.textures.size(); ++sampler) {
    if (const u32 texture = s.textures[sampler]; texture != 0) {
      d.textures.emplace_back(sampler, TextureName(s, texture));
    }
  }
  d.vertex_shader = ShaderName(s, s.vertex_shader);
  d.pixel_shader = ShaderName(s, s.pixel_shader);
  d.render_target = TargetName(s, s.render_targets[0]);
  d.states = DrawStates(s);
  if (!frame.draws.empty()) {
    d.changed = Changed(frame.draws.front().states, d.states);
  }
  frame.draws.push_back(std::move(d));
}

void NoteFramePresent(State& s) {
  s.last_frame_draws = s.frame_draws;
  s.frame_draws = 0;
  if (!s.frame_recording) {
    return;
  }
  s.frame_shader_names.clear();
  s.open_frame.frame = s.present_count;
  if (s.frames.size() >= GpuFrameRecorder::kFrames) {
    s.frames.pop_front();
  }
  s.frames.push_back(std::move(s.open_frame));
  s.open_frame = {};
}

}  // namespace gpu_state

std::string GpuFrameDraw::Text() const {
  std::string text =
      fmt::format("{} {} {}{}", PrimitiveName(primitive), count, Point(first), transformed ? "" : " raw");
  text += " to " + Point(last);
  if (skipped) {
    text += " refused";
  }
  text += " tex";
  if (textures.empty()) {
    text += " none";
  }
  for (const auto& [sampler, name] : textures) {
    text += fmt::format(" s{}={}", sampler, name);
  }
  text += " | vs " + vertex_shader + " | ps " + pixel_shader + " | rt " + render_target;
  for (const std::string& c : changed) {
    text += " " + c;
  }
  return text;
}

std::string GpuFrameRecord::Text() const {
  std::string text = fmt::format("frame {}: {} draws{}\n", frame, draw_count,
                                 draws.size() < draw_count ? fmt::format(", the first {} kept", draws.size()) : "");
  if (!draws.empty()) {
    text += "states";
    for (const auto& [name, value] : draws.front().states) {
      text += " " + name + "=" + value;
    }
    text += "\n";
  }
  for (const GpuFrameDraw& draw : draws) {
    text += draw.Text() + "\n";
  }
  return text;
}

GpuFrameRecorder& GpuFrameRecorder::Get() {
  static GpuFrameRecorder recorder;
  return recorder;
}

void GpuFrameRecorder::SetRecording(bool on) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  s.frame_recording = on;
  if (!on) {
    s.open_frame = {};
    s.frames.clear();
    s.object_names.clear();
    s.frame_shader_names.clear();
  }
}

bool GpuFrameRecorder::recording() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return s.frame_recording;
}

std::vector<GpuFrameRecord> GpuFrameRecorder::frames() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return {s.frames.begin(), s.frames.end()};
}

GpuFrameRecord GpuFrameRecorder::open_frame() const {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return s.open_frame;
}

void GpuFrameRecorder::Name(u32 object, std::string name) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  if (s.frame_recording && object != 0) {
    s.object_names[object] = std::move(name);
  }
}

u32 GpuDrawsInLastFrame() {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return s.last_frame_draws;
}
