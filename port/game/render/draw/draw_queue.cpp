#include "port/game/render/draw/draw_queue.h"

#include <array>
#include <cmath>
#include <cstring>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"

namespace {
GuestGlobal<DrawQueueContext> g_render_context("DrawQueueContext");
const GuestGlobal<be<u32>> g_count(kDrawQueueCount);
GuestGlobal<be<u32>> g_vertex_count("DrawQueueVertexCount");
GuestGlobal<be<u32>> g_vertex_area("DrawQueueFrameVertexArea");
GuestGlobal<std::array<be<u32>, 2>> g_buffers("DrawQueueVertexBuffers");
GuestGlobal<be<u32>> g_ring_index("DrawQueueRingIndex");
GuestGlobal<MeshItemShaders> g_mesh_shaders("DrawQueueMeshShaders");
// Set once a frame's queue was found full, or without vertex area, so
// that it says so once a frame.
GuestGlobal<u8> g_overflow_told("DrawQueueOverflowTold");
GuestGlobal<u8> g_no_area_told("DrawQueueNoAreaTold");
GuestGlobal<be<u32>> g_queued_total("DrawQueueQueuedTotal");

// guest 0x820E3A40: the image's zero.
constexpr u32 kZeroConstant = 0x820E3A40;

u32 ItemAddress(u32 index) { return kDrawQueueItems + index * sizeof(DrawQueueItem); }
DrawQueueItem& ItemAt(u32 index) { return *Translate<DrawQueueItem>(ItemAddress(index)); }
DrawQueueItem& Current() { return *Translate<DrawQueueItem>(kDrawQueueCurrentItem); }

// The game appended hook and mesh items without a bound; past the array
// lies the current item.
bool Full(u32 count) {
  if (count < kDrawQueueCapacity) return false;
  if (g_overflow_told.get() == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "The draw queue is full ({} items); further items are dropped", count);
    g_overflow_told.get() = 1;
  }
  return true;
}

// Makes the item at `count` the last: the current item's copy, one more.
void Append(u32 count) {
  DrawItem::Copy(kDrawQueueCurrentItem, ItemAddress(count));
  g_count.get() = count + 1;
  g_queued_total.get() = g_queued_total.get() + 1;
}
}  // namespace

DrawQueueContext& RenderContext() { return g_render_context.get(); }

MeshItemShaders& QueueMeshShaders() { return g_mesh_shaders.get(); }

void DrawItem::Copy(u32 destination, u32 source) {
  if (destination == source) return;
  // The words from 0 to 24, 32 to 52, the matrix, the region and widget.
  tol::memory::Copy(destination, source, 28);
  tol::memory::Copy(destination + 32, source + 32, 24);
  tol::memory::Copy(destination + 64, source + 64, 72);
}

void SpriteFrame::Reset(u32 frame) {
  SpriteFrame& f = *Translate<SpriteFrame>(frame);
  const f32 zero = Load<f32>(kZeroConstant);
  f.word0 = 0;
  f.width = 0;
  f.height = 0;
  f.word44 = 0;
  f.texture = 0;
  for (be<f32>& corner : f.corners) corner = zero;
}

void DrawQueue::CreateVertexBuffers() {
  g_buffers.get()[0] = GpuCreateBuffer(kDrawQueueBufferBytes, 0, 0);
  g_buffers.get()[1] = GpuCreateBuffer(kDrawQueueBufferBytes, 0, 0);
}

void DrawQueue::CreateShaders() {
  tol::system::CallLog::Record("DrawQueue::CreateShaders");
  CreateVertexBuffers();
}

void DrawQueue::BeginFrame() {
  g_count.get() = 0;
  g_vertex_count.get() = 0;
  const u32 buffer = g_buffers.get()[g_ring_index.get() & 1];
  g_vertex_area.get() = buffer != 0 ? Translate<GpuBuffer>(buffer)->fetch0 & ~3u : 0u;
  DrawQueueItem& first = ItemAt(0);
  std::memset(&first, 0, sizeof(first));
  first.blendMode = kDrawQueueTemplateBlend;
  DrawItem::Copy(kDrawQueueCurrentItem, ItemAddress(0));
  g_overflow_told.get() = 0;
  g_no_area_told.get() = 0;
}

// The items' drawing comes with the queue's draw pass; until then a flush
// empties the queue and turns the ring as the pass does.
void DrawQueue::Flush() {
  if (g_count.get() == 0) return;
  g_count.get() = 0;
  g_vertex_count.get() = 0;
  g_vertex_area.get() = 0;
  g_ring_index.get() = g_ring_index.get() ^ 1;
}

