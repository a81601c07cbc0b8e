/*
 * Collects overlay quads, meshes and custom widget draws during a frame and replays them in order.
 * BeginFrame obtains the current vertex buffer's memory and empties the queue; AddQuad and
 * AddPlacedQuads then write vertices there, joining the last item when its key matches, while
 * AddItem and AddMeshItem append items without queue vertices. Flush binds the layout, first
 * shader and projection, then DrawItems gives the buffer back, draws each item and turns to the
 * other buffer. The counters, the item array and a copy of the last item are shared by all of
 * these, so quads must come between BeginFrame and Flush.
 */
#include "port/game/render/draw/draw_queue.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "platform/shader/shader_compiler.h"
#include "port/game/render/draw/buffer_item_shaders.h"
#include "port/game/render/draw/draw_queue_shaders.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/overlay_states.h"
#include "port/game/render/matrix/vector_lanes.h"
#include "port/game/render/mesh/gpu_resource_range.h"
#include "port/game/render/shaders/dynamic_cube_maps.h"

namespace {
GuestGlobal<DrawQueueContext> g_render_context("DrawQueueContext");
const GuestGlobal<be<u32>> g_count(kDrawQueueCount);
// Vertices written this frame, four for each quad; it is also the index at which the next quad
// starts.
GuestGlobal<be<u32>> g_vertex_count("DrawQueueVertexCount");
// Guest address of the frame's vertices, or zero while there is none, in which case quads are
// dropped.
GuestGlobal<be<u32>> g_vertex_area("DrawQueueFrameVertexArea");
GuestGlobal<std::array<be<u32>, 2>> g_buffers("DrawQueueVertexBuffers");
// Its lowest bit chooses which of the two buffers is in use; the other was used by the last queue
// drawn.
GuestGlobal<be<u32>> g_ring_index("DrawQueueRingIndex");
GuestGlobal<MeshItemShaders> g_mesh_shaders(BufferItemShaders::kShaderGlobals);
// Set once a frame's queue was found full, or without vertex area, so
// that it says so once a frame.
GuestGlobal<u8> g_overflow_told("DrawQueueOverflowTold");
GuestGlobal<u8> g_no_area_told("DrawQueueNoAreaTold");
// Counts appended items across frames: BeginFrame does not reset it, and a quad merged into an
// item adds nothing.
GuestGlobal<be<u32>> g_queued_total("DrawQueueQueuedTotal");
// The draw loop's copy of the item before the current one.
GuestGlobal<DrawQueueItem> g_previous("DrawQueuePreviousItem");

constexpr u32 kQuadList = 13;
constexpr u32 kCullClockwise = 2;
constexpr u32 kWriteAll = 15;
constexpr u32 kSamplerZeroDirty = 0x80000000u;
// Constant groups of four registers: 0..3, 4..7 and 8..11.
constexpr u64 kConstants0Dirty = 0x8000000000000000ull;
constexpr u64 kConstants4Dirty = 0x4000000000000000ull;
constexpr u64 kConstants8Dirty = 0x2000000000000000ull;
// A custom widget's draw object and its draw block.
constexpr u32 kWidgetDrawObject = 464;
constexpr u32 kWidgetDrawBlock = 320;
constexpr u32 kDrawObjectDrawSlot = 4;

// The queue's vertex: position, the caller's pair, colour, the first
// texture's limits, the second texture's coordinates.
const std::array<GpuVertexElement, 6> kQueueElements = {{
    {0, 0, kGpuElementFloat3, 0, kGpuUsagePosition, 0, 0},
    {0, 12, kGpuElementFloat2, 0, kGpuUsageTexcoord, 0, 0},
    {0, 20, kGpuElementColour, 0, kGpuUsageColor, 0, 0},
    {0, 24, kGpuElementFloat4, 0, kGpuUsageTexcoord, 1, 0},
    {0, 40, kGpuElementFloat2, 0, kGpuUsageTexcoord, 2, 0},
    {kGpuVertexElementEndStream, 0, kGpuVertexElementEndType, 0, 0, 0, 0},
}};
// Kept in guest memory because the layout is created from a guest address. The last element starts
// at 40 and takes 8 bytes, which gives the 48-byte vertex.
GuestGlobal<std::array<GpuVertexElement, 6>> g_elements("DrawQueueVertexElements", kQueueElements);

// guest 0x820E3A40: the image's zero.
constexpr u32 kZeroConstant = 0x820E3A40;

u32 ItemAddress(u32 index) { return kDrawQueueItems + index * sizeof(DrawQueueItem); }
DrawQueueItem& ItemAt(u32 index) { return *Translate<DrawQueueItem>(ItemAddress(index)); }
// A copy of the item appended last, used by QueueQuad to decide on a merge.
DrawQueueItem& Current() { return *Translate<DrawQueueItem>(kDrawQueueCurrentItem); }

// The game appended hook and mesh items without a bound; past the array
// lies the current item.
bool Full(u32 count) {
  // The last index that fits is capacity - 1. Callers must ask before they write to the slot,
  // since writing at the capacity would land on the current item.
  if (count < kDrawQueueCapacity) return false;
  if (g_overflow_told.get() == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "The draw queue is full ({} items); further items are dropped", count);
    g_overflow_told.get() = 1;
  }
  return true;
}

