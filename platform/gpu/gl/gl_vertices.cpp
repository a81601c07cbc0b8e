// Vertex data: a layout's elements bound to the vertex shader's inputs by
// usage and index, the guest's big-endian units swapped into host order by
// element type. Data of bound buffers is kept converted on the host and
// converted again only where the guest's bytes changed since (a content
// check of the range a draw reads: the game writes some buffers without a
// lock, and the check costs less than the conversion it saves); data of
// draws from memory is fresh each time. Quad lists are drawn as two
// triangles a quad, rectangle lists get their fourth corner.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>

#include "kit/core/guest_memory.h"
#include "platform/gpu/gl/gl_backend.h"
#include "platform/shader/translate/host_shader_abi.h"

namespace gpu_gl {

namespace {

using tol::memory::Translate;

StreamPlan PlanOf(const std::vector<GpuVertexElement>& elements, u32 stream) {
  StreamPlan plan;
  for (const GpuVertexElement& e : elements) {
    if (e.stream != stream) continue;
    const auto format = ElementFormat(e.type);
    if (!format) continue;
    ElementSwap swap{e.offset, format->size, format->swap_unit, *format,
                     e.usage == kHostUsagePosition && e.usageIndex == 0};
    if (swap.unit != 4 || swap.offset % 4 != 0) plan.all_words = false;
    plan.elements.push_back(swap);
  }
  return plan;
}

// Converts bytes [begin, end) of the vertex data at `data`, whose vertices
// start at `origin` and lie `stride` apart, into `out` (which receives byte
// `begin` first; bytes before `origin` are copied).
void ConvertVertices(const StreamPlan& plan, u8* out, const u8* data, u32 begin, u32 end, u32 origin, u32 stride) {
  if (plan.all_words && stride % 4 == 0 && begin % 4 == origin % 4) {
    SwapWords(out, data + begin, end - begin, 4);
    return;
  }
  std::memcpy(out, data + begin, end - begin);
  if (stride == 0 || end <= origin) return;
  const u32 start = std::max(begin, origin);
  for (u32 v = origin + (start - origin) / stride * stride; v < end; v += stride) {
    for (const ElementSwap& e : plan.elements) {
      const u32 a = std::max(v + e.offset, begin);
      const u32 b = std::min(v + e.offset + e.size, end);
      if (a < b) SwapWords(out + (a - begin), data + a, b - a, (a - v - e.offset) % e.unit == 0 ? e.unit : 1);
    }
  }
}

bool InGuestSpace(u32 address, u64 size) { return address != 0 && address + size <= 0x100000000ull; }

u32 BufferData(u32 buffer) { return Translate<GpuBuffer>(buffer)->fetch0 & ~3u; }
u32 BufferSize(u32 buffer) { return Translate<GpuBuffer>(buffer)->fetch1 & kGpuBufferSizeMask; }

// The fourth corner of a rectangle from its three: the corner between the
// two others is found by the positions (the one whose edges are closest to
// a right angle), and the fourth lies across from it.
std::array<u32, 3> CornerOrder(const float* p0, const float* p1, const float* p2) {
  const float* p[3] = {p0, p1, p2};
  u32 best = 0;
  float best_dot = INFINITY;
  for (u32 k = 0; k < 3; ++k) {
    const float* a = p[(k + 1) % 3];
    const float* b = p[(k + 2) % 3];
    const float dot = std::fabs((a[0] - p[k][0]) * (b[0] - p[k][0]) + (a[1] - p[k][1]) * (b[1] - p[k][1]));
    if (dot < best_dot) {
      best_dot = dot;
      best = k;
    }
  }
  return {best, (best + 1) % 3, (best + 2) % 3};
}

// Vertex `d` = i + j - k for every element of the plan.
void FourthVertex(const StreamPlan& plan, u32 stride, const u8* k, const u8* i, const u8* j, u8* d) {
  std::memcpy(d, i, stride);
  for (const ElementSwap& e : plan.elements) {
    if (e.offset + e.size > stride) continue;
    if (e.format.type == GL_FLOAT) {
      for (u32 c = 0; c < e.size; c += 4) {
        float fk, fi, fj;
        std::memcpy(&fk, k + e.offset + c, 4);
        std::memcpy(&fi, i + e.offset + c, 4);
        std::memcpy(&fj, j + e.offset + c, 4);
        const float fd = fi + fj - fk;
        std::memcpy(d + e.offset + c, &fd, 4);
      }
    } else if (e.format.type == GL_UNSIGNED_BYTE) {
      for (u32 c = 0; c < e.size; ++c) {
        const int v = int{i[e.offset + c]} + int{j[e.offset + c]} - int{k[e.offset + c]};
        d[e.offset + c] = static_cast<u8>(std::clamp(v, 0, 255));
      }
    }
  }
}

}  // namespace

VertexArray* Backend::ArrayFor(const std::vector<GpuVertexElement>& elements) {
  std::vector<u8>& key = array_key_;
  key.resize(elements.size() * sizeof(GpuVertexElement));
  std::memcpy(key.data(), elements.data(), key.size());
  auto it = arrays_.find(key);
  if (it != arrays_.end()) {
    it->second.used_frame = frame_;
    return it->second.vao != 0 ? &it->second : nullptr;
  }
  VertexArray array;
  array.elements = elements;
  bool ok = true;
  for (const GpuVertexElement& e : elements) {
    if (!ElementFormat(e.type)) {
      Skip(fmt::format("vertex element type {:08X}, which nothing here converts", u32{e.type}));
      ok = false;
    }
    if (e.stream >= 16) {
      Skip(fmt::format("vertex stream {}, past the host's 16", u32{e.stream}));
      ok = false;
    }
  }
  if (ok) {
    for (const GpuVertexElement& e : elements) array.plans[e.stream] = PlanOf(elements, e.stream);
    array.vao = MakeVertexArray();
    u32 placed = 0;
    for (const GpuVertexElement& e : elements) {
      array.streams.insert(e.stream);
      const auto location = HostAttributeLocation(e.usage, e.usageIndex);
      if (!location || (placed >> *location & 1) != 0) continue;
      placed |= 1u << *location;
      const VertexElementFormat format = *ElementFormat(e.type);
      glEnableVertexArrayAttrib(array.vao, *location);
      glVertexArrayAttribFormat(array.vao, *location, format.components, format.type, format.normalized, e.offset);
      glVertexArrayAttribBinding(array.vao, *location, e.stream);
    }
  }
  array.used_frame = frame_;
  it = arrays_.emplace(key, std::move(array)).first;
  return it->second.vao != 0 ? &it->second : nullptr;
}

GLuint Backend::QuadIndices(u32 quads) {
  if (quads > quad_index_count_) {
    const u32 count = std::max({quads, quad_index_count_ * 2, 4096u});
    std::vector<u32> indices(size_t{count} * 6);
    for (u32 q = 0; q < count; ++q) {
      const u32 v = q * 4;
      const u32 quad[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
      std::copy(quad, quad + 6, indices.begin() + q * 6);
    }
    FreeBuffer(quad_indices_);
    quad_indices_ = MakeBuffer();
    glNamedBufferStorage(quad_indices_, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(), 0);
    quad_index_count_ = count;
    // A new buffer may reuse an old name: no array's element binding is known.
    for (auto& [k, array] : arrays_) array.element_buffer = ~GLuint{0};
  }
  return quad_indices_;
}

namespace {

struct Binder {
  VertexArray* array;
  void Vertices(u32 stream, GLuint buffer, GLintptr offset, GLsizei stride) {
    auto& b = array->bindings[stream];
    if (b == std::make_tuple(buffer, offset, stride)) return;
    b = {buffer, offset, stride};
    glVertexArrayVertexBuffer(array->vao, stream, buffer, offset, stride);
  }
  void Indices(GLuint buffer) {
    if (array->element_buffer == buffer) return;
    array->element_buffer = buffer;
    glVertexArrayElementBuffer(array->vao, buffer);
  }
};

}  // namespace

template <typename Convert>
GLuint Backend::KeptBuffer(const BufferKey& key, const u8* guest, u32 from, u32 to, Convert convert) {
  auto [it, made] = buffers_.try_emplace(key);
  HostBuffer& hb = it->second;
  hb.used_frame = frame_;
  if (made) {
    hb.kept.assign(guest, guest + key.size);
    converted_.resize(std::max<u32>(key.size, 4));
    convert(converted_.data(), 0, key.size);
    hb.buffer = MakeBuffer();
    glNamedBufferStorage(hb.buffer, static_cast<GLsizeiptr>(converted_.size()), converted_.data(),
                         GL_DYNAMIC_STORAGE_BIT);
    vertex_uploads_ += key.size;
    // A new buffer may take the name of one let go.
    for (auto& [k, array] : arrays_) {
      for (auto& binding : array.bindings) {
        if (std::get<0>(binding) == hb.buffer) binding = {};
      }
      if (array.element_buffer == hb.buffer) array.element_buffer = ~GLuint{0};
    }
    hb.checked_batch = batch_;
    hb.checked_from = 0;
    hb.checked_to = key.size;
    return hb.buffer;
  }
  // Within a batch guest memory stands still: a range compared already is
  // not compared again.
  if (hb.checked_batch == batch_ && from >= hb.checked_from && to <= hb.checked_to) return hb.buffer;
  if (hb.checked_batch == batch_ && from <= hb.checked_to && to >= hb.checked_from) {
    hb.checked_from = std::min(hb.checked_from, from);
    hb.checked_to = std::max(hb.checked_to, to);
  } else {
    hb.checked_batch = batch_;
    hb.checked_from = from;
    hb.checked_to = to;
  }
  if (from < to && std::memcmp(hb.kept.data() + from, guest + from, to - from) != 0) {
    std::memcpy(hb.kept.data() + from, guest + from, to - from);
    converted_.resize(to - from);
    convert(converted_.data(), from, to);
    glNamedBufferSubData(hb.buffer, from, to - from, converted_.data());
    vertex_uploads_ += to - from;
  }
  return hb.buffer;
}

bool Backend::DrawVertices(const DrawState& ds, const gpu_host::DrawCall& draw, GLenum mode) {
  const std::vector<GpuVertexElement>& layout = ds.layout;
  if (layout.empty()) {
    Skip("a draw without a vertex layout");
    return false;
  }
  VertexArray* array = last_array_;
  if (array == nullptr || layout.size() != last_elements_.size() ||
      std::memcmp(layout.data(), last_elements_.data(), last_elements_.size() * sizeof(GpuVertexElement)) != 0) {
    array = ArrayFor(layout);
    if (array == nullptr) {
      return false;
    }
    last_elements_ = layout;
    last_array_ = array;
  }
  array->used_frame = frame_;
  gl_.VertexArray(array->vao);
  Binder bind{array};
  const bool quads = draw.primitive == kGpuPrimitiveQuadList;
  const bool rectangles = draw.primitive == kGpuPrimitiveRectangleList;
  const bool indexed =
      draw.source == gpu_host::DrawSource::kIndexedStreams || draw.source == gpu_host::DrawSource::kIndexedMemory;
  if (rectangles && indexed) {
    Skip("an indexed rectangle list");
    return false;
  }
  const bool from_memory =
      draw.source == gpu_host::DrawSource::kMemory || draw.source == gpu_host::DrawSource::kIndexedMemory;

  // Where each stream's vertices lie in guest memory, and how many a draw
  // may read from the first.
  struct Source {
    u32 stream = 0;
    u32 data = 0;    // guest address of the buffer's (or the memory's) first byte
    u32 size = 0;    // bytes there
    u32 offset = 0;  // where vertex 0 lies
    u32 stride = 0;
    const u8* bytes = nullptr;  // host copy of the first byte: a draw from memory's, read at the call
  };
  std::array<Source, 16> sources;
  size_t source_count = 0;
  for (u32 stream : array->streams) {
    Source src;
    src.stream = stream;
    if (from_memory) {
      if (stream != 0) {
        Skip(fmt::format("a draw from memory whose layout reads stream {}", stream));
        return false;
      }
      src.data = draw.data;
      src.stride = draw.stride;
      const u64 vertices =
          draw.source == gpu_host::DrawSource::kMemory ? draw.count : u64{draw.first_vertex} + draw.vertex_count;
      if (!InGuestSpace(draw.data, vertices * draw.stride)) {
        Skip("vertices outside guest memory");
        return false;
      }
      src.size = static_cast<u32>(vertices * draw.stride);
      if (ds.memory_vertices.size() < src.size) {
        // In guest memory, so not copied at the call for its size.
        Skip("a draw larger than the back end's stream room");
        return false;
      }
      src.bytes = ds.memory_vertices.data();
    } else {
      auto binding = ds.streams.find(stream);
      if (binding == ds.streams.end() || binding->second.buffer == 0) {
        Skip(fmt::format("a draw whose layout reads stream {}, which has no buffer", stream));
        return false;
      }
      src.data = BufferData(binding->second.buffer);
      src.size = BufferSize(binding->second.buffer);
      src.offset = binding->second.offset;
      src.stride = binding->second.stride;
      if (!InGuestSpace(src.data, src.size) || src.offset > src.size) {
        Skip("vertices outside guest memory");
        return false;
      }
      src.bytes = Translate<u8>(src.data);
    }
    sources[source_count++] = src;
  }
  const std::span<const Source> used(sources.data(), source_count);

  if (rectangles) {
    const u32 count = draw.count / 3;
    if (count == 0) return false;
    const u32 first = from_memory ? 0 : draw.first;
    // The corners are chosen by the positions, found in the stream that has them.
    std::vector<std::array<u32, 3>>& order = corner_order_;
    order.assign(count, {0, 1, 2});
    std::vector<std::vector<u8>>& host = corner_vertices_;
    if (host.size() < used.size()) host.resize(used.size());
    for (size_t n = 0; n < used.size(); ++n) {
      const Source& src = used[n];
      const StreamPlan& plan = array->plans[src.stream];
      const u64 begin = src.offset + u64{first} * src.stride;
      const u64 bytes = u64{count} * 3 * src.stride;
      if (src.stride == 0 || begin + bytes > src.size) {
        Skip("vertices outside guest memory");
        return false;
      }
      host[n].resize(bytes);
      ConvertVertices(plan, host[n].data(), src.bytes + begin, 0, static_cast<u32>(bytes), 0, src.stride);
      for (const ElementSwap& e : plan.elements) {
        if (!e.position || e.format.type != GL_FLOAT || e.format.components < 2) continue;
        for (u32 r = 0; r < count; ++r) {
          float p[3][2];
          for (u32 v = 0; v < 3; ++v) std::memcpy(p[v], host[n].data() + (r * 3 + v) * src.stride + e.offset, 8);
          order[r] = CornerOrder(p[0], p[1], p[2]);
        }
      }
    }
    for (size_t n = 0; n < used.size(); ++n) {
      const Source& src = used[n];
      GlStreamRing::Slice slice = ring_.Take(GLsizeiptr{count} * 6 * src.stride, 16);
      if (slice.bytes == nullptr) {
        Skip("a draw larger than the back end's stream room");
        return false;
      }
      for (u32 r = 0; r < count; ++r) {
        const u8* v[3];
        for (u32 c = 0; c < 3; ++c) v[c] = host[n].data() + (r * 3 + order[r][c]) * src.stride;
        u8* out = slice.bytes + r * 6 * src.stride;
        // k, i, j, then i, the fourth, j: both wound as the three given.
        std::memcpy(out, v[0], src.stride);
        std::memcpy(out + src.stride, v[1], src.stride);
        std::memcpy(out + 2 * src.stride, v[2], src.stride);
        std::memcpy(out + 3 * src.stride, v[1], src.stride);
        FourthVertex(array->plans[src.stream], src.stride, v[0], v[1], v[2], out + 4 * src.stride);
        std::memcpy(out + 5 * src.stride, v[2], src.stride);
      }
      bind.Vertices(src.stream, ring_.buffer(), slice.offset, static_cast<GLsizei>(src.stride));
    }
    GpuWorkTimed work(*this, GpuWork::kDraw);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count * 6));
    return true;
  }