void DrawQueue::AddQuad(u32 vertices, u32 texture, u32 texture2, s32 kind, u32 blend_mode, u32 mask, u32 region) {
  const u32 n = g_vertex_count.get();
  if (static_cast<s32>(n) > static_cast<s32>(kDrawQueueVertices - 4)) return;
  const u32 area = g_vertex_area.get();
  // Outside a frame the game wrote from guest address 0.
  if (area == 0) {
    if (g_no_area_told.get() == 0) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "A quad was queued outside a frame; it is dropped");
      g_no_area_told.get() = 1;
    }
    return;
  }
  const DrawQueueItem& last = Current();
  const u32 count = g_count.get();
  const bool merges = count != 0 && last.texture == texture && last.kind == kind && last.blendMode == blend_mode &&
                      last.mask == mask && last.region == region;
  // A merge adds no item; a new one must fit.
  if (!merges && Full(count)) return;
  const f32 scale_x = Load<f32>(region + kRegionVertexScaleX);
  const f32 scale_y = Load<f32>(region + kRegionVertexScaleY);
  const f32 offset_x = Load<f32>(region + kRegionVertexOffsetX);
  const f32 offset_y = Load<f32>(region + kRegionVertexOffsetY);
  for (u32 i = 0; i < 4; ++i) {
    QueueVertex v = *Translate<QueueVertex>(vertices + i * sizeof(QueueVertex));
    v.x = std::fma(f32{v.x}, scale_x, offset_x);
    v.y = std::fma(f32{v.y}, scale_y, offset_y);
    *Translate<QueueVertex>(area + (n + i) * sizeof(QueueVertex)) = v;
  }
  if (merges) {
    DrawQueueItem& item = ItemAt(count - 1);
    item.count = item.count + 1;
  } else {
    DrawQueueItem& item = ItemAt(count);
    item.count = 1;
    item.texture = texture;
    item.texture2 = texture2;
    item.blendMode = blend_mode;
    item.mask = mask;
    item.firstVertex = n;
    item.kind = kind;
    item.region = region;
    Append(count);
  }
  g_vertex_count.get() = n + 4;
}

// guest 0x8242CF90
void DrawQueue::AddItem(u32 blend_mode, u32 mask, u32 region, u32 widget) {
  const u32 count = g_count.get();
  if (Full(count)) return;
  DrawQueueItem& item = ItemAt(count);
  item.texture = 0;
  item.kind = kDrawQueueHookItem;
  item.blendMode = blend_mode;
  item.mask = mask;
  item.firstVertex = 0;
  item.count = 0;
  item.region = region;
  item.widget = widget;
  Append(count);
}
GUEST_FUNCTION(0x8242CF90, DrawQueue::AddItem);

void DrawQueue::AddMeshItem(u32 vertex_buffer, u32 source, u32 vertex_count, const f32 (&matrix)[16], u32 region) {
  const u32 count = g_count.get();
  if (Full(count)) return;
  DrawQueueItem& item = ItemAt(count);
  const MeshItemShaders& shaders = g_mesh_shaders.get();
  item.texture = Translate<SpriteFrame>(source)->texture;
  item.kind = kDrawQueueMeshItem;
  item.blendMode = 1;
  item.mask = 0;
  item.firstVertex = 0;
  item.count = vertex_count;
  item.vertexBuffer = vertex_buffer;
  item.vertexLayout = shaders.layout;
  item.vertexShader = shaders.vertexShader;
  item.pixelShader = shaders.pixelShader;
  item.stride = kDrawQueueMeshStride;
  item.source = source;
  for (u32 i = 0; i < 16; ++i) item.matrix[i] = matrix[i];
  item.region = region;
  Append(count);
}

u32 DrawQueue::Count() { return g_count.get(); }
u32 DrawQueue::VertexCount() { return g_vertex_count.get(); }
u32 DrawQueue::FrameVertexArea() { return g_vertex_area.get(); }
u32 DrawQueue::VertexBuffer(u32 index) { return g_buffers.get()[index & 1]; }
u32 DrawQueue::RingIndex() { return g_ring_index.get(); }

u32 DrawQueue::QueuedTotal() { return g_queued_total.get(); }

const DrawQueueItem& DrawQueue::Item(u32 index) { return ItemAt(index); }
const DrawQueueItem& DrawQueue::CurrentItem() { return Current(); }
const QueueVertex& DrawQueue::Vertex(u32 index) {
  return *Translate<QueueVertex>(g_vertex_area.get() + index * sizeof(QueueVertex));
}