// Makes the item at `count` the last: the current item's copy, one more.
void Append(u32 count) {
  // The slot has to be filled in before this call, or later quads would be compared with stale
  // fields.
  DrawItem::Copy(kDrawQueueCurrentItem, ItemAddress(count));
  g_count.get() = count + 1;
  g_queued_total.get() = g_queued_total.get() + 1;
}
}  // namespace

DrawQueueContext& RenderContext() { return g_render_context.get(); }

MeshItemShaders& QueueMeshShaders() { return g_mesh_shaders.get(); }

void DrawItem::Copy(u32 destination, u32 source) {
  // With the same address on both sides there is nothing to do.
  if (destination == source) return;
  // The words from 0 to 24, 32 to 52, the matrix, the region and widget.
  tol::memory::Copy(destination, source, 28);
  tol::memory::Copy(destination + 32, source + 32, 24);
  tol::memory::Copy(destination + 64, source + 64, 72);
}

void SpriteFrame::Reset(u32 frame) {
  SpriteFrame& f = *Translate<SpriteFrame>(frame);
  // Read from the guest image, not written as a literal, so the corners take whatever that address
  // holds.
  const f32 zero = Load<f32>(kZeroConstant);
  f.tag = 0;
  f.width = 0;
  f.height = 0;
  f.extra = 0;
  f.texture = 0;
  for (be<f32>& corner : f.corners) corner = zero;
}

void SpriteFrame::Construct(u32 frame, u32 description) {
  Reset(frame);
  Assign(frame, description);
}

// Reads a tag, eight corner floats from offset 4 and an extra word at offset 36. Texture, width
// and height stay as they were; SetTexture fills those.
void SpriteFrame::Assign(u32 frame, u32 description) {
  SpriteFrame& f = *Translate<SpriteFrame>(frame);
  f.tag = Load<u32>(description);
  for (u32 i = 0; i < 8; ++i) f.corners[i] = Load<f32>(description + 4 + 4 * i);
  f.extra = Load<u32>(description + 36);
}

void SpriteFrame::SetTexture(u32 frame, u32 texture) {
  SpriteFrame& f = *Translate<SpriteFrame>(frame);
  f.texture = texture;
  // Starts out zeroed, so texture 0 gives a frame of width and height zero without asking the GPU.
  GpuTextureDesc desc{};
  if (texture != 0) GpuGetTextureDesc(texture, 0, &desc);
  f.width = static_cast<s32>(u32{desc.width});
  f.height = static_cast<s32>(u32{desc.height});
}

void DrawQueue::CreateVertexBuffers() {
  g_buffers.get()[0] = GpuCreateBuffer(kDrawQueueBufferBytes, 0, 0);
  g_buffers.get()[1] = GpuCreateBuffer(kDrawQueueBufferBytes, 0, 0);
}

