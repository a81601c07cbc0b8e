// Draws: from the bound streams, indexed, from memory, and the inline draw
// whose vertices the caller writes into the room the runtime hands out. A
// draw sends what the device's pending words mark and clears them; while
// recording it is kept, with the state it was made with while snapshots
// are on.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kit/core/guest_memory.h"
#include "kit/host/logging.h"
#include "kit/system/kernel_memory.h"
#include "platform/gpu/gl/host_backend.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_state.h"

namespace {

using gpu_state::Record;
using tol::u8;
using tol::memory::Translate;

// The room of the inline draws grows in steps of this size.
constexpr u32 kDrawRoomStep = 0x10000;

// Group g covers the four registers 4g to 4g + 3, so bit 51 yields registers 204 to 207. A set bit
// copies the whole group, even if one register of it was written. The groups come out in ascending
// order, as host floats detached from the device's shadow.
std::vector<GpuConstantGroup> DirtyGroups(tol::u64 pending, const tol::be<f32> (*shadow)[4]) {
  std::vector<GpuConstantGroup> groups;
  for (u32 g = 0; g < 64; ++g) {
    if ((pending & GpuConstantGroupDirtyBit(g)) == 0) {
      continue;
    }
    GpuConstantGroup group;
    group.group = g;
    for (u32 r = 0; r < 4; ++r) {
      for (u32 c = 0; c < 4; ++c) {
        group.values[r * 4 + c] = shadow[g * 4 + r][c];
      }
    }
    groups.push_back(group);
  }
  return groups;
}

// A false answer does not refuse a draw: Finish uses it to decide whether to log.
bool KnownPrimitive(u32 primitive) {
  switch (primitive) {
    case kGpuPrimitivePointList:
    case kGpuPrimitiveLineList:
    case kGpuPrimitiveTriangleList:
    case kGpuPrimitiveTriangleStrip:
    case kGpuPrimitiveRectangleList:
    case kGpuPrimitiveQuadList:
      return true;
    default:
      return false;
  }
}

// Every draw: an unknown primitive type is drawn as asked and reported
// once; the pending words are taken (snapshot first) and cleared; the
// draw is kept while recording.
void Finish(gpu_state::State& s, u32 device, GpuDrawRecord draw, u32 first_vertex = 0, u32 last_vertex = 0) {
  // insert().second is true the first time a type goes in, which gives one log line per type. The
  // known types fail the first test and so never enter the set.
  if (!KnownPrimitive(draw.primitive) && s.reported_primitives.insert(draw.primitive).second) {
    TOL_LOG_WARN(tol::GetKitLogCategory(), "{} with primitive type {}, which this runtime does not know", draw.call,
                 draw.primitive);
  }
  // CurrentDrawState picks the constant groups by the dirty words, so after the clearing below it
  // would find none.
  if (s.recording && s.draw_snapshots) {
    draw.state = gpu_state::CurrentDrawState(s);
  }
  // A refused draw has sent nothing. Its marks stay set, and the next draw that is taken still
  // carries those constants.
  if (!draw.skipped) {
    if (GpuDevice* d = gpu_state::DeviceRecord(s, device)) {
      d->vertexConstantDirty = 0;
      d->pixelConstantDirty = 0;
      d->pendingWord2 = 0;
      d->fetchConstantDirty = 0;
      d->stateDirty = 0;
    }
  }
  // The draw is handed on by reference here and moved in the next call, so these two can't change
  // places.
  gpu_state::NoteFrameDraw(s, draw, first_vertex, last_vertex);
  gpu_state::RecordDraw(s, std::move(draw));
}

// Whether vertices [first, first + count) lie inside every bound stream's
// buffer that the draw reads (those of the bound layout, or stream 0
// without one); logs the first one they do not.
bool StreamsHold(const gpu_state::State& s, const char* call, u32 first, u32 count) {
  // One value-initialised element stands in for a layout that isn't found, and makes the loop
  // below check stream 0.
  static const std::vector<GpuVertexElement> kStreamZero(1);
  const auto layout = s.layout_elements.find(s.vertex_layout);
  // A stream two elements read is checked twice, to the same answer.
  for (const GpuVertexElement& e : layout != s.layout_elements.end() ? layout->second : kStreamZero) {
    const u32 stream = e.stream;
    auto it = s.streams.find(stream);
    // A stream with no buffer or a stride of 0 has no range to check. It is passed over and
    // doesn't refuse the draw.
    if (it == s.streams.end() || it->second.buffer == 0 || it->second.stride == 0) {
      continue;
    }
    const GpuStreamBinding& b = it->second;
    const tol::u64 size = Translate<GpuBuffer>(b.buffer)->fetch1 & kGpuBufferSizeMask;
    // The sum must be 64-bit. With first 2, count 0xFFFFFFFF and stride 12, 32-bit arithmetic
    // would wrap to 12 and pass a 48-byte buffer; here it gives 51539607564 and is refused.
    const tol::u64 end = tol::u64{b.offset} + (tol::u64{first} + count) * b.stride;
    // Ending exactly at the size is allowed: vertices 2 and 3 of 12 bytes end at (2 + 2) * 12 = 48
    // in a 48-byte buffer.
    if (end > size) {
      TOL_LOG_ERROR(tol::GetKitLogCategory(),
                    "{} of vertices {}..{} reads {} bytes of stream {}, whose buffer {:08X} holds {}; not drawn", call,
                    first, tol::u64{first} + count, end, stream, b.buffer, size);
      return false;
    }
  }
  return true;
}

// Address 0 counts as no data. The sum is 64-bit and the bound is inclusive: 16 bytes at
// 0xFFFFFFF0 end at 0x100000000 and pass, 17 do not.
bool RangeInGuestSpace(u32 address, tol::u64 size) { return address != 0 && address + size <= 0x100000000ull; }

// A draw the runtime takes is carried out on the host too while the back
// end runs, with the bound shaders' texts; before Finish clears the pending
// words, which tell the back end what changed.
void ToHost(gpu_state::State& s, gpu_host::DrawCall call) {
  if (!gpu_host::On()) {
    return;
  }
  if (gpu_state::LiveObject* shader = s.vertex_shader != 0 ? gpu_state::FindLiveObject(s, s.vertex_shader) : nullptr) {
    call.vertex_text = shader->code.Text();
    call.vertex_hash = shader->code.TextHash();
  }
  if (gpu_state::LiveObject* shader = s.pixel_shader != 0 ? gpu_state::FindLiveObject(s, s.pixel_shader) : nullptr) {
    call.pixel_text = shader->code.Text();
    call.pixel_hash = shader->code.TextHash();
  }
  gpu_host::Draw(s, call);
}

}  // namespace