  // Vertex data: from memory into the stream room; from buffers, kept.
  for (const Source& src : used) {
    const StreamPlan& plan = array->plans[src.stream];
    if (from_memory) {
      // An indexed draw's vertices from its first on; the base vertex
      // takes the indices there.
      const u32 begin = draw.source == gpu_host::DrawSource::kIndexedMemory ? draw.first_vertex * src.stride : 0;
      const u32 bytes = src.size - begin;
      GlStreamRing::Slice slice = ring_.Take(std::max<GLsizeiptr>(bytes, 4), 16);
      if (slice.bytes == nullptr) {
        Skip("a draw larger than the back end's stream room");
        return false;
      }
      ConvertVertices(plan, slice.bytes, src.bytes, begin, src.size, begin, src.stride);
      bind.Vertices(src.stream, ring_.buffer(), slice.offset, static_cast<GLsizei>(src.stride));
      continue;
    }
    // The range this draw reads (all of it for an indexed draw).
    u32 from = src.offset;
    u32 to = src.size;
    if (!indexed && src.stride != 0) {
      from = static_cast<u32>(std::min<u64>(src.size, src.offset + u64{draw.first} * src.stride));
      to = static_cast<u32>(std::min<u64>(src.size, src.offset + (u64{draw.first} + draw.count) * src.stride));
    }
    const BufferKey key{src.data, src.size, plan.Key(src.stride) ^ (u64{src.offset % std::max(src.stride, 1u)} << 56)};
    const GLuint buffer = KeptBuffer(key, src.bytes, from, to, [&](u8* out, u32 a, u32 b) {
      ConvertVertices(plan, out, src.bytes, a, b, src.offset, src.stride);
    });
    bind.Vertices(src.stream, buffer, src.offset, static_cast<GLsizei>(src.stride));
  }