namespace {
// Compiles one of the queue's texts and makes its shader: 0 when either
// fails, with a log line.
u32 MakeShader(const char* name, std::string_view text, bool pixel) {
  const std::string_view profile = pixel ? queue_shaders::kPixelProfile : queue_shaders::kVertexProfile;
  // Holds the text, entry name and profile in a row. The 12 spare bytes cover the profile's
  // terminator, up to 3 bytes of padding and the 4-byte result word.
  GuestStackFrame frame(static_cast<u32>(text.size() + sizeof(queue_shaders::kEntry) + profile.size() + 12));
  const u32 source = frame.address();
  const u32 entry = source + static_cast<u32>(text.size());
  const u32 profile_text = entry + sizeof(queue_shaders::kEntry);
  // Rounds up to a multiple of four after the terminator: a profile ending at 101 gives (101 + 1 +
  // 3) & ~3, which is 104.
  const u32 code_out = (profile_text + static_cast<u32>(profile.size()) + 1 + 3) & ~3u;
  std::memcpy(Translate<char>(source), text.data(), text.size());
  std::memcpy(Translate<char>(entry), queue_shaders::kEntry, sizeof(queue_shaders::kEntry));
  std::memcpy(Translate<char>(profile_text), profile.data(), profile.size());
  // A string view carries no terminator of its own, so it is written by hand.
  Store<u8>(profile_text + static_cast<u32>(profile.size()), 0);
  Store<u32>(code_out, 0);
  u32 shader = 0;
  if (ShaderCompilerCompileSource(source, static_cast<u32>(text.size()), 0, 0, entry, profile_text, 0, code_out, 0,
                                  0) == kShaderCompileOk) {
    const u32 code = Load<u32>(code_out);
    const u32 data = ShaderCompilerObjectData(code);
    const u32 size = ShaderCompilerObjectSize(code);
    const u32 device = DrawDevice();
    shader = pixel ? GpuCreatePixelShader(device, data, size) : GpuCreateVertexShader(device, data, size);
    // Released once the shader call has read from it, and whether or not that call returned a
    // shader.
    ShaderCompilerReleaseObject(code);
  }
  if (shader == 0) TOL_LOG_ERROR(GetCoreLogCategory(), "The draw queue's shader {} was not created", name);
  return shader;
}

u32 CurrentBuffer() { return g_buffers.get()[g_ring_index.get() & 1]; }

void BindQueueStream(u32 device) {
  GpuSetStreamSource(device, 0, CurrentBuffer(), 0, sizeof(QueueVertex), GpuStreamDirtyBit(0));
}

void UploadProjection(u32 device) {
  GpuSetShaderConstantsF(device, 0, tol::memory::HostToGuest(&GetOverlayState().projection[0]), 4, kConstants0Dirty);
}

// Puts back the queue's stream, projection and the shaders bound before
// a mesh or custom item, and drops the references their look-up took.
void RestoreQueueBindings(u32 vertex_shader, u32 pixel_shader) {
  // Binding comes before the releases, so the references taken by the look-up still hold both
  // shaders while they are bound.
  SetShaderStateCached(QueueShaders().layout, vertex_shader, pixel_shader);
  GpuResource::Release(vertex_shader);
  GpuResource::Release(pixel_shader);
}

// Draws from the item's own buffer, layout and shaders, with constants 0 to 3 holding the sprite
// corners, 4 to 7 a fixed quad and 8 to 11 the matrix. This overwrites the queue's stream and
// projection, so both are put back for the quads that may follow.
void DrawMesh(u32 device, const DrawQueueItem& item) {
  const u32 vertex_shader = GpuGetVertexShader(device);
  const u32 pixel_shader = GpuGetPixelShader(device);
  GuestStackFrame frame(2 * 16 * sizeof(f32));
  be<f32>* rows = frame.as<be<f32>>();
  // An item without a source sends zeros for the sprite corners.
  const SpriteFrame* sprite = item.source != 0 ? Translate<SpriteFrame>(item.source) : nullptr;
  const f32 l = kQuadCornerLow;
  const f32 corners[4][2] = {{l, l}, {1, l}, {1, 1}, {l, 1}};
  for (u32 n = 0; n < 4; ++n) {
    // Corner n takes the pair at 2n: for n = 2, corners 4 and 5 go to rows 8 and 9, and the fixed
    // corner (1, 1) goes to rows 24 and 25.
    rows[4 * n] = sprite != nullptr ? f32{sprite->corners[2 * n]} : 0.0f;
    rows[4 * n + 1] = sprite != nullptr ? f32{sprite->corners[2 * n + 1]} : 0.0f;
    rows[4 * n + 2] = 0.0f;
    rows[4 * n + 3] = 0.0f;
    rows[16 + 4 * n] = corners[n][0];
    rows[16 + 4 * n + 1] = corners[n][1];
    rows[16 + 4 * n + 2] = 0.0f;
    rows[16 + 4 * n + 3] = 0.0f;
  }
  GpuSetShaderConstantsF(device, 0, frame.address(), 4, kConstants0Dirty);
  // The second group of four rows starts 16 floats, or 64 bytes, into the frame.
  GpuSetShaderConstantsF(device, 4, frame.address() + 64, 4, kConstants4Dirty);
  GpuSetShaderConstantsF(device, 8, tol::memory::HostToGuest(&item.matrix[0]), 4, kConstants8Dirty);
  GpuSetStreamSource(device, 0, item.vertexBuffer, 0, item.stride, GpuStreamDirtyBit(0));
  SetShaderStateCached(item.vertexLayout, item.vertexShader, item.pixelShader);
  GpuSetTexture(device, 0, item.texture, kSamplerZeroDirty);
  // A mesh item's count is already in vertices, unlike a quad item's, which counts quads.
  GpuDrawPrimitive(device, kQuadList, 0, item.count);
  UploadProjection(device);
  BindQueueStream(device);
  RestoreQueueBindings(vertex_shader, pixel_shader);
}

void DrawCustom(u32 device, const DrawQueueItem& item) {
  const u32 vertex_shader = GpuGetVertexShader(device);
  const u32 pixel_shader = GpuGetPixelShader(device);
  // DrawItems turned the depth test off for the overlay; a widget's own drawing gets it back,
  // along with culling and full colour writes.
  GpuSetDepthTestEnable(device, 1);
  GpuSetDepthWriteEnable(device, 1);
  GpuSetCullMode(device, kCullClockwise);
  GpuSetColorWriteMask(device, kWriteAll);
  const u32 widget = item.widget;
  // A missing widget or one without a draw object skips the call, but the states are still put
  // back below.
  const u32 draw_object = widget != 0 ? Load<u32>(widget + kWidgetDrawObject) : 0u;
  if (draw_object != 0) {
    GuestVirtualCall<void>(draw_object, kDrawObjectDrawSlot, 0u, widget, widget + kWidgetDrawBlock);
  }
  // Has to follow the widget's call, which can change device states the next items rely on.
  DrawQueue::RestoreOverlayStates();
  BindQueueStream(device);
  UploadProjection(device);
  BindQueueStream(device);
  RestoreQueueBindings(vertex_shader, pixel_shader);
}

// The queue draws only with everything start-up should have made.
bool CanDraw() {
  // Checks the buffer of this frame, the layout and every shader, since an item's states may pick
  // any of the shaders.
  const DrawQueueShaders& shaders = QueueShaders();
  if (CurrentBuffer() == 0 || shaders.layout == 0) return false;
  for (const be<u32>& v : shaders.vertex) {
    if (v == 0u) return false;
  }
  for (const be<u32>& p : shaders.pixel) {
    if (p == 0u) return false;
  }
  return true;
}

void EmptyAndTurn() {
  // Clearing the area as well as the counts means that a quad added before the next BeginFrame is
  // dropped, not written to a buffer already handed over.
  g_count.get() = 0;
  g_ring_index.get() = g_ring_index.get() ^ 1;
  g_vertex_area.get() = 0;
  g_vertex_count.get() = 0;
}
}  // namespace