// The range is checked before anything goes out: a refused draw bypasses ToHost but still passes
// through Finish, which records it as skipped.
void GpuDrawPrimitive(u32 device, u32 primitive, u32 first_vertex, u32 vertex_count) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuDrawPrimitive", device, primitive, first_vertex, vertex_count);
  GpuDrawRecord draw;
  draw.call = "GpuDrawPrimitive";
  draw.primitive = primitive;
  draw.first = first_vertex;
  draw.count = vertex_count;
  draw.skipped = !StreamsHold(s, "GpuDrawPrimitive", first_vertex, vertex_count);
  if (!draw.skipped) {
    ToHost(s, {.primitive = primitive,
               .source = gpu_host::DrawSource::kStreams,
               .first = first_vertex,
               .count = vertex_count});
  }
  Finish(s, device, std::move(draw));
}

void GpuDrawIndexedPrimitive(u32 device, u32 primitive, u32 base_vertex, u32 first_index, u32 index_count) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuDrawIndexedPrimitive", device, primitive, base_vertex, first_index, index_count);
  GpuDrawRecord draw;
  draw.call = "GpuDrawIndexedPrimitive";
  draw.primitive = primitive;
  draw.base_vertex = base_vertex;
  draw.first = first_index;
  draw.count = index_count;
  // A draw of zero indices is let through without an index buffer. It then clears the pending
  // words like other accepted draws.
  if (s.index_buffer == 0 && index_count != 0) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "GpuDrawIndexedPrimitive of {} indices without an index buffer; not drawn",
                  index_count);
    draw.skipped = true;
  }
  if (!draw.skipped) {
    // base_vertex is reinterpreted as signed, so 0xFFFFFFFF reaches the host as -1, while the
    // record keeps the unsigned value.
    ToHost(s, {.primitive = primitive,
               .source = gpu_host::DrawSource::kIndexedStreams,
               .first = first_index,
               .count = index_count,
               .base_vertex = static_cast<tol::s32>(base_vertex)});
  }
  Finish(s, device, std::move(draw));
}