  const GLsizei count = static_cast<GLsizei>(draw.count);
  if (!indexed) {
    const GLint first = from_memory ? 0 : static_cast<GLint>(draw.first);
    if (quads) {
      const u32 quad_count = draw.count / 4;
      bind.Indices(QuadIndices(quad_count));
      GpuWorkTimed work(*this, GpuWork::kDraw);
      glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(quad_count * 6), GL_UNSIGNED_INT, nullptr, first);
    } else {
      GpuWorkTimed work(*this, GpuWork::kDraw);
      glDrawArrays(mode, first, count);
    }
    return true;
  }

  // Indices: from the bound index buffer (kept), or from memory.
  u32 index_data = 0;
  bool wide = draw.index_32;
  u32 first_index = 0;
  s32 base_vertex = draw.base_vertex;
  u32 index_bytes_all = 0;
  if (draw.source == gpu_host::DrawSource::kIndexedStreams) {
    if (ds.index_buffer == 0) {
      Skip("an indexed draw without an index buffer");
      return false;
    }
    wide = ds.wide_indices;
    index_data = BufferData(ds.index_buffer);
    index_bytes_all = BufferSize(ds.index_buffer);
    first_index = draw.first;
  } else {
    index_data = draw.index_data;
    index_bytes_all = draw.count * (wide ? 4u : 2u);
    base_vertex = -static_cast<s32>(draw.first_vertex);
  }
  const u32 unit = wide ? 4 : 2;
  const u64 index_end = (u64{first_index} + draw.count) * unit;
  if (!InGuestSpace(index_data, index_bytes_all) || index_end > index_bytes_all) {
    Skip("indices outside their buffer or guest memory");
    return false;
  }
  if (draw.source == gpu_host::DrawSource::kIndexedMemory && ds.memory_indices.size() < index_end) {
    Skip("a draw larger than the back end's stream room");
    return false;
  }
  const GLenum type = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
  if (quads || draw.source == gpu_host::DrawSource::kIndexedMemory) {
    // Fresh indices: swapped (and a quad's split) into the stream room.
    const u32 quad_count = draw.count / 4;
    const u32 out_count = quads ? quad_count * 6 : draw.count;
    GlStreamRing::Slice slice = ring_.Take(GLsizeiptr{out_count} * unit, 16);
    if (slice.bytes == nullptr) {
      Skip("a draw larger than the back end's stream room");
      return false;
    }
    const u8* guest = draw.source == gpu_host::DrawSource::kIndexedMemory
                          ? ds.memory_indices.data()
                          : Translate<u8>(index_data + first_index * unit);
    if (quads) {
      static constexpr u32 kSplit[6] = {0, 1, 2, 0, 2, 3};
      for (u32 q = 0; q < quad_count; ++q) {
        for (u32 c = 0; c < 6; ++c)
          SwapWords(slice.bytes + (q * 6 + c) * unit, guest + (q * 4 + kSplit[c]) * unit, unit, unit);
      }
    } else {
      SwapWords(slice.bytes, guest, size_t{out_count} * unit, unit);
    }
    bind.Indices(ring_.buffer());
    GpuWorkTimed work(*this, GpuWork::kDraw);
    glDrawElementsBaseVertex(GL_TRIANGLES == mode || quads ? GL_TRIANGLES : mode, static_cast<GLsizei>(out_count), type,
                             reinterpret_cast<const void*>(slice.offset), base_vertex);
    return true;
  }
  const u8* guest = Translate<u8>(index_data);
  const u32 from = first_index * unit;
  const u32 to = static_cast<u32>(index_end);
  const GLuint buffer = KeptBuffer({index_data, index_bytes_all, 0x1D000000ull | unit}, guest, from, to,
                                   [&](u8* out, u32 a, u32 b) { SwapWords(out, guest + a, b - a, unit); });
  bind.Indices(buffer);
  GpuWorkTimed work(*this, GpuWork::kDraw);
  glDrawElementsBaseVertex(mode, count, type, reinterpret_cast<const void*>(uintptr_t{from}), base_vertex);
  return true;
}

}  // namespace gpu_gl