void DrawQueue::CreateShaders() {
  DrawQueueShaders& s = QueueShaders();
  s.vertex[0] = MakeShader("vertex 0", queue_shaders::kVertex0, false);
  s.vertex[1] = MakeShader("vertex 1", queue_shaders::kVertex1, false);
  s.vertex[2] = MakeShader("vertex 2", queue_shaders::kVertex2, false);
  s.vertex[3] = MakeShader("vertex 3", queue_shaders::kVertex3, false);
  // The order of creation is not the order of the slots: A goes to slot 0, B to 1, C to 2, D to 3
  // and E to 4.
  s.pixel[1] = MakeShader("B", queue_shaders::kPixelB, true);
  s.pixel[2] = MakeShader("C", queue_shaders::kPixelC, true);
  s.pixel[0] = MakeShader("A", queue_shaders::kPixelA, true);
  s.pixel[3] = MakeShader("D", queue_shaders::kPixelD, true);
  s.pixel[4] = MakeShader("E", queue_shaders::kPixelE, true);
  s.layout = GpuCreateVertexLayout(g_elements.address());
  if (s.layout == 0u) TOL_LOG_ERROR(GetCoreLogCategory(), "The draw queue's vertex layout was not created");
  // A failure here or above is logged and leaves a zero behind; CanDraw later sees it and keeps
  // the queue from drawing.
  CreateVertexBuffers();
  if (g_buffers.get()[0] == 0u || g_buffers.get()[1] == 0u) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "The draw queue's vertex buffers were not created");
  }
}

void DrawQueue::CreateResources() {
  BufferItemShaders::Create();
  CreateShaders();
}