// The vertices belong to the caller, who may reuse the memory on return. While recording, the
// bytes are therefore copied into the record before the call ends.
void GpuDrawPrimitiveFromMemory(u32 device, u32 primitive, u32 vertex_count, u32 data, u32 stride) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuDrawPrimitiveFromMemory", device, primitive, vertex_count, data, stride);
  GpuDrawRecord draw;
  draw.call = "GpuDrawPrimitiveFromMemory";
  draw.primitive = primitive;
  draw.count = vertex_count;
  draw.stride = stride;
  // In 32 bits, 0x10000000 vertices of 16 bytes would come to 0 and look like an empty draw.
  const tol::u64 bytes = tol::u64{vertex_count} * stride;
  // An empty draw skips the address check, so a data address of 0 is accepted when the count or
  // the stride is 0.
  if (bytes != 0 && !RangeInGuestSpace(data, bytes)) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(),
                  "GpuDrawPrimitiveFromMemory of {} vertices of {} bytes at {:08X} lies outside memory; not drawn",
                  vertex_count, stride, data);
    draw.skipped = true;
  } else if (s.recording && bytes != 0) {
    // The command stream takes its own copy of the vertices at the call.
    const u8* from = Translate<u8>(data);
    draw.vertices.assign(from, from + bytes);
  }
  if (draw.skipped) {
    Finish(s, device, std::move(draw));
  } else if (bytes == 0) {
    // Nothing to draw, but the marks are cleared as by any draw: the host
    // takes the marked constants all the same.
    ToHost(
        s,
        {.primitive = primitive, .source = gpu_host::DrawSource::kMemory, .count = 0, .data = data, .stride = stride});
    Finish(s, device, std::move(draw));
  } else {
    ToHost(s, {.primitive = primitive,
               .source = gpu_host::DrawSource::kMemory,
               .count = vertex_count,
               .data = data,
               .stride = stride});
    // The last argument is the address where the last vertex starts: three vertices of 16 bytes
    // give data + 32. The count is at least 1 in this branch, so the subtraction can't wrap.
    Finish(s, device, std::move(draw), data, data + (vertex_count - 1) * stride);
  }
}

// vertex_data is the address of vertex 0, not of first_vertex, and the indices count from vertex 0
// too. Ranges are checked first, then each index, and the host sees the draw after both have
// passed.
void GpuDrawIndexedPrimitiveFromMemory(u32 device, u32 primitive, u32 first_vertex, u32 vertex_count, u32 index_count,
                                       u32 index_data, u32 index_format, u32 vertex_data, u32 stride) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuDrawIndexedPrimitiveFromMemory", device, primitive, first_vertex, vertex_count, index_count, index_data,
         index_format, vertex_data, stride);
  GpuDrawRecord draw;
  draw.call = "GpuDrawIndexedPrimitiveFromMemory";
  draw.primitive = primitive;
  draw.first = first_vertex;
  draw.count = index_count;
  draw.stride = stride;
  // One bit of the format decides the width: formats 0 and 1 give 2 bytes, format 6 gives 4.
  const u32 index_size = (index_format & kGpuIndexFormat32Bit) != 0 ? 4 : 2;
  const tol::u64 index_bytes = tol::u64{index_count} * index_size;
  const tol::u64 vertex_offset = tol::u64{first_vertex} * stride;
  const tol::u64 vertex_bytes = tol::u64{vertex_count} * stride;
  // This has to come before the loop below, which loads the indices from guest memory. The vertex
  // range is measured from vertex_data and so includes the bytes in front of first_vertex.
  if ((index_bytes != 0 && !RangeInGuestSpace(index_data, index_bytes)) ||
      (vertex_bytes != 0 && (vertex_data == 0 || !RangeInGuestSpace(vertex_data, vertex_offset + vertex_bytes)))) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(),
                  "GpuDrawIndexedPrimitiveFromMemory of {} indices at {:08X} over {} vertices of {} bytes at {:08X} "
                  "lies outside memory; not drawn",
                  index_count, index_data, vertex_count, stride, vertex_data);
    draw.skipped = true;
    Finish(s, device, std::move(draw));
    return;
  }
  // The indices are checked whether or not the draw is kept: one outside
  // the vertices would have the GPU read past them.
  std::vector<u32> indices(index_count);
  for (u32 i = 0; i < index_count; ++i) {
    const u32 at = index_data + i * index_size;
    indices[i] = index_size == 4 ? tol::memory::Load<u32>(at) : tol::memory::Load<tol::u16>(at);
    // Comparing with first_vertex before subtracting keeps the difference from wrapping, and no
    // sum of first and count is needed. With first 1 and count 3, index 0 fails the first test, 1
    // to 3 pass, and 4 fails because 4 - 1 >= 3.
    if (indices[i] < first_vertex || indices[i] - first_vertex >= vertex_count) {
      TOL_LOG_ERROR(tol::GetKitLogCategory(),
                    "GpuDrawIndexedPrimitiveFromMemory: index {} ({} of {}) lies outside vertices {}..{}; not drawn",
                    indices[i], i, index_count, first_vertex, tol::u64{first_vertex} + vertex_count);
      draw.skipped = true;
      Finish(s, device, std::move(draw));
      return;
    }
  }
  u32 first_at = 0;
  u32 last_at = 0;
  // front() and back() need at least one index. They give the vertices named by the first and last
  // index, not the lowest and highest: indices 3, 0, 2, 1, 1, 2 with stride 8 give offsets 24 and
  // 16. This must run before the indices are moved into the record.
  if (index_count != 0 && vertex_count != 0) {
    first_at = vertex_data + indices.front() * stride;
    last_at = vertex_data + indices.back() * stride;
  }
  if (s.recording) {
    // The copy starts at first_vertex while the kept indices still count from vertex 0. With first
    // 1, index 1 names the first vertex in draw.vertices; draw.first holds the difference.
    const u8* from = Translate<u8>(static_cast<u32>(vertex_data + vertex_offset));
    draw.vertices.assign(from, from + vertex_bytes);
    draw.indices = std::move(indices);
  }
  ToHost(s, {.primitive = primitive,
             .source = gpu_host::DrawSource::kIndexedMemory,
             .count = index_count,
             .data = vertex_data,
             .stride = stride,
             .first_vertex = first_vertex,
             .vertex_count = vertex_count,
             .index_data = index_data,
             .index_32 = index_size == 4});
  Finish(s, device, std::move(draw), first_at, last_at);
}