void DrawQueue::BeginFrame() {
  // Zeroed first, so that a missing buffer leaves no area from an earlier frame and quads are
  // dropped.
  g_vertex_area.get() = 0;
  const u32 buffer = CurrentBuffer();
  if (buffer != 0) g_vertex_area.get() = GpuResourceApplyRange(buffer, 0, 0, 0);
  g_count.get() = 0;
  g_vertex_count.get() = 0;
  DrawQueueItem& first = ItemAt(0);
  std::memset(&first, 0, sizeof(first));
  // Slot 0 serves as a blank template for the current item. It does not count as queued, and the
  // first item added overwrites it.
  first.blendMode = kDrawQueueTemplateBlend;
  DrawItem::Copy(kDrawQueueCurrentItem, ItemAddress(0));
  // Clearing both flags lets each frame log its own first dropped item.
  g_overflow_told.get() = 0;
  g_no_area_told.get() = 0;
}

void DrawQueue::BeginFrameReset() {
  BeginFrame();
  OverlayStateWord() = 0xFFFFFFFF;
}

void DrawQueue::Flush() {
  const DrawQueueShaders& shaders = QueueShaders();
  SetVertexLayoutCached(shaders.layout);
  SetVertexShaderCached(shaders.vertex[0]);
  // Must precede the upload, which reads the projection out of the overlay state.
  PrepareOverlayProjection();
  UploadProjection(DrawDevice());
  DrawItems();
}

// Replays the queue in the order it was filled, handing BindItemStates each item with the one
// before it. Relies on Flush having bound the layout, a vertex shader and the projection, as none
// of them is set here before the loop.
void DrawQueue::DrawItems() {
  DrawQueueItem& previous = g_previous.get();
  // Gives the first item a blank predecessor with the template's blend mode, not the last item of
  // an earlier frame.
  std::memset(&previous, 0, sizeof(previous));
  previous.blendMode = kDrawQueueTemplateBlend;
  const u32 buffer = CurrentBuffer();
  // Writing ends here, before any draw reads the buffer, and it happens for an empty queue too.
  // Without an area, BeginFrame obtained nothing to give back.
  if (buffer != 0 && g_vertex_area.get() != 0) GpuResourceReleaseData(buffer);
  if (g_count.get() == 0) return;
  // Start-up logged what it could not make; such a queue draws nothing.
  if (!CanDraw()) {
    // The queue is still emptied and turned, so undrawable items do not pile up or linger.
    EmptyAndTurn();
    return;
  }
  const u32 device = DrawDevice();
  GpuSetTexture(device, 2, RenderContext().outputTexture, GpuFetchSlotDirtyBit(2));
  SetSamplerZeroLinear(device);
  GpuSetDepthTestEnable(device, 0);
  BindQueueStream(device);
  GpuSetScissorEnable(device, 0);
  for (u32 i = 0; i < g_count.get(); ++i) {
    const u32 address = ItemAddress(i);
    // A zero result means that the item is not to be drawn.
    if (BindItemStates(address, g_previous.address()) != 0) {
      const DrawQueueItem& item = ItemAt(i);
      if (item.kind == kDrawQueueMeshItem) {
        DrawMesh(device, item);
      } else if (item.kind == kDrawQueueHookItem) {
        DrawCustom(device, item);
      } else {
        // Merged quads lie one after another, so one call draws them all: 3 quads from vertex 8
        // are the 12 vertices 8 to 19.
        GpuDrawPrimitive(device, kQuadList, item.firstVertex, u32{item.count} * 4);
      }
    }
    // Copied even when the item was not drawn, so the next one is still paired with its direct
    // neighbour in the queue.
    DrawItem::Copy(g_previous.address(), address);
  }
  EmptyAndTurn();
  // Leaves the scissor off and the depth test on for whatever draws after the overlay.
  GpuSetScissorEnable(device, 0);
  GpuSetDepthTestEnable(device, 1);
}

void DrawQueue::SetColour(f32 red, f32 green, f32 blue, f32 alpha) {
  // A reference to the shared overlay state, so the colour stays until it is set again; vertices
  // already queued keep theirs.
  be<f32>(&colour)[4] = GetOverlayState().colour;
  colour[0] = red;
  colour[1] = green;
  colour[2] = blue;
  colour[3] = alpha;
}

u32 DrawQueue::ResetSettings() {
  OverlayState& settings = GetOverlayState();
  settings.flag = 1;
  settings.settings = 0xFFFFFFFF;
  return tol::memory::HostToGuest(&settings);
}

namespace {

// AddQuad's checks and merging around `write(area + n * 48, region)`,
// which stores the four vertices.
template <typename Write>
[[gnu::always_inline]] inline void QueueQuad(u32 texture, u32 texture2, s32 kind, u32 blend_mode, u32 mask, u32 region,
                                             Write write) {
  const u32 n = g_vertex_count.get();
  // The last start that still leaves room for four vertices is the limit less four. Beyond it the
  // quad is dropped without a log line.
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
  // Its count is not kept up as quads merge, since only the key fields are compared here.
  const DrawQueueItem& last = Current();
  const u32 count = g_count.get();
  // The key is texture, kind, blend mode, mask and region. Since only the last item is considered,
  // quads are never reordered past another item. The count test keeps the blank template from
  // taking a merge at the start of a frame.
  const bool merges = count != 0 && last.texture == texture && last.kind == kind && last.blendMode == blend_mode &&
                      last.mask == mask && last.region == region;
  // A merge adds no item; a new one must fit.
  if (!merges && Full(count)) return;
  // All the checks are done by now, so a dropped quad has changed neither vertices nor counts.
  write(area + n * sizeof(QueueVertex));
  if (merges) {
    DrawQueueItem& item = ItemAt(count - 1);
    // The vertices just written follow those already in the item, so its first vertex stays right.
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

using vector_lanes::LaneBits;
using vector_lanes::Lanes;

// Each word's bytes reversed: one byte shuffle where the target has it,
// shifts elsewhere.
template <bool kByteShuffle>
[[gnu::always_inline]] inline LaneBits SwapBytes(LaneBits w) {
  if constexpr (kByteShuffle) {
    return vector_lanes::ReverseWordBytes(w);
  }
  // Swaps the halves, then the bytes within each half: 0x11223344 becomes 0x33441122 and then
  // 0x44332211.
  const LaneBits halves = (w << 16) | (w >> 16);
  return ((halves & 0x00FF00FFu) << 8) | ((halves >> 8) & 0x00FF00FFu);
}

// Vertex i of the quad with x and y as given, as three byte-swapped groups
// of four words.
template <u32 i, bool kByteShuffle>
[[gnu::always_inline]] inline void VertexGroups(const DrawQueue::HostQuad& q, Lanes x, Lanes y, LaneBits (&out)[3]) {
  using vector_lanes::Shuffle;
  // Shuffle indices 0 to 3 pick from the first argument and 4 to 7 from the second. The three
  // groups come out as x, y, z, u, then v, colour and two limits, then the other two limits and
  // the second texture's pair. That is the 48-byte layout of the vertex elements, so the two must
  // change together.
  constexpr int k = static_cast<int>(i);
  const Lanes xy = Shuffle<k, 4 + k, k, 4 + k>(x, y);
  const Lanes zu = Shuffle<0, 4 + k, 0, 4 + k>(Lanes{q.z, q.z, q.z, q.z}, q.u);
  const LaneBits colour{q.colour, q.colour, q.colour, q.colour};
  const LaneBits first = std::bit_cast<LaneBits>(Shuffle<0, 1, 6, 7>(xy, zu));
  const LaneBits with_colour = Shuffle<0, 1, 4, 5>(colour, q.limits);
  const LaneBits second = Shuffle<k, 5, 6, 7>(std::bit_cast<LaneBits>(q.v), with_colour);
  const LaneBits third = Shuffle<2, 3, 4, 5>(q.limits, q.second[i]);
  out[0] = SwapBytes<kByteShuffle>(first);
  out[1] = SwapBytes<kByteShuffle>(second);
  out[2] = SwapBytes<kByteShuffle>(third);
}

// A placed quad's records at `at`, x and y as given, the rest its words.
template <bool kByteShuffle>
[[gnu::always_inline]] inline void StorePlaced(u32 at, const DrawQueue::QuadWords& w, Lanes x, Lanes y) {
  // Only x and y are swapped here, because the stored words already are in guest order.
  const LaneBits sx = SwapBytes<kByteShuffle>(std::bit_cast<LaneBits>(x));
  const LaneBits sy = SwapBytes<kByteShuffle>(std::bit_cast<LaneBits>(y));
  using vector_lanes::Shuffle;
  // Pairs up the coordinates: low holds x0, y0, x1, y1 and high holds x2, y2, x3, y3. Each first
  // group then takes one pair and keeps z and u from the stored words, whose own x and y are
  // ignored.
  const LaneBits low = Shuffle<0, 4, 1, 5>(sx, sy);
  const LaneBits high = Shuffle<2, 6, 3, 7>(sx, sy);
  const LaneBits first[4] = {Shuffle<0, 1, 6, 7>(low, w.words[0][0]), Shuffle<2, 3, 6, 7>(low, w.words[1][0]),
                             Shuffle<0, 1, 6, 7>(high, w.words[2][0]), Shuffle<2, 3, 6, 7>(high, w.words[3][0])};
  for (u32 i = 0; i < 4; ++i) {
    u8* const out = Translate<u8>(at + i * sizeof(QueueVertex));
    std::memcpy(out, &first[i], 16);
    // Copies the second and third groups in one go, as they lie next to each other: 16 + 32 bytes
    // make one vertex.
    std::memcpy(out + 16, &w.words[i][1], 32);
  }
}

template <bool kByteShuffle>
[[gnu::always_inline]] inline void WritePlacedQuads(u32 at, const DrawQueue::PlacedQuad* quads, u32 n, u32 region) {
  // The region is read once for the whole batch, which is valid because all quads in it share the
  // same region.
  const f32 scale_x = Load<f32>(region + kRegionVertexScaleX);
  const f32 scale_y = Load<f32>(region + kRegionVertexScaleY);
  const f32 offset_x = Load<f32>(region + kRegionVertexOffsetX);
  const f32 offset_y = Load<f32>(region + kRegionVertexOffsetY);
  for (u32 k = 0; k < n; ++k) {
    const DrawQueue::PlacedQuad& quad = quads[k];
    Lanes sx, sy;
    for (u32 i = 0; i < 4; ++i) {
      // Scale and offset with a single rounding, as in AddQuad, so both routes give the same
      // coordinates. For example, 10 with scale 0.5 and offset -1 becomes 4.
      sx[i] = __builtin_fmaf(quad.x[i], scale_x, offset_x);
      sy[i] = __builtin_fmaf(quad.y[i], scale_y, offset_y);
    }
    StorePlaced<kByteShuffle>(at + k * 4 * sizeof(QueueVertex), *quad.words, sx, sy);
  }
}

// Must be called only on a processor with FMA, which the caller checks through kHaveFma. Such
// processors also have the byte shuffle, hence the true.
[[gnu::target("fma")]] void WritePlacedQuadsFma(u32 at, const DrawQueue::PlacedQuad* quads, u32 n, u32 region) {
  WritePlacedQuads<true>(at, quads, n, region);
}
void WritePlacedQuadsPlain(u32 at, const DrawQueue::PlacedQuad* quads, u32 n, u32 region) {
  WritePlacedQuads<false>(at, quads, n, region);
}

// AddQuad's checks once for the first of n quads of one key, then the
// rest merged into its item up to the vertex limit: `write(at, first, n)`
// stores quads first to first + n - 1.
template <typename Write>
[[gnu::always_inline]] inline void QueueQuads(u32 n, u32 texture, u32 texture2, s32 kind, u32 blend_mode, u32 mask,
                                              u32 region, Write write) {
  if (n == 0) return;
  const u32 before = g_vertex_count.get();
  // The first quad goes through the full checks and either merges or opens an item, so the rest
  // need no key comparison.
  QueueQuad(texture, texture2, kind, blend_mode, mask, region, [&](u32 at) { write(at, 0, 1); });
  const u32 first = g_vertex_count.get();
  // A dropped quad leaves the queue as it was: the same quads after it
  // drop alike. A queued one left the last item with their key, so the
  // rest merge into it up to the vertex limit.
  if (first == before || n == 1) return;
  const s32 last = static_cast<s32>(kDrawQueueVertices - 4);  // the last count a quad is still taken at
  // Counts the starts still allowed, in steps of four: with first 8 below last, quads fit at last
  // - 8, last - 4 and last, so (8 / 4) + 1 gives 3. Past the limit it is 0, and the surplus quads
  // are dropped.
  const s32 room = static_cast<s32>(first) > last ? 0 : (last - static_cast<s32>(first)) / 4 + 1;
  const u32 rest = std::min<u32>(n - 1, static_cast<u32>(room));
  if (rest == 0) return;
  write(g_vertex_area.get() + first * sizeof(QueueVertex), 1, rest);
  // Whether the first quad merged or opened an item, it is now part of the last one in the array.
  DrawQueueItem& item = ItemAt(g_count.get() - 1);
  item.count = item.count + rest;
  g_vertex_count.get() = first + 4 * rest;
}

// Looked up once at start-up, so a batch pays only for testing a flag.
const bool kHaveFma = __builtin_cpu_supports("fma");

}  // namespace

// Takes four guest vertices and moves their x and y by the region's scale and offset. The other
// fields pass through unchanged.
void DrawQueue::AddQuad(u32 vertices, u32 texture, u32 texture2, s32 kind, u32 blend_mode, u32 mask, u32 region) {
  QueueQuad(texture, texture2, kind, blend_mode, mask, region, [&](u32 at) {
    const f32 scale_x = Load<f32>(region + kRegionVertexScaleX);
    const f32 scale_y = Load<f32>(region + kRegionVertexScaleY);
    const f32 offset_x = Load<f32>(region + kRegionVertexOffsetX);
    const f32 offset_y = Load<f32>(region + kRegionVertexOffsetY);
    for (u32 i = 0; i < 4; ++i) {
      // Works on a copy, so the caller's vertices are not altered and can be queued again.
      QueueVertex v = *Translate<QueueVertex>(vertices + i * sizeof(QueueVertex));
      v.x = std::fma(f32{v.x}, scale_x, offset_x);
      v.y = std::fma(f32{v.y}, scale_y, offset_y);
      *Translate<QueueVertex>(at + i * sizeof(QueueVertex)) = v;
    }
  });
}

// Prepares the byte-swapped words of a quad ahead of time. The result can be reused for many
// placements, since storing a placed quad replaces x and y.
DrawQueue::QuadWords DrawQueue::WordsOf(const HostQuad& quad) {
  QuadWords w;
  VertexGroups<0, false>(quad, quad.x, quad.y, w.words[0]);
  VertexGroups<1, false>(quad, quad.x, quad.y, w.words[1]);
  VertexGroups<2, false>(quad, quad.x, quad.y, w.words[2]);
  VertexGroups<3, false>(quad, quad.x, quad.y, w.words[3]);
  return w;
}

// Stores x and y exactly as given, without a region's scale or offset, and touches neither the
// items nor the counts.
void DrawQueue::StorePlacedQuad(const PlacedQuad& quad, u32 to) { StorePlaced<false>(to, *quad.words, quad.x, quad.y); }

void DrawQueue::AddPlacedQuads(const PlacedQuad* quads, u32 n, u32 texture, u32 texture2, s32 kind, u32 blend_mode,
                               u32 mask, u32 region) {
  // The writer is called for the first quad alone and then for the rest, so the index selects
  // where in the array to continue.
  QueueQuads(n, texture, texture2, kind, blend_mode, mask, region, [&](u32 at, u32 first, u32 count) {
    if (kHaveFma) {
      WritePlacedQuadsFma(at, quads + first, count, region);
    } else {
      WritePlacedQuadsPlain(at, quads + first, count, region);
    }
  });
}

// guest 0x8242CF90
void DrawQueue::AddItem(u32 blend_mode, u32 mask, u32 region, u32 widget) {
  const u32 count = g_count.get();
  if (Full(count)) return;
  DrawQueueItem& item = ItemAt(count);
  item.texture = 0;
  // This kind sends the item to DrawCustom. It also becomes the last item's kind, so quads added
  // after it open a new item and are drawn after the widget.
  item.kind = kDrawQueueHookItem;
  item.blendMode = blend_mode;
  item.mask = mask;
  item.firstVertex = 0;
  item.count = 0;
  item.region = region;
  // Only the address is kept and it is read when the queue is drawn, so the widget has to live
  // until then.
  item.widget = widget;
  Append(count);
}
GUEST_FUNCTION(0x8242CF90, DrawQueue::AddItem);

void DrawQueue::AddMeshItem(u32 vertex_buffer, u32 source, u32 vertex_count, const f32 (&matrix)[16], u32 region) {
  const u32 count = g_count.get();
  if (Full(count)) return;
  DrawQueueItem& item = ItemAt(count);
  const MeshItemShaders& shaders = g_mesh_shaders.get();
  // The texture is taken now, but the corners are read from the source at draw time. The frame
  // must therefore stay alive until then, and later changes to its corners will show.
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
  // The matrix is copied into the item, so the caller's array may go out of scope.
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

// The index is not checked, and slots at or beyond Count hold leftovers.
const DrawQueueItem& DrawQueue::Item(u32 index) { return ItemAt(index); }
const DrawQueueItem& DrawQueue::CurrentItem() { return Current(); }
const QueueVertex& DrawQueue::Vertex(u32 index) {
  // Meaningful only while the frame has a vertex area and for an index below VertexCount; after
  // DrawItems has emptied the queue the area is zero.
  return *Translate<QueueVertex>(g_vertex_area.get() + index * sizeof(QueueVertex));
}