// Returns the guest address the caller fills, or 0 if the draw can't be opened. Nothing is drawn
// or recorded here; that happens in GpuDevice::RestoreSavedWord. The room is kept and reused by
// later inline draws, so its address is good for one open draw at a time.
u32 GpuBeginDrawFromMemory(u32 device, u32 primitive, u32 vertex_count, u32 stride) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuBeginDrawFromMemory", device, primitive, vertex_count, stride);
  if (s.open_draw) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "GpuBeginDrawFromMemory while a draw from memory is open; it is dropped");
    // The dropped draw leaves no record and the pending words stay as they are, since Finish is
    // not reached.
    s.open_draw.reset();
  }
  const tol::u64 bytes = tol::u64{vertex_count} * stride;
  // 0xFFFF0000 is the largest multiple of the step that fits in 32 bits; a larger size would round
  // up past what grown can hold.
  if (bytes > 0xFFFF0000ull) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "GpuBeginDrawFromMemory of {} vertices of {} bytes cannot be held",
                  vertex_count, stride);
    return 0;
  }
  if (s.fail_next_draw_room) {
    // The flag fails one call: it is cleared before the return, so the next begin goes ahead.
    s.fail_next_draw_room = false;
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "No room for a draw from memory of {} bytes", bytes);
    return 0;
  }
  const u32 size = static_cast<u32>(bytes);
  // Testing the room itself as well gives a first draw of 0 bytes a real address, which the caller
  // can tell from the 0 of a failure.
  if (size > s.draw_room_size || s.draw_room == 0) {
    // Rounds up to whole steps: 3840000 bytes take 59 steps, 0x3B0000. The max covers 0 bytes,
    // which would otherwise round to 0.
    const u32 grown = static_cast<u32>(
        std::max<tol::u64>(kDrawRoomStep, (bytes + kDrawRoomStep - 1) / kDrawRoomStep * kDrawRoomStep));
    // The new range is reserved before the old one is released, so a failure leaves the old room
    // and its size usable for a later, smaller draw.
    const u32 room = tol::kernel::ReserveVirtualRange(grown, 0);
    if (room == 0) {
      TOL_LOG_ERROR(tol::GetKitLogCategory(), "No room for a draw from memory of {} bytes", size);
      return 0;
    }
    if (s.draw_room != 0) {
      tol::kernel::ReleaseVirtualRange(s.draw_room);
    }
    s.draw_room = room;
    s.draw_room_size = grown;
  }
  // What the caller leaves unwritten reads as zero.
  tol::memory::Fill(s.draw_room, 0, size);
  s.open_draw = gpu_state::OpenDraw{primitive, vertex_count, stride, s.draw_room};
  return s.draw_room;
}

// Sets bits in one of the 64-bit big-endian words at the start of the device record; word 1 lies
// at device + 8. Bits already set stay set until a draw clears them, and a word past the count is
// ignored.
void GpuDevice::MarkPending(tol::u32 device, tol::u32 word, tol::u64 mask) {
  if (word >= kGpuPendingWordCount) {
    return;
  }
  auto& pending = Translate<tol::be<tol::u64>>(device)[word];
  pending = pending | mask;
}

// Ends the draw that GpuBeginDrawFromMemory opened: it reads the vertices from the room, sends
// them to the host as a draw from memory and passes the record to Finish. Without an open draw it
// logs a warning, records nothing and leaves the pending words alone.
void GpuDevice::RestoreSavedWord(u32 device) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuDevice::RestoreSavedWord", device);
  if (!s.open_draw) {
    TOL_LOG_WARN(tol::GetKitLogCategory(), "GpuDevice::RestoreSavedWord without an open draw from memory");
    return;
  }
  // Copied out first, because the reset destroys the stored value. From then on a second end finds
  // no open draw.
  const gpu_state::OpenDraw open = *s.open_draw;
  s.open_draw.reset();
  GpuDrawRecord draw;
  // The record carries the name of the call that opened the draw, not of the one that ends it.
  draw.call = "GpuBeginDrawFromMemory";
  draw.primitive = open.primitive;
  draw.count = open.count;
  draw.stride = open.stride;
  if (s.recording) {
    // The vertices are taken now, as the caller wrote them.
    const u8* from = Translate<u8>(open.room);
    draw.vertices.assign(from, from + tol::u64{open.count} * open.stride);
  }
  if (open.count == 0 || open.stride == 0) {
    // As a draw from memory of no bytes: the marked constants go over.
    ToHost(s, {.primitive = open.primitive,
               .source = gpu_host::DrawSource::kMemory,
               .count = 0,
               .data = open.room,
               .stride = open.stride});
    Finish(s, device, std::move(draw));
  } else {
    ToHost(s, {.primitive = open.primitive,
               .source = gpu_host::DrawSource::kMemory,
               .count = open.count,
               .data = open.room,
               .stride = open.stride});
    // For four vertices of 12 bytes the last one starts at room + 36. Count and stride are both
    // nonzero here.
    Finish(s, device, std::move(draw), open.room, open.room + (open.count - 1) * open.stride);
  }
}

namespace gpu_state {

// Gives the word a target really blends with: the stored control counts only while the device mode
// flag is nonzero. A target past the array reads as opaque rather than out of bounds.
u32 EffectiveBlendControl(const State& s, u32 target) {
  if (target >= s.blend_controls.size()) {
    return gpu_blend::kOpaqueWord;
  }
  // 1 lets the blend controls act; 0 (and a fresh device) draws opaque.
  if (s.render_states.ValueOr0(GpuRenderState::kDeviceModeFlag) == 0) {
    return gpu_blend::kOpaqueWord;
  }
  return s.blend_controls[target];
}

// Copies the state by value, so later calls can't alter a draw already recorded. It changes
// nothing in the device; Finish clears the pending words afterwards.
GpuDrawState CurrentDrawState(State& s) {
  GpuDrawState state;
  state.render_targets = s.render_targets;
  state.depth_stencil = s.depth_stencil;
  state.viewport = s.viewport;
  for (u32 t = 0; t < state.blend_controls.size(); ++t) {
    // Stores the word in effect, not the one that was set, so a snapshot shows opaque while the
    // mode flag is 0.
    state.blend_controls[t] = EffectiveBlendControl(s, t);
  }
  state.render_states = s.render_states.ToMap();
  state.scissor = s.scissor;
  state.vertex_layout = s.vertex_layout;
  state.vertex_shader = s.vertex_shader;
  state.pixel_shader = s.pixel_shader;
  state.index_buffer = s.index_buffer;
  for (const auto& [stream, binding] : s.streams) {
    // An unbound stream may still have an entry with buffer 0. Leaving it out means that each
    // stream in the snapshot has a buffer.
    if (binding.buffer != 0) {
      state.streams[stream] = binding;
    }
  }
  std::copy(s.textures.begin(), s.textures.end(), state.textures.begin());
  if (GpuDevice* d = DeviceRecord(s, s.device)) {
    // The fetch constants are copied whole and as raw bytes, so they keep the guest's byte order.
    // The shader constants below are limited to the groups marked dirty.
    std::memcpy(static_cast<void*>(state.fetch_constants.data()), d->fetchConstants, sizeof(d->fetchConstants));
    state.vertex_constants = DirtyGroups(d->vertexConstantDirty, d->vertexConstants);
    state.pixel_constants = DirtyGroups(d->pixelConstantDirty, d->pixelConstants);
  }
  return state;
}

}  // namespace gpu_state
